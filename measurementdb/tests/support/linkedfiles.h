#pragma once
// What the tests of the measurements database read back of the links.
#include <QSqlQuery>
#include <QStringList>

#include "platform/database.h"

namespace nvtest {

// "FileName|Type|Polarization" of the files linked to a data set, in id order.
inline QStringList LinkedFiles(nv::TDatabase& db, int dataSetID) {
  QStringList rows;
  QSqlQuery q = db.Run(
      "SELECT o.FileName, o.Type, o.Polarization FROM Relation r JOIN Observations o ON "
      "o.ObservationID = r.ObservationID WHERE r.DataSetID = ? ORDER BY o.ObservationID",
      {dataSetID});
  while (q.next()) rows << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
  return rows;
}

}  // namespace nvtest
