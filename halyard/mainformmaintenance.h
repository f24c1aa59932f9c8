#pragma once
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace nv {

class TBDESettingsForm;
class TNewDatabaseForm;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The maintenance commands on the module's open measurements database. Packs the tables and opens them again.
void PackAndRepairTables(TDBModule& module);
// Checks the tables and repairs what it can; shows the findings.
void CheckAndRepairTables(TDBModule& module);
// Commits the open tables by reading them again.
void SaveAllChanges(TDBModule& module);
// Asks for the session folders (execute shows the dialog, true on OK), stores
// them and opens the tables again on the same data set.
void ChangeSessionFolders(TDBModule& module, QWidget* owner,
                          const std::function<bool(TBDESettingsForm&)>& execute);
// New Tables: asks for a folder or server address and an alias (execute shows
// the dialog, true on OK), adds the alias and, when asked to, makes the empty
// measurements database there. A database that cannot be made takes its alias
// with it; the reason is shown.
void NewMeasurementTables(TDBModule& module, QWidget* owner,
                          const std::function<bool(TNewDatabaseForm&)>& execute);
// Link Tables: the aliases whose database holds the measurement tables (execute
// shows the dialog, true on OK); the chosen one is opened in place of the open
// one, which is opened again when it cannot be. The alias chosen, empty when
// nothing changed.
QString LinkMeasurementTables(TDBModule& module, QWidget* owner,
                              const std::function<bool(QDialog&)>& execute);

}  // namespace nv::halyard
