// Opening stored analyses: the fixtures of the analysis tables, loaded with
// the real plug-ins through the loader and a recording host, without a window,
// and the failures of either database; one opened in a window, for the record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
#include "corvina/storedanalysisload.h"
#include "corvina/tests/corvinatestenv.h"
#include "corvina/tests/experimentfixture.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "engine/experimentsession.h"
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

// What a load asks of its window, recorded: the status steps (text, and
// " [progress]" while the bar shows) at every pass of the event loop the load
// allows, the progress positions, the caption, the run log and the rest.
class RecordingLoadHost : public nv::TStoredAnalysisHost, public nvtest::RecordingHost {
 public:
  void ProcessMessages() override {
    RecordingHost::ProcessMessages();
    if (shown) statuses.push_back(status + (withProgress ? " [progress]" : ""));
  }
  void CloseEditorsForLoad() override { ++editorsClosed; }
  void RefreshViewsAfterLoad() override { ++refreshes; }
  void ShowLoadedCIAnalysis() override { ciShown = true; }
  void ShowLoadStatus(const QString& text, bool progress) override {
    status = text.toStdString();
    withProgress = progress;
    shown = true;
    if (progress) positions.push_back(0);
  }
  void ShowLoadProgress(int position) override { positions.push_back(position); }
  void HideLoadStatus() override {
    shown = false;
    status.clear();
  }
  void HoldInput(bool on) override { held = on; }
  void SetCaption(const QString& text) override { caption = text.toStdString(); }
  void ShowRunLog(const QStringList& lines) override {
    runLog.clear();
    for (const QString& line : lines) runLog.push_back(line.toStdString());
  }

  std::string status;
  bool withProgress = false;
  bool shown = false;
  bool held = false;
  std::vector<std::string> statuses;
  std::vector<int> positions;
  std::string caption;
  std::vector<std::string> runLog;
  bool ciShown = false;
  int refreshes = 0;
  int editorsClosed = 0;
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
struct StoredAnalysisLoad : ::testing::Test {
  StoredAnalysisLoad() {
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
  ~StoredAnalysisLoad() override { nv::SetExperimDBModule(nullptr); }

  static QString Counts() {
    QString text;
    for (int i = 0; i < 4096; ++i)
      text += QString::number(i < 100 ? 10 : 10 + 5000 * std::exp(-(i - 100) / 40.0), 'f', 0) + " ";
    return text;
  }

  // Stores the experiment; its data sets take measurements row 4 (polarised) or 1.
  int Store(nv::TExperiment& e) {
    nv::TStoredAnalysis stored = e.Stored();
    stored.date = "2006-03-14";
    nv::TStoredAnalysisWriter writer(analyses);
    const int id = static_cast<int>(writer.Write(stored));
    analyses.Execute("UPDATE ExpDSMod SET DataSetID = ?", {e.AnalysisType > 1 ? 4 : 1});
    return id;
  }
  // Loads what into a new session's experiment through the loader and the recording host.
  bool Load(nv::TExperimentSession& session, const nv::TAnalysisToOpen& what) {
    return nv::TStoredAnalysisLoader(host, session).Load(what);
  }

  nvtest::TempDir dir;
  RecordingLoadHost host;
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

// Both connections closed, the status strip gone, the input no longer held.
void ExpectCleanedUp(const RecordingLoadHost& host, const nv::TExperimDBModule& module) {
  EXPECT_FALSE(module.ExperimDatabase.Connected());
  EXPECT_FALSE(module.MeasurementsDatabase.Connected());
  EXPECT_FALSE(host.shown);
  EXPECT_TRUE(host.status.empty());
  EXPECT_FALSE(host.held);
}

TEST_F(StoredAnalysisLoad, OpensEachKindWithItsCriterionValues) {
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
    host.statuses.clear();
    host.positions.clear();
    host.ciShown = false;
    nv::TExperimentSession session;
    nv::TExperiment& loaded = session.Experiment();
    EXPECT_TRUE(Load(session, {QString(), id}));
    for (const auto& box : host.boxes) ADD_FAILURE() << box.text;
    host.boxes.clear();

    EXPECT_EQ(host.caption, e->Name);
    EXPECT_EQ(loaded.DataSetsCount(), e->DataSetsCount());
    EXPECT_EQ(host.positions, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(QString::fromStdString(session.Location().Alias), "Analyses");
    EXPECT_EQ(session.Location().AnalysisId, id);
    EXPECT_EQ(session.Location().Fingerprint, nv::StoredAnalysisFingerprint(analyses, id));
    EXPECT_FALSE(loaded.HasUnsavedResults());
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

    const std::vector<std::string>& lines = host.runLog;
    ASSERT_EQ(lines.size(), c.lines.size());
    nv::TBaseCriterion* criterion = e->Criterion;
    const std::vector<double> values = {criterion->TotalValue, criterion->ParallelValue,
                                        criterion->PerpendicularValue};
    EXPECT_EQ(lines[0], c.lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], c.lines[i] + nv::FormatNumberShort(values[i - 1]));
    EXPECT_EQ(host.ciShown, c.ci);
    ExpectCleanedUp(host, module);
  }
}

// A changed analysis shows its stored values only while every data set with a
// model is up to date; one without models never does.
TEST_F(StoredAnalysisLoad, AModifiedAnalysisWithoutModelsShowsNoValues) {
  auto e = BuildExperiment(kFluorescence, false, false);
  ASSERT_TRUE(e->Modified);
  const int id = Store(*e);
  nv::TExperimentSession session;
  EXPECT_TRUE(Load(session, {QString(), id}));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(host.caption, e->Name);
  EXPECT_EQ(host.runLog, std::vector<std::string>{});
  EXPECT_EQ(host.refreshes, 1);
  ExpectCleanedUp(host, module);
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

// Every failure is told once, in the words of its kind; the experiment stays a
// new one and nothing stays open.
TEST_F(StoredAnalysisLoad, FailuresAreToldAndLeaveTheExperimentNew) {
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
    bool experimentRefused = false;               // the tables read; the experiment was not made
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
       Case::kPart, true},
  };
  // The analysis tables' own fixture, as stored by the analysis program.
  TDBInfoNode fixture;
  nvtest::BuildFluorescenceAnalysis(fixture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = static_cast<int>(
        nv::TStoredAnalysisWriter(analyses).Write(nvtest::StoredFixture(fixture, QDate(2006, 3, 14))));
    analyses.Execute(c.sql);
    host.caption.clear();
    host.refreshes = 0;
    host.runLog.clear();
    // A session whose experiment bears a new experiment's name.
    nv::TExperimentSession session(nv::TExperiment().Name);
    nv::TExperiment& loaded = session.Experiment();
    EXPECT_FALSE(Load(session, {QString(), id}));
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
    EXPECT_EQ(loaded.DataSetsCount(), 0);
    EXPECT_EQ(loaded.Models.Count(), 0);
    EXPECT_EQ(loaded.Name, "New Experiment");
    EXPECT_TRUE(host.caption.empty());
    EXPECT_TRUE(host.runLog.empty());
    // A refused experiment is shown anew: the views describe the new one.
    EXPECT_EQ(host.refreshes, c.experimentRefused ? 1 : 0);
    ExpectCleanedUp(host, module);
    analyses.Execute("UPDATE Analysis SET CDBAlias = 'Measurements'");
  }

  // Tables that do not open have been reported by the module: one box only.
  module.ReadAnalysisAlias = [] { return QStringLiteral("Nowhere"); };
  nv::TExperimentSession session;
  EXPECT_FALSE(Load(session, {QString(), 1}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Open Database Error");
  ExpectCleanedUp(host, module);
}

// An analysis sent with its alias is read there, whatever the user's analysis
// alias and its check; the user's alias serves the next load again.
TEST_F(StoredAnalysisLoad, ASentAnalysisIsReadFromTheSendersAlias) {
  const QString root = QString::fromStdString(dir.str());
  QDir().mkpath(root + "/a2");
  aliases.SetAlias("Other analyses", root + "/a2");
  nv::CreateAnalysisDatabase(root + "/a2");
  nv::TDatabase other;
  other.SetAliasFile(aliases);
  other.SetAliasName("Other analyses");
  other.Open();
  auto e = BuildExperiment(kAnisotropy, true);
  nv::TStoredAnalysis stored = e->Stored();
  stored.date = "2006-03-14";
  const int id = static_cast<int>(nv::TStoredAnalysisWriter(other).Write(stored));
  other.Execute("UPDATE ExpDSMod SET DataSetID = 4");
  other.Close();
  int checks = 0;
  module.CheckAnalysisAlias = [&checks] {
    ++checks;
    return true;
  };
  {
    nv::TExperimentSession session;
    EXPECT_TRUE(Load(session, {QStringLiteral("Other analyses"), id}));
    for (const auto& box : host.boxes) ADD_FAILURE() << box.text;
    EXPECT_EQ(host.caption, e->Name);
    EXPECT_EQ(host.runLog.size(), 4u);
    EXPECT_EQ(QString::fromStdString(session.Location().Alias), "Other analyses");
    EXPECT_EQ(checks, 0);
    ExpectCleanedUp(host, module);
  }
  nv::TExperimentSession session;
  EXPECT_FALSE(Load(session, {QString(), id}));
  EXPECT_EQ(checks, 1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("is not found."), std::string::npos) << host.boxes[0].text;
}

// The global fit opened in a window on its fit-quality tab: the window shows
// the load's steps, the run log and the intervals, for the record.
TEST_F(StoredAnalysisLoad, AWindowShowsTheOpenedGlobalAnalysis) {
  corvinatest::TempSettings settings;
  auto e = BuildExperiment(kGlobal, true);
  e->SetCIAnalysis(true);
  const int id = Store(*e);
  nv::TExperimentWindow window(1);
  window.resize(1100, 800);
  window.show();
  window.RunInfoListBox->addItem("from before");
  std::vector<int> progress;
  QObject::connect(window.StatusProgressBar, &QProgressBar::valueChanged,
                   [&progress](int value) { progress.push_back(value); });
  ASSERT_TRUE(window.LoadStoredAnalysis({QString(), id}));
  ASSERT_TRUE(host.boxes.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(window.windowTitle().toStdString(), e->Name);
  EXPECT_EQ(Lines(window.RunInfoListBox).front(), "Quadra criterion value:");
  EXPECT_EQ(window.RunInfoListBox->currentRow(), window.RunInfoListBox->count() - 1);
  EXPECT_TRUE(window.CIAnalysisBtn->isChecked());
  for (int col = 5; col <= 7; ++col)
    EXPECT_FALSE(window.ParamViews->ParametersGrid->isColumnHidden(col)) << col;
  EXPECT_FALSE(window.BaseStatusPanel->isVisibleTo(&window));
  EXPECT_TRUE(window.StatusLabel->text().isEmpty());
  const auto items = window.Configuration->ConfigurationTreeView->findItems(
      "decay 1", Qt::MatchRecursive | Qt::MatchExactly);
  ASSERT_FALSE(items.isEmpty());
  window.Configuration->ConfigurationTreeView->setCurrentItem(items.front());
  window.GraphPageControl->setCurrentWidget(window.FQCTabSheet);
  ASSERT_TRUE(window.GraphPageControl->isTabVisible(window.GraphPageControl->indexOf(window.FQCTabSheet)));
  window.FQCListBox->setCurrentRow(1);  // the graphic criterion
  QApplication::processEvents();
  corvinatest::Screenshot(window, "corvina_stored_analysis_opened.png");
}

}  // namespace
