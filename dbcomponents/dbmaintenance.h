#pragma once
#include <QString>
#include <QStringList>

namespace nv {

class TDatabase;

// The maintenance commands that the database windows share.

// Shows the wait cursor while it lives, on every exit; does nothing without a
// GUI application (the data modules also run headless).
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  bool active_;
};

// Checks the database file and its foreign keys without changing anything:
// the findings, one a line (none when the database is sound).
QStringList CheckDatabase(TDatabase* database);

// Check and repair as the windows offer it: repairs the database under the
// wait cursor, then shows "<heading>" with the findings ("No problems were
// found." when none) and, when the repair failed, that the database could not
// be repaired, as an information or an error box with the caption given.
// True when the database is sound afterwards.
bool CheckAndRepairDatabase(TDatabase* database, const QString& heading, const QString& caption);
// The box of a check and repair done elsewhere: its findings and whether the
// database is sound, as CheckAndRepairDatabase shows them.
void ShowCheckReport(const QString& heading, const QStringList& findings, bool sound, const QString& caption);

// Before a window over the database closes: a record that is edited and
// changed (its typed values kept, a lost server connection included) is
// posted or dropped as the user answers "Save changes to the Record?"; an
// unchanged edit is cancelled. False when the window is to stay open (Cancel,
// or a post that failed; its edit stays).
bool ResolvePendingEdits(TDatabase& database);

}  // namespace nv
