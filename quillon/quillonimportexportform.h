#pragma once
#include <QSet>
#include <QString>

#include "quillon/importexportform.h"

namespace nv::quillon {

// The copy dialog of the templates program: copies rows of "Templates.DB"
// between two analysis databases; a template of the same name in the
// destination asks before it is appended.
class TQuillonImportExportForm : public TImportExportForm {
  Q_OBJECT

 public:
  explicit TQuillonImportExportForm(QWidget* parent = nullptr);

 protected:
  bool RecordExists() override;
  int CopyCurrentRecord(int sourceKey) override;

 private:
  QSet<QString> dest_names_;  // the destination's names during run names_run_
  int names_run_ = -1;
};

}  // namespace nv::quillon
