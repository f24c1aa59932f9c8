#include "engine/measureddataset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nv::TMeasuredDataSet;
using nv::TMeasuredObservation;

// Observation k of a kind and polarisation: its counts are {k}, 1024 channels.
TMeasuredObservation Observation(long long id, const char* type, const char* polarization,
                                 int channels = 1024) {
  return {id, "f" + std::to_string(id), type, polarization, channels, {static_cast<double>(id)}};
}

// The keys of a group's lines.
std::vector<std::string> Ids(const std::vector<nv::TSourceCurve>& group) {
  std::vector<std::string> ids;
  for (const nv::TSourceCurve& curve : group) ids.push_back(curve.id);
  return ids;
}

// Where the observations of a row go: the groups by kind and polarisation,
// each only when the row's flags call for it, and nothing else.
TEST(MeasuredDataSet, ObservationsGoToTheGroupsTheFlagsCallFor) {
  const std::vector<TMeasuredObservation> all = {
      Observation(10, "Sample", "Parallel"),          Observation(11, "Sample", "Perpendicular"),
      Observation(12, "Scatter", "Parallel"),         Observation(13, "Scatter", "Perpendicular"),
      Observation(14, "Reference", "Not Polarized"),  Observation(15, "Background", "Parallel"),
      Observation(16, "Background", "Perpendicular"), Observation(17, "Dark", "Parallel"),
      Observation(18, "Sample", "Magic angle")};
  struct Case {
    const char* what;
    bool polarization, convolution, background;
    std::vector<std::vector<std::string>> groups;
  };
  const Case cases[] = {
      {"every flag", true, true, true, {{"10"}, {"11"}, {"12", "14"}, {"13"}, {"15"}, {"16"}}},
      {"not polarised", false, true, true, {{"10"}, {}, {"12", "14"}, {}, {"15"}, {}}},
      {"no convolution", true, false, true, {{"10"}, {"11"}, {}, {}, {"15"}, {"16"}}},
      {"no background", true, true, false, {{"10"}, {"11"}, {"12", "14"}, {"13"}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMeasuredDataSet m;
    m.polarization = c.polarization;
    m.convolution = c.convolution;
    m.background = c.background;
    m.observations = all;
    const nv::TStoredDataSet ds = nv::MeasuredDataSet(m);
    ASSERT_EQ(ds.sourceGroups.size(), 6u);
    for (int g = 0; g < 6; ++g)
      EXPECT_EQ(Ids(ds.sourceGroups[static_cast<std::size_t>(g)]), c.groups[g]) << g;
    EXPECT_EQ(ds.sourceGroups[0][0].counts, std::vector<double>{10});
    // A "Reference" observation makes a reference measurement, whatever the row's flag says.
    EXPECT_TRUE(ds.isReference);
  }
}

// The row's own values: a table of rows and what the data set takes of them.
TEST(MeasuredDataSet, TheRowsValuesAndTheirNeutralOnes) {
  TMeasuredDataSet full;
  full.id = 7;
  full.name = "Full";
  full.isMultiexcitation = true;
  full.convolution = true;
  full.isReference = true;  // no Reference observation: not a reference measurement
  full.timeStep = 0.05;
  full.referenceLifeTime = 2.5;
  full.sampleGFactor = 1.1;
  full.scatterGFactor = 1.2;
  full.parBMFactor = 1.3;
  full.perpBMFactor = 1.4;
  full.parShift = 0.5;
  full.perpShift = -0.5;
  full.parDarkNoise = 3;
  full.perpDarkNoise = 4;
  full.parTUBackground = 5;
  full.perpTUBackground = 6;
  full.startChannel = 5;
  full.endChannel = 900;
  full.observations = {Observation(1, "Sample", "Not Polarized", 1024),
                       Observation(2, "Scatter", "Not Polarized", 512)};
  full.externalParameters = {{"Temp", "20.5"}, {"Angle", "0"}};
  const nv::TStoredDataSet ds = nv::MeasuredDataSet(full);
  EXPECT_EQ(ds.dataSetId, 7);
  EXPECT_EQ(ds.name, "Full");
  EXPECT_TRUE(ds.measured);
  EXPECT_TRUE(ds.isMultiexcitation);
  EXPECT_FALSE(ds.isReference);
  EXPECT_EQ(ds.channels, 1024);  // the first observation's
  EXPECT_EQ(ds.timeStep, 0.05);
  const std::pair<double, double> values[] = {
      {ds.referenceLifeTime, 2.5}, {ds.sampleGFactor, 1.1}, {ds.scatterGFactor, 1.2},
      {ds.bMainFactor, 1.3},       {ds.bAddFactor, 1.4},    {ds.mainShift, 0.5},
      {ds.addShift, -0.5},         {ds.mainDarkNoise, 3},   {ds.addDarkNoise, 4},
      {ds.mainTUBackground, 5},    {ds.addTUBackground, 6}, {ds.mainIRFContribution, 0},
      {ds.addIRFContribution, 0},  {ds.compoundShift, 0}};
  for (const auto& [value, expected] : values) EXPECT_EQ(value, expected);
  EXPECT_EQ(*ds.externalParameters, (std::vector<std::string>{"Temp=20.5", "Angle=0", "OrderNumber=0"}));
  // The range from StartChannel to the last observation's channels, EndChannel when smaller.
  EXPECT_EQ(ds.startAnalysisAt, 5);
  EXPECT_EQ(ds.endAnalysisAt, 511);
  EXPECT_EQ(ds.startCriterionAt, 5);
  EXPECT_EQ(ds.startConvolutionAt, 0);
  EXPECT_EQ(ds.binning, 1);
  // No stored result curves; their keys are there, the polarised ones for polarised data.
  EXPECT_TRUE(ds.total && ds.total->theory.empty());
  EXPECT_FALSE(ds.parallel.has_value());

  struct Range {
    std::optional<int> start, end;
    int lastChannels;
    bool observations;
    int first, last;
  };
  for (const Range& r : {Range{std::nullopt, std::nullopt, 1024, true, 0, 1023},
                         Range{std::nullopt, 2000, 1024, true, 0, 1023}, Range{5, 900, 1024, true, 5, 900},
                         Range{std::nullopt, std::nullopt, 0, false, 0, -1}}) {
    TMeasuredDataSet m;
    m.startChannel = r.start;
    m.endChannel = r.end;
    if (r.observations) m.observations = {Observation(1, "Sample", "Not Polarized", r.lastChannels)};
    const nv::TStoredDataSet d = nv::MeasuredDataSet(m);
    EXPECT_EQ(d.startAnalysisAt, r.first);
    EXPECT_EQ(d.endAnalysisAt, r.last);
    // A row without a reference lifetime, G or background factors, shifts:
    // the data set's own and neutral values.
    EXPECT_EQ(d.referenceLifeTime, 0.01);
    EXPECT_EQ(d.sampleGFactor, 1);
    EXPECT_EQ(d.bAddFactor, 1);
    EXPECT_EQ(d.addShift, 0);
    EXPECT_EQ(d.channels, r.observations ? r.lastChannels : 0);
  }
}

// A stored analysis's data set takes the measurements but keeps its own
// settings; a simulated one keeps only the curves of the last group its flags
// call for, which tell its source to read anew.
TEST(MeasuredDataSet, AStoredDataSetTakesTheMeasurementsOnly) {
  TMeasuredDataSet m;
  m.polarization = true;
  m.convolution = true;
  m.timeStep = 0.0125;
  m.sampleGFactor = 1.04;
  m.observations = {Observation(10, "Sample", "Parallel", 4096),
                    Observation(11, "Sample", "Perpendicular", 4096),
                    Observation(12, "Scatter", "Parallel", 4096)};
  m.externalParameters = {{"Temperature", "293.15"}};
  m.isReference = true;
  nv::TStoredDataSet stored;
  stored.name = "stored";
  stored.sampleGFactor = 1.5;
  stored.endAnalysisAt = 99;
  nv::TakeMeasurements(stored, m);
  EXPECT_EQ(stored.name, "stored");
  // A stored data set goes by the row's reference flag; no lifetime is 0.
  EXPECT_TRUE(stored.isReference);
  EXPECT_EQ(stored.referenceLifeTime, 0);
  EXPECT_EQ(stored.sampleGFactor, 1.5);
  EXPECT_EQ(stored.endAnalysisAt, 99);
  EXPECT_EQ(stored.channels, 4096);
  EXPECT_EQ(stored.timeStep, 0.0125);
  EXPECT_TRUE(stored.polarization);
  EXPECT_EQ(*stored.externalParameters, std::vector<std::string>{"Temperature=293.15"});
  EXPECT_EQ(Ids(stored.sourceGroups[1]), std::vector<std::string>{"11"});

  // The last group the flags call for is the perpendicular responses: none.
  nv::TStoredDataSet simulated;
  simulated.measured = false;
  nv::TakeMeasurements(simulated, m);
  EXPECT_TRUE(simulated.sourceGroups.empty());
  EXPECT_TRUE(simulated.sourceCurves.empty());
  m.observations.push_back(Observation(13, "Scatter", "Perpendicular", 4096));
  nv::TakeMeasurements(simulated, m);
  ASSERT_EQ(simulated.sourceCurves.size(), 1u);
  EXPECT_EQ(simulated.sourceCurves[0].name, "13");
}

}  // namespace
