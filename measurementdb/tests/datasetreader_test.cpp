/*
 * Checks how stored measurement rows come back as data set and observation values, and what the
 * error says when they cannot. The fixture fills a new database through plain SQL with fixed keys,
 * and the tests read it by those keys. One test covers good rows; the other spoils single fields
 * step by step and compares the messages, so its updates build on each other. Both run once for
 * each database engine.
 */
#include "measurementdb/datasetreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "measurementdb/measurementschema.h"
#include "testsupport/databasefixture.h"

namespace {

// A measurements database with a polarised data set (1) of four observations
// and two external parameters, and a plain one (2) that leaves its optional
// numbers empty; on SQLite and on the test server.
struct DataSetReader : nvtest::DatabaseFixture, ::testing::WithParamInterface<nvtest::Engine> {
  DataSetReader()
      : DatabaseFixture([](const QString& directory) { nv::CreateMeasurementsDatabase(directory); },
                        GetParam()) {
    // The eleven optional numbers all differ, so a reader that mixes up two columns fails the
    // test.
    db.Execute(
        "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
        "IsMultiExcitation, TimeStep, GFactorSam, GFactorScat, ParBMFactor, PerpBMFactor, ParShift, "
        "PerpShift, "
        "RefLifeTime, ParDarkNoise, PerpDarkNoise, ParTUBackground, PerpTUBackground, Dimension, "
        "StartChannel, "
        "EndChannel) VALUES (1, 'Polarised', 1, 1, 1, 0, 1, 0.05, 1.1, 1.2, 1.3, 1.4, 0.5, -0.5, 2.5, 3, 4, "
        "5, "
        "6, 3, 2, 900)");
    // Columns with a DEFAULT clause, such as ParDarkNoise, get 0 here instead of NULL; the checks
    // for missing numbers therefore use columns without one.
    db.Execute(
        "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
        "TimeStep, Dimension) VALUES (2, 'Plain', 0, 1, 0, 0, 0.02, 2)");
    // Observation keys out of the order of their insertion: they are read in key order.
    db.Execute(
        "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, \"File\") "
        "VALUES "
        "(13, 'ref.phd', 'Reference', 'Perpendicular', 2048, '5 6 '), "
        "(10, 'par.phd', 'Sample', 'Parallel', 1024, '12,5 13,25 '), "
        "(11, 'perp.phd', 'Sample', 'Perpendicular', 1024, '1 2 '), "
        "(12, 'bad.phd', 'Scatter', 'Parallel', 1024, '1 2 3 '), "
        "(20, 'plain.phd', 'Sample', 'Not Polarized', 512, '7 ')");
    // Has to follow the inserts above, because both columns refer to rows that must exist.
    db.Execute(
        "INSERT INTO Relation (DataSetID, ObservationID) VALUES (1, 13), (1, 10), (1, 11), (1, 12), (2, 20)");
    // Key 7 goes in before key 5, so key order and insertion order differ. The 0 shows that a zero
    // is still a value.
    db.Execute(
        "INSERT INTO ExtParameters (ParameterID, DataSetID, Name, \"Value\") VALUES (7, 1, 'Temp', 20.5), "
        "(5, 1, 'Angle', 0)");
  }
};
INSTANTIATE_TEST_SUITE_P(Engines, DataSetReader, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(DataSetReader, ARowWithItsObservationsAndExternalParameters) {
  const nv::TMeasuredDataSet m = nv::ReadMeasuredDataSet(db, 1);
  EXPECT_EQ(m.id, 1);
  EXPECT_EQ(m.name, "Polarised");
  EXPECT_TRUE(m.polarization && m.convolution && m.isReference && m.isMultiexcitation);
  EXPECT_FALSE(m.background);
  EXPECT_EQ(m.timeStep, 0.05);
  const std::pair<std::optional<double>, double> numbers[] = {
      {m.sampleGFactor, 1.1}, {m.scatterGFactor, 1.2}, {m.parBMFactor, 1.3},       {m.perpBMFactor, 1.4},
      {m.parShift, 0.5},      {m.perpShift, -0.5},     {m.referenceLifeTime, 2.5}, {m.parDarkNoise, 3},
      {m.perpDarkNoise, 4},   {m.parTUBackground, 5},  {m.perpTUBackground, 6}};
  // An empty optional never equals a number, so this also proves that each value is present. Exact
  // comparison works because the numbers are stored and read without arithmetic.
  for (const auto& [value, expected] : numbers) EXPECT_EQ(value, expected);
  EXPECT_EQ(m.startChannel, 2);
  EXPECT_EQ(m.endChannel, 900);
  // Observations in key order, their curves as numbers ("," memos too).
  ASSERT_EQ(m.observations.size(), 4u);
  const std::vector<long long> ids = {m.observations[0].id, m.observations[1].id, m.observations[2].id,
                                      m.observations[3].id};
  EXPECT_EQ(ids, (std::vector<long long>{10, 11, 12, 13}));
  // The memo is '12,5 13,25 ': commas are decimal signs, spaces part the numbers, and the trailing
  // space adds no third value.
  EXPECT_EQ(m.observations[0].counts, (std::vector<double>{12.5, 13.25}));
  EXPECT_EQ(m.observations[0].type, "Sample");
  EXPECT_EQ(m.observations[0].polarization, "Parallel");
  // Comes from NumChannels and not from the curve, which has only two points here.
  EXPECT_EQ(m.observations[0].channels, 1024);
  EXPECT_EQ(m.observations[3].fileName, "ref.phd");
  // External parameters in key order, numbers written with ".".
  ASSERT_EQ(m.externalParameters.size(), 2u);
  EXPECT_EQ(m.externalParameters[0], (nv::TStoredProperty{"Angle", "0"}));
  EXPECT_EQ(m.externalParameters[1], (nv::TStoredProperty{"Temp", "20.5"}));

  const nv::TMeasuredDataSet plain = nv::ReadMeasuredDataSet(db, 2);
  EXPECT_FALSE(plain.sampleGFactor.has_value());
  EXPECT_FALSE(plain.referenceLifeTime.has_value());
  EXPECT_FALSE(plain.startChannel.has_value());
  EXPECT_FALSE(plain.endChannel.has_value());
  EXPECT_TRUE(plain.externalParameters.empty());

  // An observation can also be read by its own key, without going through a data set.
  const nv::TMeasuredObservation o = nv::ReadObservation(db, 13);
  EXPECT_EQ(o.counts, (std::vector<double>{5, 6}));
  EXPECT_EQ(o.channels, 2048);
}

// What cannot be read is named: the missing row or observation, the column
// and the observation's file.
TEST_P(DataSetReader, WhatCannotBeReadIsNamed) {
  // Gives the error's text, or "read" when nothing was thrown, so an unexpected success fails the
  // comparison. Exceptions of other types pass through and fail the test.
  const auto message = [this](const std::function<void()>& read) {
    try {
      read();
    } catch (const nv::EMeasuredDataError& error) {
      return std::string(error.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(message([this] { nv::ReadMeasuredDataSet(db, 77); }), "Data set with ID = 77 is not found.");
  EXPECT_EQ(message([this] { nv::ReadObservation(db, 99); }), "Observation with ID = 99 is not found.");
  // Observation 12 belongs to data set 1, so one unreadable curve makes the reading of the whole
  // data set fail.
  db.Execute("UPDATE Observations SET \"File\" = '1 2-3 ' WHERE ObservationID = 12");
  // A result of 0 from rfind means that the message starts with this text; the reason after the
  // colon is left open.
  EXPECT_EQ(message([this] {
              nv::ReadMeasuredDataSet(db, 1);
            }).rfind("The curve of observation 12 (\"bad.phd\") cannot be read: ", 0),
            0u);
  if (!place.IsServer()) {
    // The server keeps numbers in its number columns; SQLite takes what it is given.
    db.Execute("UPDATE DataSets SET GFactorSam = 'left' WHERE DataSetID = 2");
    EXPECT_EQ(message([this] { nv::ReadMeasuredDataSet(db, 2); }),
              "DataSets.GFactorSam of the data set with ID = 2 holds 'left', which is not a number.");
    // TimeStep is NOT NULL, so a blank text stands in for a missing number. GFactorSam gets its
    // comma text now and is checked once TimeStep is valid again.
    db.Execute("UPDATE DataSets SET GFactorSam = '1,5', TimeStep = ' ' WHERE DataSetID = 2");
    EXPECT_EQ(message([this] { nv::ReadMeasuredDataSet(db, 2); }),
              "DataSets.TimeStep of the data set with ID = 2 is empty, but a number is required.");
    db.Execute("UPDATE DataSets SET TimeStep = 0.02 WHERE DataSetID = 2");
    // The text '1,5' left by the earlier update reads as 1.5, so a decimal comma is accepted in
    // number columns too.
    EXPECT_EQ(nv::ReadMeasuredDataSet(db, 2).sampleGFactor, 1.5);
  }
}

}  // namespace
