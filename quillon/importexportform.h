#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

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

using TTableList = std::vector<std::unique_ptr<TTable>>;

// What the last run did: records copied, records the destination refused, the
// first refusal's text, and where the time went.
struct TCopyRunStats {
  int copied = 0;
  int failed = 0;
  QString firstError;
  std::int64_t totalNs = 0;
  std::int64_t commitNs = 0;
};

// Copies records of one database into another: the user picks a source and a
// destination database, selects records of the source, and starts; each record
// is appended to the destination on its own (a refused one is undone alone,
// the others stay), with a question when a record of the same name is there
// already. Records are committed in batches: what was copied before a stop, a
// question or a failure that ends the run is kept. Four virtual hooks decide
// which tables a run opens, when a record counts as present, how one record is
// copied and whether a source database can be used.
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
  // The tables a run opened (none outside a run).
  std::unique_ptr<TTableList> SourceTables;
  std::unique_ptr<TTableList> DestTables;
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
  const TCopyRunStats& LastRunStats() const { return stats_; }

  // Appends a copy of the source's current row to the destination table: every
  // column of the source after the first goes into the destination column of
  // the same name, when there is one. Returns the key the destination gave the
  // new row (its first column).
  static int AppendRecordCopy(TTable* source, TTable* dest);
  // Opens every table of the list again; closes and frees every table of it.
  static void ReopenCopyTables(TTableList& list);
  static void CloseCopyTables(TTableList& list);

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
  // The hooks.
  virtual void OpenCopyTables(TTableList& list, const QString& databaseName);
  virtual bool RecordExists();
  virtual int CopyCurrentRecord(int sourceKey);
  virtual bool IsSourceUsable();

  // The NAME of the current row of a database list; empty when there is none.
  QString SourceName() const;
  QString DestName() const;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  static int CurrentRowOf(const QTableView* grid);
  static bool UsableType(const QString& type);
  // The connection a run's tables open on: the destination connection by its
  // name, else a connection of the run on the alias of that name.
  TDatabase* RunDatabase(const QString& databaseName);
  // Whether two aliases name one database file.
  bool SameDatabase(const QString& source, const QString& dest) const;
  void CopyRecord(int sourceKey);
  void CommitBatch();
  void FinishRun();
  void EnableStartForMode();

  TAliasFile alias_file_;
  TDatabase source_db_;
  TDatabase dest_db_;
  std::unique_ptr<TDatabase> dest_connection_;
  std::vector<std::unique_ptr<TDatabase>> run_databases_;
  bool running_ = false;
  int run_number_ = 0;
  bool source_controls_disabled_ = false;
  bool cursor_set_ = false;
  TCopyRunStats stats_;
  // The open batch of a run: records under savepoints of their own.
  static constexpr int kBatchRecords = 1000;
  static constexpr qint64 kBatchMs = 250;
  std::unique_ptr<TTransaction> batch_;
  int batch_records_ = 0;
  int batch_copied_ = 0;
  QElapsedTimer batch_clock_;
};

}  // namespace nv::quillon
