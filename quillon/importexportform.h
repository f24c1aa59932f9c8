#pragma once
#include <QDialog>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysisdb/templatecopy.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dataset.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;

namespace nv {

class TDBActiveGrid;

}  // namespace nv

namespace nv::quillon {

// The databases the engine knows, one row an alias in the alias file's order:
// NAME, DBTYPE (always "STANDARD": every database of the suite is one SQLite
// file) and PHYNAME (the alias's directory).
class TBDEItems : public QStandardItemModel {
  Q_OBJECT

 public:
  explicit TBDEItems(QObject* parent = nullptr);
  void Open(const TAliasFile& aliases);
  void Close();
  bool Active() const { return active_; }
  // The value of a column (NAME, DBTYPE, PHYNAME) of a row; empty outside the list.
  QString Value(int row, const QString& field) const;
  // The row whose NAME equals the name without regard to case, or -1.
  int Locate(const QString& name) const;

 private:
  bool active_ = false;
};

// Copies records of one database into another: the user picks a source and a
// destination database, selects records of the source, and starts. The copy
// service (TTemplateCopy) does the run, writing through a connection of its
// own; the dialog
// answers its questions (a record of the same name is there already), shows
// its progress, takes Stop and shows what it did. Two virtual hooks decide
// which copy service a run uses and whether a source database can be used.
class TImportExportForm : public QDialog {
  Q_OBJECT

 public:
  explicit TImportExportForm(QWidget* parent = nullptr);
  ~TImportExportForm() override;

  // 0: both database lists selectable; 1: import (the destination is fixed);
  // 2: export (the source is fixed).
  std::uint8_t Mode = 0;
  // Cleared by Stop; the run goes on while it is set.
  bool KeepCopying = true;
  // The table files a usable database must hold; set by the caller.
  QStringList RequiredTables;
  // The database the caller works on; set by the caller.
  QString CurrentDatabaseName;

  void SetMode(std::uint8_t mode);
  // The alias file the database lists and connections read (the standard one
  // unless set).
  const TAliasFile& AliasFile() const { return alias_file_; }
  void SetAliasFile(const TAliasFile& aliases);
  bool Running() const { return running_; }
  // Counts the runs started, the one under way included.
  int RunNumber() const { return run_number_; }
  const TTemplateCopyStats& LastRunStats() const { return stats_; }

  // Controls.
  QGroupBox* sourceGroupBox;
  QTableView* SourcreBDEItemsGrid;
  QGroupBox* GroupBox1;
  TDBActiveGrid* SourceDataSetsGrid;
  QGroupBox* DestinationGroupBox;
  QTableView* DestBDEItemsGrid;
  QGroupBox* GroupBox2;
  TDBActiveGrid* DestDataSetsGrid;
  QFrame* BottomPanel;
  QFrame* InfPanel;
  QLabel* CurrentRecordLabel;
  QLabel* RecCountLabel;
  QPushButton* StartButton;
  QPushButton* StopButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;
  TBDEItems* SourceBDEItems;
  TBDEItems* DestBDEItems;
  TTable* tbSourceDataSets;
  TTable* tbDestDataSets;

 public slots:
  void FormShow();
  void FormClose();
  void dsSourceDataChange();
  void dsDestinationDataChange();
  void StartButtonClick();
  void StopButtonClick();
  void CancelButtonClick();

 protected:
  // The hooks: the copy service of a run, on the run's two repositories;
  // whether the chosen source database can be used.
  virtual std::unique_ptr<TTemplateCopy> MakeCopy(TAnalysisRepository& source, TAnalysisRepository& dest);
  virtual bool IsSourceUsable();

  // The NAME of the current row of a database list; empty when there is none.
  QString SourceName() const;
  QString DestName() const;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  class TRunHost;
  static int CurrentRowOf(const QTableView* grid);
  static bool UsableType(const QString& type);
  // Whether two aliases name one database file.
  bool SameDatabase(const QString& source, const QString& dest) const;
  void FinishRun();
  void EnableStartForMode();

  TAliasFile alias_file_;
  TDatabase source_db_;
  TDatabase dest_db_;
  bool running_ = false;
  int run_number_ = 0;
  bool source_controls_disabled_ = false;
  bool cursor_set_ = false;
  TTemplateCopyStats stats_;
};

}  // namespace nv::quillon
