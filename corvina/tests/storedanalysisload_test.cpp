// Opening stored analyses in an experiment window: the fixtures of the analysis
// tables, loaded with the real plug-ins, and the failures of either database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "analysisdb/storedanalysiswriter.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/parameterviews.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dbinfonode.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

using nv::TDBInfoNode;

namespace {

// The host of the tests: records, at every pass of the event loop the load
// allows, the status text and whether the progress strip shows.
class StatusHost : public nvtest::RecordingHost {
 public:
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (window != nullptr)
      statuses.push_back(window->StatusLabel->text().toStdString() +
                         (window->ProgressPanel->isVisibleTo(window) ? " [progress]" : ""));
  }
  nv::TExperimentWindow* window = nullptr;
  std::vector<std::string> statuses;
};

// Stored analyses in the layout of the analysis-table fixtures, saved by
// experiments of the real plug-ins (the fixtures' own model and criterion types
// are not plug-ins of this build): fluorescence of one decay, a global fit of
// two decays and an anisotropy analysis of two polarised decays, each with one
// exponential model, chi square and the graphic fit-quality criterion.
enum TKind { kFluorescence, kGlobal, kAnisotropy };

std::unique_ptr<nv::TExperiment> BuildExperiment(TKind kind, bool fit, bool model = true) {
  auto e = std::make_unique<nv::TExperiment>();
  e->Name = kind == kFluorescence ? "Fluorescence of tryptophan"
            : kind == kGlobal     ? "Global quenching series"
                                  : "Anisotropy of DPH in vesicles";
  e->MeasureAlias = "Measurements";
  e->SetCriterion("Quadra");
  if (kind == kAnisotropy) e->SetAnalysisType(2);
  std::vector<nv::TFluorDataSet*> sets{
      corvinatest::AddSimulatedSet(*e, "decay 1", 64, 11, kind == kAnisotropy)};
  if (kind != kFluorescence)
    sets.push_back(corvinatest::AddSimulatedSet(*e, "decay 2", 64, 12, kind == kAnisotropy));
  if (model) corvinatest::AddExponentialModel(*e, "Model 1", sets, 1);
  e->SetFQCriteria({"NPDF"});
  if (fit) e->RunAnalysis();
  return e;
}

// Both databases in a temporary folder behind aliases "Analyses" and
// "Measurements", the measurements holding the rows the fixtures name: data
// sets 1 (fluorescence), 2 and 3 (global), 4 (polarised).
struct StoredAnalysisWindow : ::testing::Test {
  StoredAnalysisWindow() {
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
    nv::TDatabase measurements;
    measurements.SetAliasFile(aliases);
    measurements.SetAliasName("Measurements");
    measurements.Open();
    for (int id = 1; id <= 4; ++id) {
      const bool polarised = id == 4;
      measurements.Execute(
          "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, IsBackground, "
          "IsMultiExcitation, TimeStep, GFactorSam, RefLifeTime, Dimension) VALUES (?, ?, ?, 1, 0, 0, 0, "
          "0.0125, ?, 0, 2)",
          {id, QString("set %1").arg(id), polarised ? 1 : 0, polarised ? 1.04 : 1.0});
      const auto observation = [&](int oid, const char* type, const char* polarization) {
        measurements.Execute(
            "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, File) "
            "VALUES (?, ?, ?, ?, 4096, ?)",
            {oid, QString("f%1.phd").arg(oid), type, polarization, Counts()});
        measurements.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {id, oid});
      };
      observation(id * 10, "Sample", polarised ? "Parallel" : "Not Polarized");
      if (polarised) observation(id * 10 + 1, "Sample", "Perpendicular");
      observation(id * 10 + 2, "Scatter", polarised ? "Parallel" : "Not Polarized");
      if (polarised) observation(id * 10 + 3, "Scatter", "Perpendicular");
      measurements.Execute(
          "INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, 'Temperature', 293.15)", {id});
    }
    measurements.Close();
    module.ExperimDatabase.SetAliasFile(aliases);
    module.MeasurementsDatabase.SetAliasFile(aliases);
    module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
    nv::SetExperimDBModule(&module);
  }
  ~StoredAnalysisWindow() override { nv::SetExperimDBModule(nullptr); }

  static QString Counts() {
    QString text;
    for (int i = 0; i < 4096; ++i)
      text += QString::number(i < 100 ? 10 : 10 + 5000 * std::exp(-(i - 100) / 40.0), 'f', 0) + " ";
    return text;
  }

  // Stores the experiment's node, passed through `change` first; its data sets
  // take measurements row 4 (polarised) or 1.
  int Store(nv::TExperiment& e, const std::function<void(TDBInfoNode&)>& change = {}) {
    TDBInfoNode node;
    e.SaveToDataBase(&node);
    if (change) change(node);
    nv::TStoredAnalysisWriter writer(analyses);
    const int id = static_cast<int>(writer.Write(node, QDate(2006, 3, 14)));
    analyses.Execute("UPDATE ExpDSMod SET DataSetID = ?", {e.AnalysisType > 1 ? 4 : 1});
    return id;
  }

  nvtest::TempDir dir;
  StatusHost host;
  nvtest::ProgramRig rig;
  nv::TAliasFile aliases;
  nv::TDatabase analyses;
  nv::TExperimDBModule module;
};

std::vector<std::string> Lines(QListWidget* list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  return lines;
}

// Both connections closed, the status strip gone, the window usable again.
void ExpectCleanedUp(const nv::TExperimentWindow& window, const nv::TExperimDBModule& module) {
  EXPECT_FALSE(module.ExperimDatabase.Connected());
  EXPECT_FALSE(module.MeasurementsDatabase.Connected());
  EXPECT_FALSE(module.ProgressBar);
  EXPECT_FALSE(window.BaseStatusPanel->isVisibleTo(&window));
  EXPECT_TRUE(window.StatusLabel->text().isEmpty());
}

TEST_F(StoredAnalysisWindow, OpensEachKindWithItsCriterionValues) {
  struct Case {
    TKind kind;
    bool ci;
    std::vector<std::string> lines;  // the formatted values are checked apart
  };
  const Case cases[] = {
      {kFluorescence, false, {"Quadra criterion value:", ""}},
      {kGlobal, true, {"Quadra criterion value:", ""}},
      {kAnisotropy, false, {"Quadra criterion values:", "Total: ", "Parallel ", "Perpendicular "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto e = BuildExperiment(c.kind, true);
    e->SetCIAnalysis(c.ci);
    const int id = Store(*e);
    nv::TExperimentWindow window(1);
    host.window = &window;
    host.statuses.clear();
    std::vector<int> progress;
    QObject::connect(window.StatusProgressBar, &QProgressBar::valueChanged,
                     [&progress](int value) { progress.push_back(value); });
    window.LoadExperimentFromDataBase(id);
    host.window = nullptr;
    for (const auto& box : host.boxes) ADD_FAILURE() << box.text;
    host.boxes.clear();

    EXPECT_EQ(window.windowTitle().toStdString(), e->Name);
    EXPECT_EQ(window.Experiment->DataSetsCount(), e->DataSetsCount());
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75, 100}));
    // The three steps are painted in order, the bar only while the tables load.
    std::vector<std::string> steps;
    for (const std::string& status : host.statuses)
      if (steps.empty() || steps.back() != status) steps.push_back(status);
    const auto at = [&steps](const std::string& text) {
      return std::find(steps.begin(), steps.end(), text) - steps.begin();
    };
    EXPECT_LT(at(" Loading experiment from Data Base:  [progress]"), at("Configuring experiment..."));
    EXPECT_LT(at("Configuring experiment..."), at("Updating experiment view..."));
    EXPECT_LT(at("Updating experiment view..."), static_cast<long>(steps.size()));

    const std::vector<std::string> lines = Lines(window.RunInfoListBox);
    ASSERT_EQ(lines.size(), c.lines.size());
    nv::TBaseCriterion* criterion = e->Criterion;
    const std::vector<double> values = {criterion->TotalValue, criterion->ParallelValue,
                                        criterion->PerpendicularValue};
    EXPECT_EQ(lines[0], c.lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], c.lines[i] + nv::FormatNumberShort(values[i - 1]));
    EXPECT_EQ(window.RunInfoListBox->currentRow(), window.RunInfoListBox->count() - 1);

    EXPECT_EQ(window.CIAnalysisBtn->isChecked(), c.ci);
    for (int col = 5; col <= 7; ++col)
      EXPECT_EQ(window.ParamViews->ParametersGrid->isColumnHidden(col), !c.ci) << col;
    ExpectCleanedUp(window, module);
  }
}

// A changed analysis shows its stored values only while every data set with a
// model is up to date; one without models never does.
TEST_F(StoredAnalysisWindow, AModifiedAnalysisWithoutModelsShowsNoValues) {
  auto e = BuildExperiment(kFluorescence, false, false);
  ASSERT_TRUE(e->Modified);
  const int id = Store(*e);
  nv::TExperimentWindow window(1);
  window.RunInfoListBox->addItem("from before");
  window.LoadExperimentFromDataBase(id);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(window.windowTitle().toStdString(), e->Name);
  EXPECT_EQ(Lines(window.RunInfoListBox), std::vector<std::string>{});
  ExpectCleanedUp(window, module);
}

// Overwrites the table's root page of a copy of the measurements database: the
// file opens, reading a data set fails.
void CorruptDataSetsPage(const QString& directory) {
  qlonglong page = 0, size = 0;
  {
    nv::TDatabase db;
    db.SetDirectory(directory);
    db.Open();
    page = db.ExecuteScalar("SELECT rootpage FROM sqlite_master WHERE name = 'DataSets'").toLongLong();
    size = db.ExecuteScalar("PRAGMA page_size").toLongLong();
    db.Close();
  }
  QFile file(nv::TDatabase::DatabaseFile(directory));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek((page - 1) * size);
  file.write(QByteArray(static_cast<int>(size), '\xff'));
}

// Every failure is told once, in the words of its kind; the window keeps an
// empty experiment and nothing stays open.
TEST_F(StoredAnalysisWindow, FailuresAreToldAndLeaveTheWindowEmpty) {
  const QString root = QString::fromStdString(dir.str());
  QDir().mkpath(root + "/empty");
  aliases.SetAlias("Empty", root + "/empty");
  QDir().mkpath(root + "/junk");
  {
    QFile junk(nv::TDatabase::DatabaseFile(root + "/junk"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
  }
  aliases.SetAlias("Junk", root + "/junk");
  QDir().mkpath(root + "/bad");
  ASSERT_TRUE(
      QFile::copy(nv::TDatabase::DatabaseFile(root + "/m"), nv::TDatabase::DatabaseFile(root + "/bad")));
  CorruptDataSetsPage(root + "/bad");
  aliases.SetAlias("Bad", root + "/bad");

  const std::string tablesMissing = nv::GetLibErrorText(142);
  struct Case {
    const char* what;
    const char* sql;  // spoils the stored analysis
    std::string text;
    enum { kEqual, kEnd, kPart } match = kEqual;  // how the box's text holds it
  };
  const Case cases[] = {
      {"data set missing", "UPDATE ExpDSMod SET DataSetID = 77", "Data set with ID = 77 is not found.",
       Case::kEnd},
      {"unknown alias", "UPDATE Analysis SET CDBAlias = 'Nowhere'",
       nv::FormatErrorText(nv::GetLibErrorText(143), "Nowhere")},
      {"no database in the folder", "UPDATE Analysis SET CDBAlias = 'Empty'", tablesMissing},
      {"a file that is no database", "UPDATE Analysis SET CDBAlias = 'Junk'", tablesMissing},
      {"corrupted page", "UPDATE Analysis SET CDBAlias = 'Bad'", "malformed", Case::kPart},
      // The tables load; the experiment cannot be made of them (the fixture's
      // models are not this build's): the window shows a new experiment.
      {"an experiment the plug-ins cannot make", "UPDATE Analysis SET Description = NULL", "The stored model",
       Case::kPart},
  };
  const int freshItems = nv::TExperimentWindow(9).RootItem()->childCount();
  // The analysis tables' own fixture, as stored by the analysis program.
  TDBInfoNode fixture;
  nvtest::BuildFluorescenceAnalysis(fixture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = static_cast<int>(nv::TStoredAnalysisWriter(analyses).Write(fixture, QDate(2006, 3, 14)));
    analyses.Execute(c.sql);
    nv::TExperimentWindow window(1);
    const QString caption = window.windowTitle();
    window.LoadExperimentFromDataBase(id);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].kind, nv::mkError);
    const std::string& text = host.boxes[0].text;
    if (c.match == Case::kEqual) {
      EXPECT_EQ(text, c.text);
    } else if (c.match == Case::kEnd) {
      EXPECT_TRUE(QString::fromStdString(text).endsWith(QString::fromStdString(c.text))) << text;
    } else {
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    host.boxes.clear();
    EXPECT_EQ(window.Experiment->DataSetsCount(), 0);
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_EQ(window.RunInfoListBox->count(), 0);
    EXPECT_EQ(window.RootItem()->childCount(), freshItems);
    // Every node of the tree describes a live object.
    for (QTreeWidgetItemIterator it(window.ConfigurationTreeView); *it != nullptr; ++it)
      window.ConfigurationTreeView->setCurrentItem(*it);
    ExpectCleanedUp(window, module);
    analyses.Execute("UPDATE Analysis SET CDBAlias = 'Measurements'");
  }

  // Tables that do not open have been reported by the module: one box only.
  module.ReadAnalysisAlias = [] { return QStringLiteral("Nowhere"); };
  nv::TExperimentWindow window(1);
  window.LoadExperimentFromDataBase(1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Open Database Error");
  ExpectCleanedUp(window, module);
}

// An analysis sent with its alias is read there, whatever the user's analysis
// alias; the user's alias serves the next load again.
TEST_F(StoredAnalysisWindow, ASentAnalysisIsReadFromTheSendersAlias) {
  const QString root = QString::fromStdString(dir.str());
  QDir().mkpath(root + "/a2");
  aliases.SetAlias("Other analyses", root + "/a2");
  nv::CreateAnalysisDatabase(root + "/a2");
  nv::TDatabase other;
  other.SetAliasFile(aliases);
  other.SetAliasName("Other analyses");
  other.Open();
  auto e = BuildExperiment(kAnisotropy, true);
  TDBInfoNode node;
  e->SaveToDataBase(&node);
  const int id = static_cast<int>(nv::TStoredAnalysisWriter(other).Write(node, QDate(2006, 3, 14)));
  other.Execute("UPDATE ExpDSMod SET DataSetID = 4");
  other.Close();
  {
    nv::TExperimentWindow window(1);
    window.LoadStoredAnalysis(id, "Other analyses");
    for (const auto& box : host.boxes) ADD_FAILURE() << box.text;
    EXPECT_EQ(window.windowTitle().toStdString(), e->Name);
    EXPECT_EQ(window.RunInfoListBox->count(), 4);
    ExpectCleanedUp(window, module);
  }
  EXPECT_EQ(module.ReadAnalysisAlias(), "Analyses");
  nv::TExperimentWindow window(2);
  window.LoadExperimentFromDataBase(id);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("is not found."), std::string::npos) << host.boxes[0].text;
}

// The global fit opened on its fit-quality tab, for the record.
TEST_F(StoredAnalysisWindow, ScreenshotOfAnOpenedGlobalAnalysis) {
  corvinatest::TempSettings settings;
  auto e = BuildExperiment(kGlobal, true);
  const int id = Store(*e);
  nv::TExperimentWindow window(1);
  window.resize(1100, 800);
  window.show();
  window.LoadExperimentFromDataBase(id);
  ASSERT_TRUE(host.boxes.empty());
  const auto items =
      window.ConfigurationTreeView->findItems("decay 1", Qt::MatchRecursive | Qt::MatchExactly);
  ASSERT_FALSE(items.isEmpty());
  window.ConfigurationTreeView->setCurrentItem(items.front());
  window.GraphPageControl->setCurrentWidget(window.FQCTabSheet);
  ASSERT_TRUE(window.GraphPageControl->isTabVisible(window.GraphPageControl->indexOf(window.FQCTabSheet)));
  window.FQCListBox->setCurrentRow(1);  // the graphic criterion
  QApplication::processEvents();
  corvinatest::Screenshot(window, "corvina_stored_analysis_opened.png");
}

}  // namespace
