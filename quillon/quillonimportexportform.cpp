/*
 * Turns the general import/export dialog into the one for templates, by setting captions, grid
 * columns and table names on members the base constructor has already made.
 */
#include "quillon/quillonimportexportform.h"

#include <QGroupBox>

#include "dbcomponents/dbactivegrid.h"

namespace nv::quillon {

TQuillonImportExportForm::TQuillonImportExportForm(QWidget* parent) : TImportExportForm(parent) {
  setObjectName(QStringLiteral("QuillonImportExportForm"));
  setWindowTitle(QStringLiteral("Import/Export"));
  GroupBox1->setTitle(QStringLiteral(" Source Teplate "));
  GroupBox2->setTitle(QStringLiteral(" Destination Template "));
  // One loop serves both grids, so source and destination show the same columns.
  for (TDBActiveGrid* grid : {SourceDataSetsGrid, DestDataSetsGrid}) {
    grid->GetColumns().Add(QStringLiteral("TemplateID"), QStringLiteral("ID"));
    grid->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"));
  }
  tbSourceDataSets->SetTableName(QStringLiteral("Templates.DB"));
  tbDestDataSets->SetTableName(QStringLiteral("Templates.DB"));
}

}  // namespace nv::quillon
