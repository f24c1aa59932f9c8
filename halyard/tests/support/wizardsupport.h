#pragma once
// Pieces the import-wizard tests share: the stored-file question answered from
// a script, and the text of a small two-column curve file.
#include <QString>
#include <QStringList>
#include <deque>
#include <string>

#include "halyard/dbdswizardform.h"

namespace nvtest {

// Answers the stored-file question from a script and records the questions.
class ScriptedFileDialog : public nv::TStoredFileDialog {
 public:
  struct Answer {
    TChoice choice;
    QString name;
    bool doItFor;
  };
  TChoice Ask(const QString& fileName) override {
    asked << fileName;
    if (answers.empty()) return Cancel;
    last = answers.front();
    answers.pop_front();
    return last.choice;
  }
  QString FileName() const override { return last.name; }
  bool DoItFor() const override { return last.doItFor; }

  std::deque<Answer> answers;
  QStringList asked;
  Answer last{Cancel, {}, false};
};

// Two-column curve text: a label line, then time and counts.
inline std::string TwoColumn(int rows, double first = 1) {
  std::string text = "Time Counts\n";
  for (int i = 0; i < rows; ++i)
    text += std::to_string(i * 0.05).substr(0, 4) + " " + std::to_string(static_cast<int>(first) + i) + "\n";
  return text;
}

}  // namespace nvtest
