#include "quillon/quillonimportexportform.h"

#include <QGroupBox>

#include "dbcomponents/dbactivegrid.h"

namespace nv {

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
  const QString table = TDatabase::QuoteIdentifier(db->FindTable(tbDestDataSets->TableName()));
  const QVariant id =
      db->ExecuteScalar(QStringLiteral("SELECT \"TemplateID\" FROM %1 WHERE \"Name\" = ? LIMIT 1").arg(table),
                        {tbSourceDataSets->Fields()[1]->Value()});
  return !id.isNull() && id.toLongLong() > 0;
}

int TQuillonImportExportForm::CopyCurrentRecord(int) {
  return AppendRecordCopy(tbSourceDataSets, tbDestDataSets);
}

}  // namespace nv
