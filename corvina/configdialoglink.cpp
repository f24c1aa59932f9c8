// The configuration dialog beside the measurements program: it brings the
// program up and asks it to show data sets.
#include "corvina/configdialoglink.h"

#include <QObject>
#include <QPointer>

#include "corvina/peerprograms.h"
#include "corvina/programprotocol.h"

namespace nv {

void TMeasurementsProgramLink::DataBaseBtnClick() {
  RunDatabaseProgram(kMeasurementsProgram, {}, ProgramFolder);
}

void TMeasurementsProgramLink::FindInDataBase(int dataSetId) {
  if (dataSetId <= 0) return;
  // One request waits at a time: a later Find replaces it. It is sent when the
  // program reports ready, also after the dialog has closed.
  PendingLocateID = dataSetId;
  QPointer<QObject> owner(LinkOwner);
  if (!FindInMeasurementsDatabase(
          [this, owner] {
            // The link is part of its owner: alive while the owner is.
            if (owner) MeasurementsProgramReady();
          },
          ProgramFolder))
    PendingLocateID = 0;
}

void TMeasurementsProgramLink::MeasurementsProgramReady() {
  if (PendingLocateID == 0) return;
  SendLocateDataSet(PendingLocateID, LinkAlias());
  PendingLocateID = 0;
}

}  // namespace nv
