#include "dbcomponents/dbmaintenance.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSqlQuery>

#include "dbcomponents/bdetools.h"
#include "platform/database.h"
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
    TWaitCursor wait;
    ok = RepairDatabase(database, &problems);
  }
  const QString findings =
      problems.isEmpty() ? QStringLiteral("No problems were found.") : problems.join(QLatin1Char('\n'));
  Host().MessageBox(
      (heading + findings + (ok ? QString() : QStringLiteral("\nThe database could not be repaired.")))
          .toStdString(),
      caption.toStdString(), ok ? mkInformation : mkError, false);
  return ok;
}

}  // namespace nv
