#include "quillon/quillonimportexportform.h"

#include <QGroupBox>

#include "dbcomponents/dbactivegrid.h"
#include "quillon/dbmodule.h"

namespace nv::quillon {

TQuillonImportExportForm::TQuillonImportExportForm(QWidget* parent) : TImportExportForm(parent) {
  setObjectName(QStringLiteral("QuillonImportExportForm"));
  setWindowTitle(QStringLiteral("Import/Export"));
  GroupBox1->setTitle(QStringLiteral(" Source Teplate "));
  GroupBox2->setTitle(QStringLiteral(" Destination Template "));
  for (TDBActiveGrid* grid : {SourceDataSetsGrid, DestDataSetsGrid}) {
    grid->GetColumns().Add(QStringLiteral("TemplateID"), QStringLiteral("ID"));
    grid->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"));
  }
  tbSourceDataSets->SetTableName(QStringLiteral("Templates.DB"));
  tbDestDataSets->SetTableName(QStringLiteral("Templates.DB"));
}

// Looked up in the destination database itself, so that records appended
// earlier in the same run count too.
bool TQuillonImportExportForm::RecordExists() {
  TDatabase* db = tbDestDataSets->Database();
  if (!db || !tbSourceDataSets->Active() || tbSourceDataSets->FieldCount() < 2) return false;
  return TemplateNameExists(db, tbDestDataSets->TableName(), tbSourceDataSets->Fields()[1]->Value());
}

int TQuillonImportExportForm::CopyCurrentRecord(int) {
  return AppendRecordCopy(tbSourceDataSets, tbDestDataSets);
}

}  // namespace nv::quillon
