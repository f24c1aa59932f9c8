#include "dbcomponents/dbmaintenance.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSqlQuery>

#include "dbcomponents/bdetools.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv {

TWaitCursor::TWaitCursor()
    : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
  if (active_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  if (active_) QGuiApplication::restoreOverrideCursor();
}

QStringList CheckDatabase(TDatabase* database) {
  QStringList findings;
  QSqlQuery integrity = database->Run(QStringLiteral("PRAGMA integrity_check"));
  // A sound file answers with the single row "ok", which is left out, so an empty result means
  // that nothing was found.
  while (integrity.next())
    if (integrity.value(0).toString() != QLatin1String("ok")) findings << integrity.value(0).toString();
  QSqlQuery keys = database->Run(QStringLiteral("PRAGMA foreign_key_check"));
  while (keys.next())
    findings << QStringLiteral("Table %1, row %2: no row in %3")
                    .arg(keys.value(0).toString(), keys.value(1).toString(), keys.value(2).toString());
  return findings;
}

bool CheckAndRepairDatabase(TDatabase* database, const QString& heading, const QString& caption) {
  QStringList problems;
  bool ok = false;
  {
    // The inner block ends the wait cursor before the report box opens.
    TWaitCursor wait;
    ok = RepairDatabase(database, &problems);
  }
  ShowCheckReport(heading, problems, ok, caption);
  return ok;
}

void ShowCheckReport(const QString& heading, const QStringList& findings, bool sound,
                     const QString& caption) {
  const QString text =
      findings.isEmpty() ? QStringLiteral("No problems were found.") : findings.join(QLatin1Char('\n'));
  Host().MessageBox(
      (heading + text + (sound ? QString() : QStringLiteral("\nThe database could not be repaired.")))
          .toStdString(),
      caption.toStdString(), sound ? mkInformation : mkError, false);
}

bool ResolvePendingEdits(TDatabase& database) {
  // Iterates over its own copy, so a change to the database's list during a Post does not disturb
  // the loop.
  const std::vector<TDataSet*> sets = database.DataSets();
  for (TDataSet* ds : sets) {
    if (ds->State() != TDataSetState::Edit && ds->State() != TDataSetState::Insert) continue;
    // Starts as true so that an edit whose UpdateRecord throws counts as changed and reaches the
    // question instead of being cancelled silently.
    bool changed = true;
    try {
      ds->UpdateRecord();  // what the bound controls still hold
      changed = ds->Modified();
    } catch (const std::exception&) {
      // A value the field refuses: the user decides, as for any change.
    }
    if (!changed) {
      ds->Cancel();
      continue;
    }
    const int answer = AskYesNoCancel("Save changes to the Record?", "Confirmation");
    // Data sets settled earlier in the loop stay posted or cancelled.
    if (answer == mrCancel) return false;
    if (answer == mrNo) {
      ds->Cancel();
      continue;
    }
    try {
      ds->Post();
    } catch (const EAbort&) {
      return false;  // told already (a lost connection) or abandoned by an event
    } catch (const std::exception& e) {
      const std::string text = e.what();
      Host().MessageBox(text.empty() ? std::string("The record was not saved.") : text, "", mkError, false);
      return false;
    }
  }
  return true;
}

}  // namespace nv
