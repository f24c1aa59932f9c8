/*
 * Turns rows of the measurements database into plain values, one query after another: the DataSets
 * row, the observations joined to it through Relation, then the external parameters. The DataSets
 * row comes first, so an unknown key stops the read before a curve is parsed. Small helpers
 * convert the columns; the number and curve helpers raise EMeasuredDataError with the place of a
 * value they cannot read. The reader of a single observation runs its own query but shares the
 * text and curve helpers. No state is kept between calls.
 */
#include "measurementdb/datasetreader.h"

#include <QSqlQuery>
#include <QVariant>

#include "platform/columnvalue.h"
#include "platform/database.h"
#include "syslib/curvememo.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// NULL and an empty text both come back as an empty string, so callers cannot tell them apart.
std::string Str(const QVariant& value) {
  return value.isNull() ? std::string() : value.toString().toStdString();
}

// A number column of the row being read: empty is none; text that is no
// number stops the read naming the column.
class TRowNumbers {
 public:
  // Keeps a reference to the query and reads whatever row it stands on: next() must have succeeded
  // first, and the query must outlive this object. The id serves only the error messages.
  TRowNumbers(const QSqlQuery& query, long long id) : q_(query), id_(id) {}

  // NULL gives none, a numeric value is taken as it is, and a text is tried as a stored number. A
  // text of blanks alone then counts as empty, while "abc" throws.
  std::optional<double> Number(const char* column) const {
    const QVariant v = q_.value(QString::fromLatin1(column));
    if (v.isNull()) return std::nullopt;
    if (IsNumberValue(v)) return v.toDouble();
    const std::string text = Str(v);
    if (ReadStoredNumber(text)) return ReadStoredNumber(text);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    throw EMeasuredDataError(Where(column) + " holds '" + text + "', which is not a number.");
  }
  double Required(const char* column) const {
    const auto value = Number(column);
    if (!value) throw EMeasuredDataError(Where(column) + " is empty, but a number is required.");
    return *value;
  }
  // NULL stays distinct from 0, so channel 0 is a real value.
  std::optional<int> Whole(const char* column) const {
    const QVariant v = q_.value(QString::fromLatin1(column));
    if (v.isNull()) return std::nullopt;
    return v.toInt();
  }
  // NULL converts to 0 and so reads as false; both 1 and -1 read as true.
  bool Flag(const char* column) const { return q_.value(QString::fromLatin1(column)).toInt() != 0; }

 private:
  std::string Where(const char* column) const {
    return std::string("DataSets.") + column + " of the data set with ID = " + std::to_string(id_);
  }
  const QSqlQuery& q_;
  long long id_;
};

// The counts of an observation's curve; a text that is no curve names the observation.
std::vector<double> Counts(const QVariant& file, long long id, const std::string& fileName) {
  // Whatever standard exception the parser raises is replaced by one that names the observation
  // and keeps the parser's own words.
  try {
    return ReadCurveMemo(Str(file));
  } catch (const std::exception& error) {
    throw EMeasuredDataError("The curve of observation " + std::to_string(id) + " (\"" + fileName +
                             "\") cannot be read: " + error.what());
  }
}

// An external parameter's value as text: a number with ".", a text as it is.
std::string ParameterValue(const QVariant& v) {
  if (v.isNull()) return std::string();
  // Floating-point types are picked out before the general number test, because toLongLong would
  // lose the fraction of a value such as 2.5.
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return FloatToStrExact(v.toDouble());
  if (IsNumberValue(v)) return IntToStr(v.toLongLong());
  return Str(v);
}

}  // namespace

TMeasuredDataSet ReadMeasuredDataSet(TDatabase& database, long long id) {
  TMeasuredDataSet m;
  m.id = id;
  {
    // The block ends this query before the next one runs; the row helper refers to it and ends
    // with it.
    QSqlQuery q = database.Run(QStringLiteral("SELECT * FROM DataSets WHERE DataSetID = ?"), {id});
    if (!q.next()) throw EMeasuredDataError("Data set with ID = " + std::to_string(id) + " is not found.");
    const TRowNumbers row(q, id);
    m.name = Str(q.value(QStringLiteral("Name")));
    m.isMultiexcitation = row.Flag("IsMultiExcitation");
    m.polarization = row.Flag("IsPolarization");
    m.convolution = row.Flag("IsConvolution");
    m.background = row.Flag("IsBackground");
    m.isReference = row.Flag("IsReference");
    // The one number that must be present; the optional ones below stay none when their column is
    // empty.
    m.timeStep = row.Required("TimeStep");
    m.referenceLifeTime = row.Number("RefLifeTime");
    m.sampleGFactor = row.Number("GFactorSam");
    m.scatterGFactor = row.Number("GFactorScat");
    m.parBMFactor = row.Number("ParBMFactor");
    m.perpBMFactor = row.Number("PerpBMFactor");
    m.parShift = row.Number("ParShift");
    m.perpShift = row.Number("PerpShift");
    m.parDarkNoise = row.Number("ParDarkNoise");
    m.perpDarkNoise = row.Number("PerpDarkNoise");
    m.parTUBackground = row.Number("ParTUBackground");
    m.perpTUBackground = row.Number("PerpTUBackground");
    m.startChannel = row.Whole("StartChannel");
    m.endChannel = row.Whole("EndChannel");
  }
  {
    // The join gives one row per Relation entry: a data set without links yields no observations,
    // and the order follows the observation key.
    QSqlQuery q = database.Run(
        QStringLiteral("SELECT Observations.ObservationID, FileName, Type, Polarization, NumChannels, "
                       "Observations.\"File\" FROM Observations INNER JOIN Relation ON "
                       "(Relation.ObservationID = Observations.ObservationID) WHERE DataSetID = ? "
                       "ORDER BY Observations.ObservationID"),
        {id});
    while (q.next()) {
      TMeasuredObservation& o = m.observations.emplace_back();
      o.id = q.value(0).toLongLong();
      o.fileName = Str(q.value(1));
      o.type = Str(q.value(2));
      o.polarization = Str(q.value(3));
      o.channels = q.value(4).toInt();
      o.counts = Counts(q.value(5), o.id, o.fileName);
    }
  }
  QSqlQuery q = database.Run(
      QStringLiteral("SELECT Name, \"Value\" FROM ExtParameters WHERE DataSetID = ? ORDER BY ParameterID"),
      {id});
  while (q.next()) m.externalParameters.push_back({Str(q.value(0)), ParameterValue(q.value(1))});
  return m;
}

// Relation is not consulted, so an observation that no data set links can be read too.
TMeasuredObservation ReadObservation(TDatabase& database, long long id) {
  QSqlQuery q =
      database.Run(QStringLiteral("SELECT ObservationID, FileName, Type, Polarization, NumChannels, "
                                  "\"File\" FROM Observations WHERE ObservationID = ?"),
                   {id});
  if (!q.next()) throw EMeasuredDataError("Observation with ID = " + std::to_string(id) + " is not found.");
  TMeasuredObservation o;
  o.id = id;
  o.fileName = Str(q.value(1));
  o.type = Str(q.value(2));
  o.polarization = Str(q.value(3));
  o.channels = q.value(4).toInt();
  o.counts = Counts(q.value(5), id, o.fileName);
  return o;
}

}  // namespace nv
