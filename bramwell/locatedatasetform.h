#pragma once
#include <QDialog>
#include <QStringList>

#include "platform/aliasfile.h"

class QGroupBox;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace nv {

class TDatabase;
class TDataSource;
class TDBActiveGrid;
class TDataSet;
class TTable;

}  // namespace nv

namespace nv::bramwell {

// "Data Set Linker": the user picks a measurements database among the aliases
// and a data set in it (seeing its observation files). It only chooses; the
// caller writes the new link. OK is offered only for a database that holds
// exactly the nine measurement tables.
class TLocateDataSetForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLocateDataSetForm(QWidget* parent = nullptr, const TAliasFile& aliases = TAliasFile());
  ~TLocateDataSetForm() override;

  // Reads the alias list again and moves to the alias (exact name); the first
  // one when the alias is not in the list.
  void SelectAlias(const QString& alias);

  // The chosen database and data set (valid after OK).
  QString SelectedAlias() const;
  QVariant SelectedDataSetID() const;
  QString SelectedDataSetName() const;

  QGroupBox *DatabasesBox, *DataSetsBox, *FilesBox;
  QTableWidget* SourcreBDEItemsGrid;
  TDBActiveGrid* DataSetsGrid;
  TDBActiveGrid* FilesGrid;
  QSplitter* Splitter1;
  QPushButton *OKButton, *CancelButton, *HelpBtn;
  TTable* tbDataSets;
  TDataSet* tbFiles;
  TDataSource *dsDataSets, *dsFiles;
  QStringList MeasurementTables;

 private:
  void FillAliases();
  void DatabaseChange();
  // Whether the database of the alias holds the nine tables and no other;
  // a database that cannot be opened shows its error.
  bool HoldsMeasurementTables(const QString& alias);

  TAliasFile aliases_;
  TDatabase* database_;
};

}  // namespace nv::bramwell
