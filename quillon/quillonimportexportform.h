#pragma once
#include "quillon/importexportform.h"

namespace nv::quillon {

// The copy dialog of the templates program: copies rows of "Templates.DB"
// between two analysis databases; a template of the same name in the
// destination asks before it is appended.
class TQuillonImportExportForm : public TImportExportForm {
  Q_OBJECT

 public:
  explicit TQuillonImportExportForm(QWidget* parent = nullptr);
};

}  // namespace nv::quillon
