#pragma once
#include <deque>
#include <string>
#include <vector>

#include "syslib/hostservices.h"

namespace nvtest {

// A host that records every box and help request and answers questions from a
// script (default No). Installs itself for its lifetime.
class RecordingHost : public nv::THostServices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    nv::TMessageKind kind;
    bool beep;
  };

  RecordingHost();
  ~RecordingHost() override;

  int MessageBox(const std::string& text, const std::string& caption, nv::TMessageKind kind,
                 bool beep) override;
  void ProcessMessages() override { ++process_messages_calls; }
  void ShowHelp(const std::string& helpFile, int topic) override { help.emplace_back(helpFile, topic); }
  std::string ApplicationTitle() const override { return title; }

  // Answers for the next boxes, in order; when empty, OK (No for questions).
  std::deque<int> answers;
  std::vector<Box> boxes;
  std::vector<std::pair<std::string, int>> help;
  int process_messages_calls = 0;
  std::string title = "Norv Data Processor Advanced";
};

}  // namespace nvtest
