#pragma once
// The data sets of the measurements database as values (engine/measureddataset.h).
#include <stdexcept>
#include <string>

#include "engine/measureddataset.h"

namespace nv {

class TDatabase;

// A data set or observation that is missing, or a value of it that does not
// fit its field; the message names the row, and the column or the curve.
class EMeasuredDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The DataSets row of the key with its observations (their curves read as
// numbers) and its external parameters (a number written with ".", a text as
// it is). Throws EMeasuredDataError for a row that is not there ("Data set with
// ID = <id> is not found."), an empty time step, a number column holding text
// that is no number, and a curve that is no curve; EDBEngineError for the
// database's own failures.
TMeasuredDataSet ReadMeasuredDataSet(TDatabase& database, long long dataSetId);

// One observation by its key, with its curve. Throws as ReadMeasuredDataSet
// ("Observation with ID = <id> is not found.").
TMeasuredObservation ReadObservation(TDatabase& database, long long observationId);

}  // namespace nv
