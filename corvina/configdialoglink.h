#pragma once
#include <QString>
#include <functional>

class QObject;

namespace nv {

// The configuration dialog's side of the measurements program: brings it up
// and asks it to show a data set once it is ready. The dialog it is part of
// sets LinkOwner and LinkAlias.
class TMeasurementsProgramLink {
 public:
  // A DataSetID to send the measurements program when it reports ready; 0: none.
  int PendingLocateID = 0;
  // Where the measurements program is started; empty: the program's own folder.
  QString ProgramFolder;
  // Brings the measurements program up.
  void DataBaseBtnClick();
  // Sends the pending request, if any, and clears it.
  void MeasurementsProgramReady();

 protected:
  TMeasurementsProgramLink() = default;
  ~TMeasurementsProgramLink() = default;

  // Asks the measurements program to show the data set (ignored for ids <= 0).
  void FindInDataBase(int dataSetId);

  // The object the link is part of; a ready report after it is gone is dropped.
  QObject* LinkOwner = nullptr;
  // The measurements alias the data sets belong to.
  std::function<QString()> LinkAlias;
};

}  // namespace nv
