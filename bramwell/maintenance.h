#pragma once
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace nv {

class TBDESettingsForm;
class TNewDatabaseForm;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;

// The dialogs of the maintenance commands (tests replace them).
struct TMaintenanceDialogs {
  // Shows the new-database dialog modally, true on OK.
  std::function<bool(TNewDatabaseForm&)> ExecuteNewDatabase;
  // Called after each table the new database gets (tests inject failures).
  std::function<void(const QString&)> NewTableCreated;
  // Shows the options dialog modally, true on OK.
  std::function<bool(TBDESettingsForm&)> ExecuteOptions;
};

// What the maintenance commands need of the main window.
class TMaintenanceHost {
 public:
  virtual ~TMaintenanceHost() = default;
  // The owner of the commands' dialogs; its title captions their messages.
  virtual QWidget* DialogOwner() = 0;
  // The status bar names the open alias.
  virtual void ShowAlias(const QString& alias) = 0;
  // Bulk work starts: the window leaves the analysis list alone until TablesReopened.
  virtual void HoldAnalysisChanges() = 0;
  // The tables were opened again after bulk work.
  virtual void TablesReopened() = 0;
  // Another database is open: the current analysis is read anew.
  virtual void AnalysisDatabaseChanged() = 0;
  // The page shown is filled for the current analysis.
  virtual void ShowCurrentPage() = 0;
  virtual void EnableDatabaseCommands() = 0;
  virtual void DisableDatabaseCommands() = 0;
};

// The maintenance commands: pack, empty, check and repair, the engine
// directories, new tables, the choice of the analysis database and About.
class TMaintenanceCommands {
 public:
  TMaintenanceCommands(TDBModule& module, const TMaintenanceDialogs& dialogs, TMaintenanceHost& host)
      : module_(module), dialogs_(dialogs), host_(host) {}

  void PackTables1Click();
  void EmptyTables1Click();
  void ChechRepair1Click();
  void Options1Click();
  void NewTables1Click();
  void LinkTables1Click();
  // Opens another analysis alias (see the main window); false when it cannot be opened.
  bool SwitchAnalysisDatabase(const QString& alias);
  void About1Click();

 private:
  // Opens the tables again after bulk work and returns to the analysis it was on.
  void ReopenAfterBulkWork(const QVariant& analysisId);

  TDBModule& module_;
  const TMaintenanceDialogs& dialogs_;
  TMaintenanceHost& host_;
};

}  // namespace nv::bramwell
