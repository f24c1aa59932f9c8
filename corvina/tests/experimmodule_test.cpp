/*
 * Writes analyses into temporary databases, loads them again and checks that nothing was lost or
 * altered on the way. A case builds a node tree, stores it, may change table rows with SQL, and
 * reads the analysis back through the module. The loaded record is then turned into nodes again
 * and compared key by key with what was written. Values that the analysis tables do not hold come
 * from the measurements rows or are recomputed, and are checked apart. The last cases do the same
 * with a really fitted experiment and with an experiment window.
 */
#include "corvina/experimmodule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysisreader.h"
#include "corvina/experimentwindow.h"
#include "corvina/storedanalysisload.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "analysisdb/storedanalysiswriter.h"
#include "framework/dbinfonode.h"
#include "framework/storednodes.h"
#include "measurementdb/measurementschema.h"
#include "syslib/curvememo.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/numtext.h"
#include "engine/experim.h"
#include "engine/simobjects.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "syslib/hostservices.h"

using nv::TDBInfoNode;
using nv::TExperimDBModule;

namespace {

// Both databases in a temporary folder behind aliases "Analyses" and
// "Measurements", the measurements holding the rows the fixtures name: data
// sets 1 (fluorescence), 2 and 3 (global), 4 (polarised), each with a sample
// (and, polarised, a perpendicular sample), a scatter and a temperature.
struct StoredAnalyses : ::testing::Test {
  // The two connections opened here are for the tests, to store and to change rows. The module has
  // connections of its own, pointed at the same aliases, which stay closed until its tables are
  // opened.
  StoredAnalyses() {
    const QString root = QString::fromStdString(dir.str());
    aliases = nv::TAliasFile(root + "/user.conf", root + "/machine.conf");
    QDir().mkpath(root + "/a");
    QDir().mkpath(root + "/m");
    aliases.SetAlias("Analyses", root + "/a");
    aliases.SetAlias("Measurements", root + "/m");
    nv::CreateAnalysisDatabase(root + "/a");
    nv::CreateMeasurementsDatabase(root + "/m");
    analyses.SetAliasFile(aliases);
    analyses.SetAliasName("Analyses");
    analyses.Open();
    measurements.SetAliasFile(aliases);
    measurements.SetAliasName("Measurements");
    measurements.Open();
    // Observation numbers follow from the data set: ten times its id for the sample, plus 1 for
    // the perpendicular one, plus 2 for the scatter. Set 1 has 10 and 12; set 4 has 40, 41 and 42.
    for (int id = 1; id <= 4; ++id) {
      const bool polarised = id == 4;
      // Set 4 gets the G factor 1.04, with which the anisotropy tests work out their expected
      // curves.
      measurements.Execute(
          "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
          "IsMultiExcitation, TimeStep, GFactorSam, RefLifeTime, Dimension) VALUES (?, ?, ?, 1, 0, 0, 0, "
          "0.0125, ?, 0, 2)",
          {id, QString("set %1").arg(id), polarised ? 1 : 0, polarised ? 1.04 : 1.0});
      // An observation belongs to a data set through its row in Relation, so both rows are written
      // together.
      const auto observation = [&](int oid, const char* type, const char* polarization, const char* file) {
        measurements.Execute(
            "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
            "VALUES (?, ?, ?, ?, 4096, ?)",
            {oid, QString("f%1.phd").arg(oid), type, polarization, file});
        measurements.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {id, oid});
      };
      observation(id * 10, "Sample", polarised ? "Parallel" : "Not Polarized", "1 2 3 ");
      // The decimal comma is on purpose: it stands for an old curve memo, which has to read as
      // 1.5.
      if (polarised) observation(id * 10 + 1, "Sample", "Perpendicular", "1,5 2 3 ");
      observation(id * 10 + 2, "Scatter", "Not Polarized", "5 9 5 ");
      measurements.Execute(
          "INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, 'Temperature', 293.15)", {id});
    }
    module.ExperimDatabase.SetAliasFile(aliases);
    module.MeasurementsDatabase.SetAliasFile(aliases);
    // The module gets the name of the analysis alias from this function, so the tests do not
    // depend on stored settings.
    module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
  }

  // Writes the node as a complete analysis with a fixed date and returns the id under which it can
  // be loaded.
  qlonglong Store(const TDBInfoNode& node) {
    nv::TStoredAnalysisWriter writer(analyses);
    return writer.Write(nvtest::StoredFixture(node, QDate(2006, 3, 14)));
  }

  // A stored analysis read with its measurements, as the loader reads it; the
  // connections are closed again.
  nv::TStoredAnalysis Load(qlonglong id) {
    // An expectation and not an assertion, since assertions cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(module.OpenTables());
    std::uint64_t fingerprint = 0;
    try {
      nv::TStoredAnalysis a = nv::ReadStoredExperiment(module, id, {}, fingerprint);
      module.CloseTables();
      return a;
    } catch (...) {
      // The tables are closed on failure too, and the exception goes on to the caller. The test of
      // damaged analyses relies on both: it reads the message and then finds the connections
      // closed.
      module.CloseTables();
      throw;
    }
  }

  // Declared first and therefore destroyed last, so the folder still exists while the databases in
  // it are being closed.
  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  nv::TAliasFile aliases;
  nv::TDatabase analyses;
  nv::TDatabase measurements;
  TExperimDBModule module;
};

bool IsNumberList(const std::string& text) {
  // At least one digit is required, so empty text and plain words are compared as text. "1.5 2e-3
  // " counts as numbers, while "1,5" does not because of its comma.
  if (text.find_first_of("0123456789") == std::string::npos) return false;
  for (const char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'E' ||
          c == 'e' || c == ' '))
      return false;
  return true;
}

// Uses the program's own reader for curve memos, so both sides of a comparison are parsed alike.
std::vector<double> Numbers(const std::string& text) { return nv::ReadCurveMemo(text); }

// Keys the analysis tables do not carry: they come from the measurements rows
// (compared with them separately) or are recomputed.
const std::set<std::string> kNotStored = {
    "DbId",         "TotalNumberOfChannels", "TimeStep",    "IsReference",       "ReferenceLifeTime",
    "Polarization", "Convolution",           "Background",  "IsMultiexcitation", "CTotal",
    "CParallel",    "CPerpendicular",        "CAnisotropy", "ThTotal",           "ThAnisotropy",
    "RTotal"};

// Every line of the written node is in the loaded one with the same value;
// numbers and curves within 1e-12 relative.
void ExpectCarried(const TDBInfoNode& written, const TDBInfoNode& loaded, const std::string& path,
                   const std::set<std::string>& skipped) {
  // The check runs one way and on one level: lines that exist in the loaded node alone are not
  // reported, and sub-nodes are left to the caller.
  for (const std::string& line : written.Fields) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first equals sign, so a value that contains another one stays whole.
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (skipped.count(key) || key == "Modified") continue;
    ASSERT_TRUE(loaded.HasField(key)) << path << " has no " << key;
    const std::string got = loaded.Values(key);
    // Both texts must look like numbers to be compared as such; otherwise they must match
    // character for character.
    if (IsNumberList(value) && IsNumberList(got)) {
      const std::vector<double> a = Numbers(value), b = Numbers(got);
      ASSERT_EQ(a.size(), b.size()) << path << "/" << key;
      // The tolerance is relative above 1 and absolute below: 4096 may be off by about 4.1e-9,
      // 0.0125 by 1e-12.
      for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-12 * std::max(1.0, std::fabs(a[i])))
            << path << "/" << key << "[" << i << "]";
    } else {
      EXPECT_EQ(got, value) << path << "/" << key;
    }
  }
}

// The persistence node of a loaded data set, with its model index, for the
// comparison with the node it was written from.
void DataSetNode(const nv::TStoredDataSet& ds, TDBInfoNode& node) {
  nv::StoredDataSetNode(ds, node);
  // A data set without a model gets an empty text, which is different from index 0, the first
  // model.
  node.AddField("ModelIndex", ds.modelIndex ? std::to_string(*ds.modelIndex) : std::string());
}

void ModelNode(const nv::TStoredModel& model, TDBInfoNode& node) {
  nv::StoredModelNode(model, node);
  // Name and type are added here so that the loaded node can be compared with a written one that
  // has both lines.
  node.AddField("Name", model.name);
  node.AddField("Type", model.type);
}

TEST_F(StoredAnalyses, FluorescenceAnalysisLoadsAsWritten) {
  TDBInfoNode written;
  nvtest::BuildFluorescenceAnalysis(written);
  // The written tree has fixed places, used by number throughout: sub-node 1 holds the data sets,
  // 2 the models, 3 the parameter groups and 4 the criteria.
  const qlonglong id = Store(written);
  const nv::TStoredAnalysis a = Load(id);

  EXPECT_EQ(a.name, written.Values("Name"));
  EXPECT_EQ(a.measurementsAlias, written.Values("HlyAlias"));
  for (const char* setting : {"CIAnalysis", "AnalysisType"})
    EXPECT_EQ(a.Setting(setting), written.Values(setting));
  ASSERT_EQ(a.dataSets.size(), 1u);
  TDBInfoNode ds;
  DataSetNode(a.dataSets[0], ds);
  ExpectCarried(*written.SubNode(1)->SubNode(0), ds, "data set", kNotStored);
  // From the measurements rows.
  EXPECT_EQ(ds.Values("DbId"), "1");
  EXPECT_EQ(ds.Values("TotalNumberOfChannels"), "4096");
  EXPECT_EQ(ds.Values("TimeStep"), "0.0125");
  EXPECT_EQ(ds.Values("Polarization"), "0");
  EXPECT_EQ(ds.Values("Convolution"), "1");
  // A curve line is the observation's number followed by its memo. Set 1 is not polarised, so the
  // place for the perpendicular sample between sample 10 and scatter 12 stays empty.
  EXPECT_EQ(ds.SubNode(0)->SubNode(0)->Fields, std::vector<std::string>{"10=1 2 3 "});
  EXPECT_TRUE(ds.SubNode(0)->SubNode(1)->Fields.empty());
  EXPECT_EQ(ds.SubNode(0)->SubNode(2)->Fields, std::vector<std::string>{"12=5 9 5 "});
  EXPECT_EQ(ds.SubNode(1)->Fields, std::vector<std::string>{"Temperature=293.15"});
  EXPECT_EQ(ds.Values("ModelIndex"), "0");
  // The models, their parameters and the groups, key by key.
  ASSERT_EQ(a.models.size(), 1u);
  TDBInfoNode model;
  ModelNode(a.models[0], model);
  // Compares the model's own lines; its parameters sit one level deeper, in sub-node 1, and are
  // compared one by one below.
  ExpectCarried(*written.SubNode(2)->SubNode(0), model, "model", {});
  for (int i = 0; i < written.SubNode(2)->SubNode(0)->SubNode(1)->GetSubNodesCount(); ++i)
    ExpectCarried(*written.SubNode(2)->SubNode(0)->SubNode(1)->SubNode(i), *model.SubNode(1)->SubNode(i),
                  "parameter", {});
  // Criterion results: one kind per criterion, four components per data set.
  ASSERT_EQ(a.resultKinds.size(), static_cast<std::size_t>(written.SubNode(4)->GetSubNodesCount()));
  // The two sides are nested differently: the node lists data sets under a criterion, while the
  // record keeps results under the data set, indexed by criterion and then by component.
  for (int c = 0; c < written.SubNode(4)->GetSubNodesCount(); ++c) {
    const TDBInfoNode& w = *written.SubNode(4)->SubNode(c);
    EXPECT_EQ(a.resultKinds[static_cast<std::size_t>(c)].type, w.Values("Type"));
    EXPECT_EQ(a.resultKinds[static_cast<std::size_t>(c)].dataType, w.Values("DataType"));
    for (int d = 0; d < w.SubNode(0)->GetSubNodesCount(); ++d)
      EXPECT_EQ(a.dataSets[0].results[static_cast<std::size_t>(c)].components[d],
                w.SubNode(0)->SubNode(d)->Fields)
          << c << "/" << d;
  }
  // The total curves come from the Par columns; the correlation is recomputed.
  EXPECT_EQ(Numbers(ds.Values("ThTotal")), Numbers(written.SubNode(1)->SubNode(0)->Values("ThTotal")));
  const std::vector<double> correlation = Numbers(ds.Values("CTotal"));
  // The correlation has no written counterpart to compare with, so just its length is checked,
  // against that of the residuals.
  EXPECT_EQ(correlation.size(), Numbers(ds.Values("RTotal")).size());
}

TEST_F(StoredAnalyses, GlobalAnalysisWithSimulatedSourceAndGroups) {
  TDBInfoNode written;
  nvtest::BuildGlobalAnalysis(written);
  const qlonglong id = Store(written);
  // The simulated data set is stored with DataSetID 0: give it a measurements row.
  analyses.Execute("UPDATE ExpDSMod SET DataSetID = 2 WHERE DataSetID = 0");
  const nv::TStoredAnalysis a = Load(id);
  ASSERT_EQ(a.dataSets.size(), 3u);
  ASSERT_EQ(a.models.size(), 2u);
  ASSERT_EQ(a.groups.size(), static_cast<std::size_t>(written.SubNode(3)->GetSubNodesCount()));
  for (std::size_t g = 0; g < a.groups.size(); ++g) {
    TDBInfoNode group;
    nv::StoredValueNode(a.groups[g], group);
    // A group without a global index appears as -1, which would then differ from any index written
    // for it.
    group.AddField("GlobalIndex", std::to_string(a.groups[g].globalIndex.value_or(-1)));
    ExpectCarried(*written.SubNode(3)->SubNode(static_cast<int>(g)), group, "group", {"AnalysisType"});
  }
  for (int k = 0; k < 3; ++k) {
    TDBInfoNode ds;
    DataSetNode(a.dataSets[static_cast<std::size_t>(k)], ds);
    ExpectCarried(*written.SubNode(1)->SubNode(k), ds, "data set " + std::to_string(k), kNotStored);
  }
  // The simulated source: its parts from the Links rows, a measured scatter
  // with its observation's curve.
  TDBInfoNode simulated;
  DataSetNode(a.dataSets[2], simulated);
  EXPECT_EQ(simulated.Values("Type"), "1");
  // Though its row now points to data set 2, the simulated set still reports 0 as its database id.
  EXPECT_EQ(simulated.Values("DbId"), "0");
  const TDBInfoNode& source = *simulated.SubNode(0);
  ASSERT_EQ(source.GetSubNodesCount(), 5);
  EXPECT_FALSE(source.Fields.empty());
  EXPECT_EQ(source.SubNode(0)->Values("Type"), "Exponential");
  EXPECT_EQ(source.SubNode(1)->Values("Type"), "Measured");
  // The curve of the measured scatter, taken from an observation in the measurements database.
  EXPECT_EQ(source.SubNode(1)->Values("MainData"), "5 9 5 ");
  EXPECT_EQ(source.SubNode(2)->Fields, std::vector<std::string>{"Type=None"});
  // The second model's sub-models: one model and the empty slot.
  EXPECT_EQ(a.models[1].subModels.size(),
            static_cast<std::size_t>(written.SubNode(2)->SubNode(1)->SubNode(0)->GetSubNodesCount()));
  // Parameters name their groups by position.
  int grouped = 0;
  for (int m = 0; m < 2; ++m)
    for (std::size_t i = 0; i < a.models[static_cast<std::size_t>(m)].parameters.size(); ++i) {
      const nv::TStoredParameter& p = a.models[static_cast<std::size_t>(m)].parameters[i];
      // An ungrouped parameter has an empty group index in the written node, and the loaded one is
      // turned into the same empty text.
      const std::string written_group =
          written.SubNode(2)->SubNode(m)->SubNode(1)->SubNode(static_cast<int>(i))->Values("GroupIndex");
      EXPECT_EQ(p.groupIndex ? std::to_string(*p.groupIndex) : std::string(), written_group);
      grouped += p.groupIndex.has_value();
    }
  // Without this, the loop above would also pass if no parameter belonged to a group.
  EXPECT_GT(grouped, 0);
}

TEST_F(StoredAnalyses, AnisotropyAnalysisComputesTotalAndAnisotropyCurves) {
  TDBInfoNode written;
  nvtest::BuildAnisotropyAnalysis(written);
  const qlonglong id = Store(written);
  const nv::TStoredAnalysis a = Load(id);
  TDBInfoNode ds;
  DataSetNode(a.dataSets[0], ds);
  ExpectCarried(*written.SubNode(1)->SubNode(0), ds, "data set", kNotStored);
  const std::vector<double> p = Numbers(ds.Values("ThParallel")), q = Numbers(ds.Values("ThPerpendicular"));
  const std::vector<double> total = Numbers(ds.Values("ThTotal")), anis = Numbers(ds.Values("ThAnisotropy"));
  ASSERT_EQ(total.size(), p.size());
  ASSERT_EQ(anis.size(), p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The total is p + 2Gq and the anisotropy (p - Gq) / total, with G = 1.04 from the
    // measurements row. For p = 4 and q = 1 that gives 6.08 and about 0.487. A zero total gives
    // zero.
    const double t = 2 * 1.04 * q[i] + p[i];
    EXPECT_NEAR(total[i], t, 1e-12 * std::max(1.0, std::fabs(t)));
    EXPECT_NEAR(anis[i], t != 0 ? (p[i] - 1.04 * q[i]) / t : 0.0, 1e-12);
  }
  // The perpendicular sample's old "," memo reads as with ".".
  EXPECT_EQ(ds.SubNode(0)->SubNode(1)->Fields, std::vector<std::string>{"41=1.5 2 3 "});
}

TEST_F(StoredAnalyses, AConstraintListWithLineBreaksStaysOneLine) {
  TDBInfoNode written;
  nvtest::BuildAnisotropyAnalysis(written);
  const qlonglong id = Store(written);
  // The count of changed rows is asserted, so the test cannot pass on a fixture that has no such
  // property.
  ASSERT_GT(analyses.Execute("UPDATE ConstraintProps SET Value = ? WHERE Name = 'Expression'", {"p1\r\np2"}),
            0);
  const nv::TStoredAnalysis a = Load(id);
  ASSERT_GT(a.models[0].constraints.size(), 0u);
  TDBInfoNode constraint;
  nv::StoredConstraintNode(a.models[0].constraints[0], constraint);
  const TDBInfoNode& props = *constraint.SubNode(0);
  EXPECT_EQ(props.Values("Expression"), "p1\r\np2");
  // Looks for the whole text as a single entry: the line break must not have split the value into
  // two lines of the node.
  EXPECT_NE(std::find(props.Fields.begin(), props.Fields.end(), "Expression=p1\r\np2"), props.Fields.end());
}

TEST_F(StoredAnalyses, AnAnalysisWithoutDataSetsKeepsItsGroups) {
  TDBInfoNode written;
  nvtest::BuildGlobalAnalysis(written);
  const qlonglong id = Store(written);
  // The rows of the Models table are left in place. That the loaded analysis still has no models
  // shows that they are reached through the data sets.
  for (const char* table : {"CriteriaProps", "Criterion", "Links", "ExpDSMod"})
    analyses.Execute(QString("DELETE FROM %1").arg(table));
  const nv::TStoredAnalysis a = Load(id);
  EXPECT_EQ(a.dataSets.size(), 0u);
  EXPECT_EQ(a.models.size(), 0u);
  EXPECT_EQ(a.resultKinds.size(), 0u);
  EXPECT_EQ(a.groups.size(), static_cast<std::size_t>(written.SubNode(3)->GetSubNodesCount()));
  EXPECT_GT(a.groups.size(), 0u);
}

TEST_F(StoredAnalyses, AZeroTotalGivesAZeroAnisotropy) {
  TDBInfoNode written;
  nvtest::BuildAnisotropyAnalysis(written);
  const qlonglong id = Store(written);
  // Two points for each curve: p is 0 then 4, and q is 0 then 1. The first point has a zero total,
  // the second gives 2 * 1.04 * 1 + 4 = 6.08.
  analyses.Execute("UPDATE ExpDSMod SET ParTheorData = '0 4 ', PerpTheorData = '0 1 '");
  const nv::TStoredAnalysis a = Load(id);
  const std::vector<double>& total = a.dataSets[0].total->theory;
  const std::vector<double>& anis = a.dataSets[0].anisotropy->theory;
  EXPECT_EQ(total[0], 0.0);
  EXPECT_EQ(total[1], 6.08);
  // A point past the end of the short memos counts as zero.
  EXPECT_EQ(total[2], 0.0);
  // The division by the zero total must be left out; otherwise this point would be no number at
  // all.
  EXPECT_EQ(anis[0], 0.0);
  EXPECT_NEAR(anis[1], (4 - 1.04) / 6.08, 1e-15);
}

// One damaged fixture a fault: each stops with its message naming the id, and
// no connection or query is left open.
TEST_F(StoredAnalyses, DamagedAnalysesStopWithTheirError) {
  struct Case {
    const char* what;
    // Runs after the fixture has been stored. It gets the id by reference, so it can damage the
    // rows or ask for an analysis that does not exist.
    std::function<void(nv::TDatabase&, qlonglong&)> spoil;
    const char* message;
    bool global = false;  // the global fixture (simulated source) instead of the fluorescence one
  };
  const Case cases[] = {
      {"no analysis row", [](nv::TDatabase&, qlonglong& id) { id = 999; },
       "Error while loading from analysis database.\nAnalysis with ID = 999 is not found."},
      {"no experiment object",
       [](nv::TDatabase& db, qlonglong& id) {
         // The properties are deleted before the objects they belong to.
         db.Execute("DELETE FROM ExpObjProps");
         db.Execute("DELETE FROM ExpObjects WHERE AnalysisID = ?", {id});
       },
       "The experiment of the analysis with ID ="},
      {"missing measurements row",
       [](nv::TDatabase& db, qlonglong&) { db.Execute("UPDATE ExpDSMod SET DataSetID = 77"); },
       "Data set with ID = 77 is not found."},
      {"cyclic objects",
       [](nv::TDatabase& db, qlonglong&) {
         // Points the object with the lowest id at the one with the highest, so that following the
         // links comes round to its start.
         db.Execute(
             "UPDATE ExpObjects SET Link = (SELECT max(ObjectID) FROM ExpObjects) "
             "WHERE ObjectID = (SELECT min(ObjectID) FROM ExpObjects)");
       },
       "links to itself"},
      {"self-linked model",
       [](nv::TDatabase& db, qlonglong&) {
         db.Execute("UPDATE Models SET Link = ModelID WHERE Class = 'Estimation Model'");
       },
       "links to itself"},
      {"model of another class",
       [](nv::TDatabase& db, qlonglong&) {
         db.Execute("UPDATE Models SET Class = 'Other' WHERE Link IS NULL");
       },
       "is not an estimation model of the analysis"},
      {"inverted range",
       [](nv::TDatabase& db, qlonglong&) {
         // The end lies one channel before the start, the smallest range that is the wrong way
         // round.
         db.Execute("UPDATE ExpDSMod SET EndAnalysisAt = StartAnalysisAt - 1");
       },
       "has the analysis range"},
      {"criterion start outside the range",
       [](nv::TDatabase& db, qlonglong&) {
         db.Execute("UPDATE ExpDSMod SET StartCriterionAt = EndAnalysisAt + 1");
       },
       "has the analysis range"},
      {"scatter observation missing",
       [](nv::TDatabase& db, qlonglong&) {
         // Gives the simulated data set a measurements row first. Otherwise loading would stop at
         // the missing data set and would not reach the fault meant here.
         db.Execute("UPDATE ExpDSMod SET DataSetID = 2 WHERE DataSetID = 0");
         db.Execute("UPDATE OwnModPars SET Value = '999' WHERE Name = 'MainID'");
       },
       "Observation with ID = 999 is not found.", true},
      {"source part of an unknown class",
       [](nv::TDatabase& db, qlonglong&) {
         db.Execute("UPDATE ExpDSMod SET DataSetID = 2 WHERE DataSetID = 0");
         db.Execute("UPDATE Models SET Class = 'Lamp' WHERE Class = 'Scatter'");
       },
       "has the class \"Lamp\", which is no part of a simulated data source", true},
      {"simulated data set stored with DataSetID 0", [](nv::TDatabase&, qlonglong&) {},
       "Data set with ID = 0 is not found.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvtest::TempDir fresh;
    // The tables are emptied before each case, because several of the updates have no condition
    // and would also hit rows left by the case before.
    analyses.Execute("DELETE FROM CriteriaProps");
    for (const char* table : {"Criterion", "Links", "ExpDSMod", "ConstraintProps", "Constraints", "ModParams",
                              "OwnModPars", "Models", "Groups", "ExpObjProps", "ExpObjects", "Analysis"})
      analyses.Execute(QString("DELETE FROM %1").arg(table));
    TDBInfoNode written;
    if (c.global)
      nvtest::BuildGlobalAnalysis(written);
    else
      nvtest::BuildFluorescenceAnalysis(written);
    qlonglong id = Store(written);
    c.spoil(analyses, id);
    try {
      Load(id);
      // Reached when the load did not throw, which is a failure here. The failure is recorded
      // without an exception, so the remaining cases still run.
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
      // Looks for a part of the message, since some messages contain an id that is not known
      // beforehand.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // Load has closed the tables after the error, and neither connection may still be held open.
    EXPECT_FALSE(module.ExperimDatabase.Connected());
    EXPECT_FALSE(module.MeasurementsDatabase.Connected());
  }
}

TEST_F(StoredAnalyses, OpenTablesReportsAMissingTableAndKeepsAnOpenAnalysisTable) {
  ASSERT_TRUE(module.OpenTables());
  // An unchanged alias keeps the connection.
  ASSERT_TRUE(module.SelectAnalysisAlias());
  EXPECT_TRUE(module.ExperimDatabase.Connected());
  module.CloseTables();

  // The caller opens the analysis table ahead of time; OpenTables has to accept that and leave it
  // open.
  module.tbExperims.Open();
  ASSERT_TRUE(module.OpenTables());
  EXPECT_TRUE(module.tbExperims.Active());
  module.CloseTables();

  // One missing table is enough for OpenTables to return false, with a single warning and no
  // exception.
  analyses.Execute("DROP TABLE CriteriaProps");
  EXPECT_FALSE(module.OpenTables());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Open Database Error");
  EXPECT_EQ(host.boxes[0].kind, nv::mkWarning);
  // Called after the failed opening too, as the connection may already stand at that point; then
  // it must be closed.
  module.CloseTables();
  EXPECT_FALSE(module.ExperimDatabase.Connected());
}

}  // namespace

namespace {

// A fitted experiment with the real plug-ins: one simulated decay (an
// exponential model part and a measured scatter), an exponential fit model,
// chi-square with count weights, the damped method, the normal-probability
// fit-quality criterion.
std::unique_ptr<nv::TExperiment> FittedExperiment(const std::string& scatter) {
  // The parts are set up in an order that builds up: first the layout of the data set, then its
  // simulated source, then the model that takes the data set, and the fit last.
  auto e = std::make_unique<nv::TExperiment>();
  e->Name = "Round trip";
  e->MeasureAlias = "Measurements";
  e->SetCriterion("Quadra");
  auto* d = new nv::TFluorDataSet;
  d->Name = "decay";
  d->SetDataType(1);
  d->SetConvolution(true);
  d->SetPointsCount(64);
  // Channels count from zero, so 64 points end at channel 63.
  d->SetEndAnalysisChannel(63);
  d->SetPointTimeStep(0.0125);
  d->ExternalParameters.push_back("OrderNumber=0");
  d->ExternalParameters.push_back("Temperature=293.15");
  e->AddDataSet(d);
  auto& source = nvtest::Simulated(*d);
  source.SetScatterType("Measured");
  auto* measured = static_cast<nv::THScatter*>(source.Scatter);
  // Observation 12 is the scatter of data set 1 in the fixture. The callers write the same curve
  // into that row, so what is loaded later equals what was fitted.
  measured->MainID = 12;
  measured->MainData = scatter;
  source.SetModelType("Exponential");
  nvtest::Fluor(source.SourceModel, "tau1")->SetValue(0.2);
  // Called once scatter, model type and lifetime are all set, so the data come from the finished
  // source.
  d->ReloadData();
  nv::TTheoreticalModel* m = e->AddModel("fit", "Exponential");
  m->SetFluorParametersEnabled(true);
  m->SetAnisParametersEnabled(true);
  m->SetAnisotropyAnalysis(false);
  m->AddDataSet(d);
  e->SetFQCriteria({"NPDF"});
  e->RunAnalysis();
  return e;
}

// The lines of two nodes agree key by key, numbers within 1e-12 relative,
// except the listed keys; sub-nodes likewise, by position.
void ExpectSameNode(const TDBInfoNode& a, const TDBInfoNode& b, const std::string& path,
                    const std::set<std::string>& skipped) {
  // The line check works in one direction on one level; the equal number of sub-nodes and the walk
  // below extend it to the whole tree, with the same keys left out at all depths.
  ExpectCarried(a, b, path, skipped);
  ASSERT_EQ(a.GetSubNodesCount(), b.GetSubNodesCount()) << path;
  for (int i = 0; i < a.GetSubNodesCount(); ++i)
    ExpectSameNode(*a.SubNode(i), *b.SubNode(i), path + "/" + std::to_string(i), skipped);
}

// An experiment's stored value with the date a save gives it.
nv::TStoredAnalysis Dated(nv::TStoredAnalysis stored) {
  // Works on its own copy, so the caller's record keeps the date it had.
  stored.date = "2006-03-14";
  return stored;
}

}  // namespace

TEST_F(StoredAnalyses, AFittedExperimentComesBackFromTheTables) {
  nvtest::ProgramRig rig;
  std::string scatter;
  // A bell-shaped pulse with its peak of 1 at channel 8. Three channels away it has fallen to
  // exp(-9 / 4.5), about 0.135.
  for (int i = 0; i < 64; ++i)
    scatter += nv::FloatToStrWithPoint(std::exp(-(i - 8.0) * (i - 8.0) / 4.5)) + " ";
  measurements.Execute("UPDATE Observations SET File = ? WHERE ObservationID = 12",
                       {QString::fromStdString(scatter)});
  // The sample and scatter rows must state the 64 points of the experiment in place of the 4096 of
  // the fixture.
  measurements.Execute("UPDATE Observations SET NumChannels = 64 WHERE ObservationID IN (10, 12)");
  // The measurements row holds what the tables do not: flags, layout, reference.
  measurements.Execute("UPDATE DataSets SET RefLifeTime = 0.01 WHERE DataSetID = 1");
  auto e = FittedExperiment(scatter);
  // The fit must have left the experiment up to date before it is saved for the comparison.
  ASSERT_FALSE(e->Modified);
  TDBInfoNode first;
  // The state before storing, kept as nodes. The loaded experiment is saved the same way below, so
  // the two trees can be compared line by line.
  e->SaveToDataBase(&first);
  const qlonglong id = nv::TStoredAnalysisWriter(analyses).Write(Dated(e->Stored()));
  // The simulated data set names no measurements row: it takes the first one.
  analyses.Execute("UPDATE ExpDSMod SET DataSetID = 1");

  nv::TExperiment loaded;
  // Load returns a finished record with the connections closed again, and the experiment is filled
  // from that record alone.
  loaded.Load(Load(id));
  TDBInfoNode second;
  loaded.SaveToDataBase(&second);
  // Not carried by the tables: the flag lines, the data source's curve lines
  // and the external parameters come from the measurements rows.
  ExpectSameNode(first, second, "experiment", {"DbId", "Modified", "Temperature"});
}

namespace {

// The Open command's last step: a new window takes the stored analysis and
// shows it; an analysis that is not there is told and leaves the window empty.
TEST_F(StoredAnalyses, ANewWindowLoadsTheStoredAnalysisAndShowsIt) {
  nvtest::ProgramRig rig;
  std::string scatter;
  for (int i = 0; i < 64; ++i)
    scatter += nv::FloatToStrWithPoint(std::exp(-(i - 8.0) * (i - 8.0) / 4.5)) + " ";
  measurements.Execute("UPDATE Observations SET File = ? WHERE ObservationID = 12",
                       {QString::fromStdString(scatter)});
  measurements.Execute("UPDATE Observations SET NumChannels = 64 WHERE ObservationID IN (10, 12)");
  auto e = FittedExperiment(scatter);
  const qlonglong id = nv::TStoredAnalysisWriter(analyses).Write(Dated(e->Stored()));
  // The simulated set is stored without a measurements row, so it is pointed at data set 1, as in
  // the round trip above.
  analyses.Execute("UPDATE ExpDSMod SET DataSetID = 1");
  // A data set that is no reference measurement, imported without a reference lifetime.
  measurements.Execute("UPDATE DataSets SET RefLifeTime = NULL WHERE DataSetID = 1");
  // The window finds the database module through this global pointer, so it is set before the
  // windows are made.
  nv::SetExperimDBModule(&module);
  {
    nv::TExperimentWindow window(1);
    window.LoadStoredAnalysis({QString(), id});
    // The missing reference lifetime must not raise a message for a data set that is no reference
    // measurement.
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(window.Experiment->DataSets.Count(), e->DataSets.Count());
    EXPECT_EQ(window.windowTitle().toStdString(), e->Name);
    // More than one child under the root means that the tree shows a data set beside the
    // criterion.
    EXPECT_GT(window.Configuration->ConfigurationTreeView->topLevelItem(0)->childCount(), 1);
  }
  {
    nv::TExperimentWindow window(2);
    window.LoadStoredAnalysis({QString(), 999});
    // The first window raised no box, so the single one found here belongs to the analysis 999,
    // which does not exist. The window itself stays usable and empty.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].kind, nv::mkError);
    EXPECT_NE(host.boxes[0].text.find("999"), std::string::npos) << host.boxes[0].text;
    EXPECT_TRUE(window.Experiment->DataSets.IsEmpty());
  }
  // The module is a member of the fixture and is destroyed with it, so the global pointer must not
  // outlive the test.
  nv::SetExperimDBModule(nullptr);
}

}  // namespace
