#pragma once
#include <functional>

class QWidget;

namespace nv {

class TBDESettingsForm;

}  // namespace nv

namespace nv::halyard {

// The maintenance commands on the open measurements database (none without a
// data module). Packs the tables and opens them again.
void PackAndRepairTables();
// Checks the tables and repairs what it can; shows the findings.
void CheckAndRepairTables();
// Commits the open tables by reading them again.
void SaveAllChanges();
// Asks for the session folders (execute shows the dialog, true on OK), stores
// them and opens the tables again on the same data set.
void ChangeSessionFolders(QWidget* owner, const std::function<bool(TBDESettingsForm&)>& execute);

}  // namespace nv::halyard
