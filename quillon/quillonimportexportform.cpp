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

// The destination's names are read once a run (a lookup a record would scan
// the whole table, the table has no index on the name); the names the run
// appends join them, so records appended earlier in the same run count too.
bool TQuillonImportExportForm::RecordExists() {
  TDatabase* db = tbDestDataSets->Database();
  if (!db || !tbSourceDataSets->Active() || tbSourceDataSets->FieldCount() < 2) return false;
  if (names_run_ != RunNumber()) {
    dest_names_ = TemplateNames(db, tbDestDataSets->TableName());
    names_run_ = RunNumber();
  }
  const QVariant name = tbSourceDataSets->Fields()[1]->Value();
  return !name.isNull() && dest_names_.contains(name.toString());
}

int TQuillonImportExportForm::CopyCurrentRecord(int) {
  const int key = AppendRecordCopy(tbSourceDataSets, tbDestDataSets);
  const QVariant name =
      tbSourceDataSets->FieldCount() > 1 ? tbSourceDataSets->Fields()[1]->Value() : QVariant();
  if (key != 0 && !name.isNull()) dest_names_.insert(name.toString());
  return key;
}

}  // namespace nv::quillon
