// Storing experiments in the analysis database through the main window: Save
// As and Save, reopening in a new window, the save state, and saves that fail.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysisdb/analysisschema.h"
#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysiswriter.h"
#include "corvina/corvinaprogram.h"
#include "corvina/exosdlg.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/mainform.h"
#include "corvina/startup.h"
#include "corvina/tests/corvinatestenv.h"
#include "dbcomponents/brillstringgrid.h"
#include "dbcomponents/dbgrid.h"
#include "engine/experim.h"
#include "framework/convolution.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "framework/thmodel.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "syslib/crc64.h"
#include "syslib/numtext.h"
#include "testsupport/childprocess.h"
#include "testsupport/databaseplace.h"
#include "testsupport/experimentsetup.h"
#include "testsupport/recordinghost.h"

namespace {

constexpr int kChannels = 256;
constexpr double kStep = 0.05;  // ns a channel

// A decay of lifetimes 0.8 and 4 ns convolved with a Gaussian response, and
// that response, counted with Poisson noise from a fixed seed; scale sets the
// share of the decay a curve keeps (the polarised components).
struct TCurves {
  QString decay;
  QString response;
};

TCurves MakeCurves(unsigned seed, double fast, double scale = 1.0) {
  std::vector<double> response(kChannels), decay(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    const double z = (i * kStep - 1.0) / 0.08;
    response[i] = std::exp(-0.5 * z * z);
    decay[i] = fast * std::exp(-i * kStep / 0.8) + (1 - fast) * std::exp(-i * kStep / 4.0);
  }
  nv::TrapezoidConvolution(decay.data(), response.data(), kChannels, 0, kStep);
  double top = 0;
  for (double v : decay) top = std::max(top, v);
  std::mt19937 random(seed);
  TCurves curves;
  for (int i = 0; i < kChannels; ++i) {
    const double mean = 10 + scale * 8000 * decay[i] / top;
    curves.decay += QString::number(std::poisson_distribution<long>(mean)(random)) + ' ';
    curves.response += QString::number(std::poisson_distribution<long>(5000 * response[i] + 1)(random)) + ' ';
  }
  return curves;
}

// A digest of every row of a table of a database, in key order.
std::uint64_t TableChecksum(nv::TDatabase& db, const QString& table) {
  nv::TCRC64 crc;
  QSqlQuery q = db.Run("SELECT * FROM " + table + " ORDER BY 1");
  while (q.next())
    for (int c = 0; c < q.record().count(); ++c) {
      const QByteArray text = q.value(c).isNull() ? QByteArray("<null>") : q.value(c).toString().toUtf8();
      crc.Update(text.constData(), static_cast<std::size_t>(text.size()) + 1);
    }
  return crc.Value();
}

// The experiments of the table of cases.
enum TKind { kSingle, kGlobal, kAnisotropy, kRateDistribution, kCompartmental };

struct TCase {
  const char* name;
  TKind kind;
  bool intervals;
};

// The main window over the real plug-ins, on two databases behind the aliases
// "Analyses" and "Measurements"; the measurements hold data sets 1 to 3 (a
// quenching series) and 4 (a polarised pair).
class ExperimentSaveTest : public ::testing::Test {
 protected:
  virtual nvtest::Engine DatabaseEngine() const { return nvtest::Engine::Sqlite; }
  // Where the databases are: folders "a" and "m" of the settings on SQLite, two
  // schemas of a test server database otherwise.
  QString Place(const char* name) const {
    return place ? place->Location(QLatin1String(name)) : settings.Path(name);
  }

  void SetUp() override {
    nv::CreateRequiredTableLists();
    if (DatabaseEngine() == nvtest::Engine::Server)
      place = std::make_unique<nvtest::DatabasePlace>(nvtest::Engine::Server);
    else
      for (const char* folder : {"a", "m"}) QDir().mkpath(settings.Path(folder));
    nv::CreateAnalysisDatabase(Place("a"));
    nv::CreateMeasurementsDatabase(Place("m"));
    settings.aliases.SetAlias("Analyses", Place("a"));
    settings.aliases.SetAlias("Measurements", Place("m"));
    WriteMeasurements();
    nv::TDatabase::SetDefaultBusyTimeout(300);
    // The user's analysis database.
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAnalysisAliasValue,
                       "Analyses");
    form = std::make_unique<nv::TMainForm>();
    nv::InstallExperimentWindowFactory(*form);
    nv::TExperimDBModule& module = *form->ExperimModule();
    module.ExperimDatabase.SetAliasFile(settings.aliases);
    module.MeasurementsDatabase.SetAliasFile(settings.aliases);
    module.CheckAnalysisAlias = [] { return true; };
    module.ReadAnalysisAlias = [] { return QStringLiteral("Analyses"); };
    module.ReadMeasurementsAlias = [] { return QStringLiteral("Measurements"); };
    form->resize(1200, 800);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(!form->FirstPaintPending());
    QApplication::setActiveWindow(form.get());
    analyses.SetAliasFile(settings.aliases);
    analyses.SetAliasName("Analyses");
    analyses.Open();
  }
  void TearDown() override {
    analyses.Close();
    form.reset();
    nv::SetExperimentWindowFactory({});
    nv::TDatabase::SetDefaultBusyTimeout(5000);
    nv::FreeRequiredTableLists();
  }

  void WriteMeasurements() {
    nv::TDatabase m;
    m.SetDirectory(Place("m"));
    m.Open();
    nv::TTransaction tx(m);
    int observation = 0;
    const auto file = [&](int set, const char* type, const char* polarization, const QString& curve) {
      ++observation;
      m.Execute(
          "INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, \"File\") "
          "VALUES (?, ?, ?, ?, ?, ?)",
          {observation, QString("f%1.phd").arg(observation), type, polarization, kChannels, curve});
      m.Execute("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)", {set, observation});
      observations[set].push_back({observation, curve});
    };
    for (int id = 1; id <= 4; ++id) {
      const bool polarised = id == 4;
      // The optional numbers are left empty, as the measurements program leaves them.
      m.Execute(
          "INSERT INTO DataSets (DataSetID, Name, IsPolarization, IsConvolution, IsReference, "
          "IsBackground, IsMultiExcitation, TimeStep, GFactorSam, Dimension) VALUES (?, ?, ?, 1, 0, 0, 0, "
          "?, 1, 2)",
          {id, QString("set %1").arg(id), polarised ? 1 : 0, kStep});
      const TCurves curves = MakeCurves(100 + id, 0.3 + 0.2 * (id - 1));
      if (polarised) {
        file(id, "Sample", "Parallel", MakeCurves(7, 0.5, 0.6).decay);
        file(id, "Sample", "Perpendicular", MakeCurves(8, 0.5, 0.2).decay);
        file(id, "Scatter", "Parallel", curves.response);
        file(id, "Scatter", "Perpendicular", curves.response);
      } else {
        file(id, "Sample", "Not Polarized", curves.decay);
        file(id, "Scatter", "Not Polarized", curves.response);
        // The quencher concentration, in mM and (for the compartmental models) in M, and a second one.
        m.Execute("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, 'Concentration', ?)",
                  {id, 50 * (id - 1)});
        m.Execute("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, '[M]', ?)",
                  {id, QString::number(0.05 * (id - 1))});
        m.Execute("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, '[N]', ?)",
                  {id, QString::number(0.02 * (id - 1))});
      }
    }
    tx.Commit();
    m.Close();
  }

  // A measured data set as the configuration dialog adds it: its observations
  // in their groups (sample, perpendicular sample, response, perpendicular
  // response), the whole range analysed.
  nv::TFluorDataSet* AddMeasured(nv::TExperiment& e, int id) {
    const bool polarised = id == 4;
    nvtest::TMeasuredSet set;
    set.id = id;
    set.name = "set " + std::to_string(id);
    set.channels = kChannels;
    set.timeStep = kStep;
    set.polarised = polarised;
    set.referenceLifetime = "0";
    const auto& files = observations[id];
    for (std::size_t i = 0; i < files.size(); ++i) {
      const int group = polarised ? static_cast<int>(i) : (i == 0 ? 0 : 2);
      set.curves.push_back(
          {static_cast<nvtest::TCurveGroup>(group), files[i].first, files[i].second.toStdString()});
    }
    // The external parameters the measurements row has.
    if (!polarised)
      set.externals = {"Concentration=" + std::to_string(50 * (id - 1)),
                       "[M]=" + QString::number(0.05 * (id - 1)).toStdString(),
                       "[N]=" + QString::number(0.02 * (id - 1)).toStdString()};
    return nvtest::AddMeasuredDataSet(e, set);
  }

  // A new window with the case's experiment; its intervals, when asked, by
  // standard errors for every free parameter.
  nv::TExperimentWindow* NewExperiment(const TCase& c) {
    form->FileNewItem->trigger();
    auto* w = qobject_cast<nv::TExperimentWindow*>(form->ActiveChild());
    EXPECT_NE(w, nullptr);
    nv::TExperiment& e = *w->Experiment;
    e.MeasureAlias = "Measurements";
    e.SetCriterion("Quadra");
    if (c.kind == kAnisotropy) e.SetAnalysisType(2);
    switch (c.kind) {
      case kSingle:
        nvtest::AddModelOver(e, "M_set 1", "Exponential", AddMeasured(e, 1));
        break;
      case kGlobal: {
        std::vector<nv::TTheoreticalModel*> models;
        for (int id = 1; id <= 3; ++id)
          models.push_back(
              nvtest::AddModelOver(e, "M_set " + std::to_string(id), "Exponential", AddMeasured(e, id)));
        nvtest::LinkAcross(e, models, {"tau1", "tau2"});
        break;
      }
      case kAnisotropy:
        nvtest::AddModelOver(e, "M_set 4", "Exponential", AddMeasured(e, 4));
        break;
      case kRateDistribution:
        nvtest::AddModelOver(e, "M_set 2", "Gauss distribution", AddMeasured(e, 2));
        break;
      case kCompartmental:
        nvtest::AddModelOver(e, "M_set 3", "Two compartmental", AddMeasured(e, 3));
        break;
    }
    e.SetFQCriteria({"NPDF"});
    if (c.intervals) {
      e.SetCIAnalysisTypeText("Standard Errors");
      // As the parameter manager marks them: the free parameters a model
      // allows intervals for, and the groups.
      e.SetCIAnalysis(true);
      for (nv::TTheoreticalModel* m : e.Models)
        for (int i = 0; i < m->GetFluorParametersCount(); ++i) {
          nv::TParameter* p = m->GetFluorParameter(i);
          if (p->Fixed || p->Linked) continue;
          p->SetNeedsCIAnalysis(true);
          std::string reason;
          if (!m->ReadyForAnalysis(reason)) p->SetNeedsCIAnalysis(false);
        }
      e.SetCIAnalysis(false);
      for (nv::TParametersGroup* g : e.ParametersGroups) g->SetNeedsCIAnalysis(true);
    }
    w->RefreshAllViews();
    QApplication::processEvents();
    return w;
  }

  // A change the user made to a parameter: the window checks its buttons as
  // after any command, and the main window its Save.
  void Edit(nv::TExperimentWindow* w, nv::TParameterBase* p, double factor) {
    p->SetValue(p->Value * factor);
    w->UpdateButtonsState();
    QApplication::processEvents();
  }

  // Clicks a window's tool button as a user does.
  static void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A key with Ctrl on the main window. Under a bare display no window
  // manager activates the window, so it is made the active one first.
  void CtrlKey(Qt::Key key) {
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), key, Qt::ControlModifier);
  }

  // Runs the action while the modal dialog it opens is driven by `drive`.
  void WithDialog(const std::function<void()>& open, const std::function<void(nv::TDBOpenSaveDlg&)>& drive) {
    bool driven = false;
    QTimer timer;
    // Polls until the dialog is the modal window: events of the command may
    // run the timer before the dialog is made or shown.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      nv::TDBOpenSaveDlg* dialog = form->DBOpenSaveDlg;
      if (driven || dialog == nullptr || QApplication::activeModalWidget() != dialog) return;
      timer.stop();
      driven = true;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      drive(*dialog);
    });
    timer.start(10);
    open();
    timer.stop();
    EXPECT_TRUE(driven);
  }

  // Save As by the keyboard (Ctrl+S of an experiment never stored opens it):
  // the name typed, then Save.
  void SaveAs(const QString& name, bool keyboard = true) {
    WithDialog(
        [&] {
          if (keyboard)
            CtrlKey(Qt::Key_S);
          else
            form->FileSaveAsItem->trigger();
        },
        [&](nv::TDBOpenSaveDlg& dialog) {
          EXPECT_EQ(dialog.windowTitle(), "Save experiment as...");
          dialog.NameEdit->selectAll();
          QTest::keyClicks(dialog.NameEdit, name);
          QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
        });
    QApplication::processEvents();
  }

  // File › Open: the name typed, then Open; the new window.
  nv::TExperimentWindow* Reopen(const QString& name) {
    const int before = static_cast<int>(form->Children().size());
    WithDialog([&] { CtrlKey(Qt::Key_O); },
               [&](nv::TDBOpenSaveDlg& dialog) {
                 EXPECT_EQ(dialog.windowTitle(), "Open an existing experiment");
                 dialog.NameEdit->selectAll();
                 QTest::keyClicks(dialog.NameEdit, name);
                 QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
               });
    QApplication::processEvents();
    if (static_cast<int>(form->Children().size()) != before + 1) return nullptr;
    return qobject_cast<nv::TExperimentWindow*>(form->Children().back());
  }

  std::map<QString, std::uint64_t> Checksums() {
    std::map<QString, std::uint64_t> sums;
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      sums[table] = TableChecksum(analyses, table);
    return sums;
  }

  corvinatest::TempSettings settings;
  std::unique_ptr<nvtest::DatabasePlace> place;
  nvtest::RecordingHost host;
  std::unique_ptr<nv::TMainForm> form;
  nv::TDatabase analyses;
  std::map<int, std::vector<std::pair<int, QString>>> observations;
};

// Every line of two persistence nodes agrees exactly, sub-node by sub-node:
// numbers are written with all the digits they need, so equal texts are equal
// bits.
void ExpectSameNode(const nv::TDBInfoNode& a, const nv::TDBInfoNode& b, const std::string& path) {
  EXPECT_EQ(a.Fields, b.Fields) << path;
  ASSERT_EQ(a.GetSubNodesCount(), b.GetSubNodesCount()) << path;
  for (int i = 0; i < a.GetSubNodesCount(); ++i)
    ExpectSameNode(*a.SubNode(i), *b.SubNode(i), path + "/" + std::to_string(i));
}

std::vector<std::string> LogLines(const QListWidget* list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  return lines;
}

// The cases of saving and opening on SQLite and on the test server.
class ExperimentSaveOnBoth : public ExperimentSaveTest, public ::testing::WithParamInterface<nvtest::Engine> {
 protected:
  nvtest::Engine DatabaseEngine() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Engines, ExperimentSaveOnBoth, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(ExperimentSaveOnBoth, FittedExperimentsComeBackInANewWindowToTheLastBit) {
  const TCase cases[] = {
      {"single decay", kSingle, false},
      {"single decay with intervals", kSingle, true},
      {"global, linked lifetimes", kGlobal, false},
      {"global, linked lifetimes, with intervals", kGlobal, true},
      {"anisotropy pair", kAnisotropy, false},
      {"anisotropy pair with intervals", kAnisotropy, true},
      {"rate distribution", kRateDistribution, false},
      {"rate distribution with intervals", kRateDistribution, true},
      {"compartmental", kCompartmental, false},
      {"compartmental with intervals", kCompartmental, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    nv::TExperimentWindow* w = NewExperiment(c);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(form->FileSaveItem->isEnabled());
    if (c.intervals) Click(w->CIAnalysisBtn);
    Click(w->DefaultPValuesBtn);
    Click(w->ExecuteBtn);
    ASSERT_FALSE(w->Experiment->Modified) << testing::PrintToString(LogLines(w->RunInfoListBox));
    // What is stored is what the fit left, whether or not it converged: the
    // compartmental fit of one decay may end on a singular system (told in a box).
    if (c.kind == kCompartmental) host.boxes.clear();
    EXPECT_TRUE(host.boxes.empty()) << testing::PrintToString(LogLines(w->RunInfoListBox));
    if (c.intervals && c.kind != kCompartmental) {
      int intervals = 0;
      for (nv::TParameterBase* p : w->Experiment->Parameters)
        intervals += p->LeftDeviation.has_value() ? 1 : 0;
      EXPECT_GT(intervals, 0);
    }
    QApplication::processEvents();
    EXPECT_TRUE(w->HasUnsavedResults());
    EXPECT_TRUE(form->SaveBtn->isEnabled());

    SaveAs(c.name);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    EXPECT_FALSE(w->HasUnsavedResults());
    EXPECT_FALSE(form->FileSaveItem->isEnabled());
    EXPECT_FALSE(form->SaveBtn->isEnabled());
    EXPECT_EQ(w->windowTitle(), c.name);

    nv::TExperimentWindow* again = Reopen(c.name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    EXPECT_EQ(again->windowTitle(), c.name);
    EXPECT_FALSE(again->HasUnsavedResults());
    EXPECT_FALSE(form->FileSaveItem->isEnabled());
    // Parameters, groups, intervals, results and curves, as the fit left them
    // (criterion values are kept at the precision the window shows them).
    nv::TDBInfoNode before, after;
    w->Experiment->SaveToDataBase(&before);
    again->Experiment->SaveToDataBase(&after);
    ExpectSameNode(before, after, "experiment");
    for (int i = 0; i < w->Experiment->Parameters.Count(); ++i) {
      const nv::TParameterBase* p = w->Experiment->GetParameter(i);
      const nv::TParameterBase* q = again->Experiment->GetParameter(i);
      EXPECT_EQ(std::memcmp(&p->Value, &q->Value, sizeof(double)), 0) << p->Name;
      // Intervals are kept at the precision the window shows them.
      const auto shown = [](const std::optional<double>& deviation) {
        return deviation ? nv::FormatNumberShort(*deviation) : std::string("-");
      };
      EXPECT_EQ(shown(p->LeftDeviation), shown(q->LeftDeviation)) << p->Name;
      EXPECT_EQ(shown(p->RightDeviation), shown(q->RightDeviation)) << p->Name;
    }
    // The fitted curves are shown again.
    for (nv::TFluorDataSet* set : again->Experiment->DataSets) {
      EXPECT_GT(set->TheoryTotalGraph->Count(), 0) << set->Name;
      EXPECT_TRUE(set->TheoryTotalGraph->Enabled) << set->Name;
    }
    // The run log is kept with the analysis.
    EXPECT_EQ(LogLines(again->RunInfoListBox), LogLines(w->RunInfoListBox));
    for (auto* window : {w, again}) delete window->parentWidget();
  }
}

// Save knows where the experiment is stored: a second Save replaces the
// analysis without asking, an edit makes the experiment unsaved again, and an
// analysis another program changed (or deleted) is replaced only when the user
// agrees. The other programs are told of every save.
TEST_P(ExperimentSaveOnBoth, SaveReplacesTheStoredAnalysisAndAsksWhenAnotherProgramChangedIt) {
  nv::TExperimentWindow* w = NewExperiment({"", kSingle, false});
  Click(w->ExecuteBtn);
  SaveAs("Quenching 0 mM");
  const qlonglong id = w->Session->Location().AnalysisId;
  ASSERT_GT(id, 0);
  const int analysesBefore = analyses.ExecuteScalar("SELECT count(*) FROM Analysis").toInt();
  analyses.Execute("UPDATE Analysis SET Description = 'kept' WHERE AnalysisID = ?", {id});
  // The description is the analysis program's: Save keeps it, and its change
  // alone is no change of the experiment.
  w->Session->SetLocation({w->Session->Location().Alias, id, nv::StoredAnalysisFingerprint(analyses, id)});

  nv::TParameterBase* tau = w->Experiment->Parameters[0];
  Edit(w, tau, 1.5);
  EXPECT_TRUE(w->HasUnsavedResults());
  EXPECT_TRUE(form->SaveBtn->isEnabled());
  CtrlKey(Qt::Key_S);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(w->HasUnsavedResults());
  EXPECT_EQ(w->Session->Location().AnalysisId, id);
  EXPECT_EQ(analyses.ExecuteScalar("SELECT count(*) FROM Analysis").toInt(), analysesBefore);
  EXPECT_EQ(analyses.ExecuteScalar("SELECT Description FROM Analysis WHERE AnalysisID = ?", {id}).toString(),
            "kept");
  // No row of the replaced version is left behind.
  EXPECT_EQ(analyses.ExecuteScalar("SELECT count(*) FROM ExpDSMod").toInt(), 1);
  EXPECT_EQ(analyses.ExecuteScalar("SELECT count(*) FROM Models WHERE Class = 'Estimation Model'").toInt(),
            1);

  struct Case {
    const char* what;
    const char* change;
    int answer;
    bool stored;
  };
  const Case cases[] = {
      {"changed, No keeps it", "UPDATE ModParams SET \"Value\" = 9 WHERE Name = 'tau1'", nv::mrNo, false},
      {"changed, Yes replaces it", "UPDATE ModParams SET \"Value\" = 9 WHERE Name = 'tau1'", nv::mrYes, true},
      {"deleted, Yes stores it anew", nullptr, nv::mrYes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change != nullptr) {
      analyses.Execute(c.change);
    } else {
      nv::DeleteAnalysisDetails(analyses, w->Session->Location().AnalysisId);
      analyses.Execute("DELETE FROM Analysis WHERE AnalysisID = ?", {w->Session->Location().AnalysisId});
    }
    Edit(w, tau, 1.01);
    host.boxes.clear();
    host.answers = {c.answer};
    CtrlKey(Qt::Key_S);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("was changed by another program"), std::string::npos);
    EXPECT_EQ(w->HasUnsavedResults(), !c.stored);
    if (c.stored) {
      EXPECT_EQ(analyses.ExecuteScalar("SELECT count(*) FROM Analysis").toInt(), analysesBefore);
    }
  }
}

// A save that fails leaves every table as it was, tells why, and leaves the
// experiment unsaved: another connection holds the write lock; the database
// file is read-only (in a child process of another user when run as root); the
// disk is full (a child process whose files may not grow).
TEST_F(ExperimentSaveTest, AFailedSaveChangesNothingAndKeepsTheResultsUnsaved) {
  nv::TExperimentWindow* w = NewExperiment({"", kGlobal, false});
  Click(w->ExecuteBtn);
  SaveAs("Global");
  ASSERT_TRUE(host.boxes.empty());
  nv::TParameterBase* tau = w->Experiment->Parameters[0];
  Edit(w, tau, 1.25);
  ASSERT_TRUE(w->HasUnsavedResults());
  const auto sums = Checksums();

  {
    SCOPED_TRACE("a write lock held by another connection");
    nv::TDatabase other;
    other.SetAliasFile(settings.aliases);
    other.SetAliasName("Analyses");
    other.Open();
    other.StartTransaction();
    CtrlKey(Qt::Key_S);
    other.Rollback();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(
        host.boxes[0].text.find("The experiment \"Global\" was not saved: another program holds the analysis "
                                "database locked"),
        std::string::npos)
        << host.boxes[0].text;
    EXPECT_EQ(Checksums(), sums);
    EXPECT_TRUE(w->HasUnsavedResults());
    QApplication::processEvents();
    EXPECT_TRUE(form->SaveBtn->isEnabled());
  }

  // A save in a child process, whose box text comes back through shared memory.
  constexpr std::size_t kText = 4096;
  auto* shared =
      static_cast<char*>(mmap(nullptr, kText, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  const auto saveInChild = [&](const std::function<void()>& limit) {
    std::memset(shared, 0, kText);
    analyses.Close();
    const int result = nvtest::RunInChildProcess([&] {
      limit();
      host.boxes.clear();
      const bool saved = w->SaveExperiment(false);
      const std::string text = host.boxes.empty() ? std::string() : host.boxes[0].text;
      std::strncpy(shared, text.c_str(), kText - 1);
      return saved ? 1 : (w->HasUnsavedResults() ? 0 : 2);
    });
    analyses.Open();
    return result;
  };
  const QString file = nv::TDatabase::DatabaseFile(settings.Path("a"));
  struct Case {
    const char* what;
    bool readOnly;
    std::function<void()> limit;
    const char* cause;
  };
  const Case cases[] = {
      {"a read-only database file", true,
       [&] {
         if (geteuid() == 0) {
           // The folder stays open to the other user for the database's log files.
           if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
         }
       },
       "the analysis database is read-only"},
      {"a full disk", false,
       [&] {
         std::signal(SIGXFSZ, SIG_IGN);
         // The log reuses its frames from its start: no file may grow past a page or two.
         const rlimit limit{8192, 8192};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
       },
       "the disk is full"},
  };
  // The other user of the read-only case reaches the aliases and the folder.
  for (const QString& path : {settings.Path(""), settings.Path("user")})
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOther | QFileDevice::ReadOther);
  QFile::setPermissions(settings.Path("user/aliases.conf"),
                        QFile::permissions(settings.Path("user/aliases.conf")) | QFileDevice::ReadOther);
  QFile::setPermissions(settings.Path("a"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.readOnly)
      QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const int result = saveInChild(c.limit);
    if (c.readOnly)
      QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    EXPECT_EQ(result, 0) << shared;
    EXPECT_NE(std::string(shared).find("The experiment \"Global\" was not saved: " + std::string(c.cause)),
              std::string::npos)
        << shared;
    EXPECT_EQ(Checksums(), sums);
  }
  munmap(shared, kText);
  // The same save succeeds once nothing stands in its way.
  CtrlKey(Qt::Key_S);
  EXPECT_FALSE(w->HasUnsavedResults());
  EXPECT_NE(Checksums(), sums);
}

// The analysis tables keep data sets by their measurements rows: a simulated
// data set cannot be stored, and Save says so instead of writing an analysis
// that would not open.
TEST_F(ExperimentSaveTest, ASimulatedDataSetIsNotStored) {
  nv::TExperimentWindow* w = NewExperiment({"", kSingle, false});
  auto* simulated = new nv::TFluorDataSet;
  simulated->Name = "simulated";
  simulated->SetDataType(1);
  w->Experiment->AddDataSet(simulated);
  w->RefreshAllViews();
  QApplication::processEvents();
  const auto sums = Checksums();
  WithDialog([&] { CtrlKey(Qt::Key_S); },
             [&](nv::TDBOpenSaveDlg& dialog) {
               dialog.NameEdit->selectAll();
               QTest::keyClicks(dialog.NameEdit, "With a simulation");
               QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
             });
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(
      host.boxes[0].text,
      "The experiment \"With a simulation\" was not saved: the data set \"simulated\" is simulated, and the "
      "analysis database keeps only data sets of the measurements database.");
  EXPECT_EQ(Checksums(), sums);
  EXPECT_TRUE(w->HasUnsavedResults());
}

// Ctrl+X in a cell editor cuts the text there; the program goes on.
TEST_F(ExperimentSaveTest, CtrlXInACellEditorCutsAndDoesNotQuit) {
  auto* w = qobject_cast<nv::TExperimentWindow*>(form->ActiveChild());
  ASSERT_NE(w, nullptr);
  nv::TBrillStringGrid* grid = w->Configuration->PropertiesGrid;
  int row = -1;
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->Cells(0, r) == "CI Probability") row = r;
  ASSERT_GE(row, 0);
  const QString value = grid->Cells(1, row);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  ASSERT_TRUE(grid->EditorOpen());
  auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(editor->text().isEmpty());
  EXPECT_EQ(QApplication::clipboard()->text(), value);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(host.boxes.empty());
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(grid->Cells(1, row), value);
}

// A stored value that is no number, or an empty number a data set needs, is
// refused with one message naming the analysis and the field, and no window
// is left; empty optional numbers take their neutral values and open.
TEST_F(ExperimentSaveTest, DamagedStoredValuesGiveOneMessageAndNoWindow) {
  nv::TExperimentWindow* w = NewExperiment({"", kGlobal, false});
  Click(w->ExecuteBtn);
  SaveAs("Series");
  ASSERT_TRUE(host.boxes.empty());
  struct Case {
    const char* what;
    QString spoil;  // on the analysis database, or with "m:" on the measurements
    QString undo;
    std::string message;  // "" : it opens
  };
  const Case cases[] = {
      {"a parameter value", "UPDATE ModParams SET \"Value\" = 'abc' WHERE Name = 'tau1'",
       "UPDATE ModParams SET \"Value\" = 0.8 WHERE Name = 'tau1'",
       "ModParams.Value of the parameter \"tau1\""},
      {"a margin", "UPDATE Groups SET Minimum = 'low' WHERE Name = 'tau2'",
       "UPDATE Groups SET Minimum = '0' WHERE Name = 'tau2'", "Groups.Minimum of the group \"tau2\""},
      {"a channel", "UPDATE ExpDSMod SET EndAnalysisAt = '2x5'", "UPDATE ExpDSMod SET EndAnalysisAt = 255",
       "ExpDSMod.EndAnalysisAt of the data set \"set 1\""},
      {"a fitted curve", "UPDATE ExpDSMod SET ParTheorData = '1 2 3.4.5 6' WHERE DataSetID = 2",
       "UPDATE ExpDSMod SET ParTheorData = '' WHERE DataSetID = 2",
       "ExpDSMod.ParTheorData of the data set \"set 2\""},
      {"a measured time step", "m:UPDATE DataSets SET TimeStep = 'fast' WHERE DataSetID = 3",
       "m:UPDATE DataSets SET TimeStep = 0.05", "DataSets.TimeStep of the data set with ID = 3"},
      {"empty optional numbers", "UPDATE ExpDSMod SET GFactorSam = NULL, ParDarkNoise = NULL, Binning = NULL",
       "", ""},
  };
  nv::TDatabase measurements;
  measurements.SetAliasFile(settings.aliases);
  measurements.SetAliasName("Measurements");
  measurements.Open();
  const auto run = [&](const QString& sql) {
    if (sql.startsWith("m:"))
      measurements.Execute(sql.mid(2));
    else if (!sql.isEmpty())
      analyses.Execute(sql);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.spoil);
    host.boxes.clear();
    const int before = static_cast<int>(form->Children().size());
    nv::TExperimentWindow* opened = Reopen("Series");
    if (c.message.empty()) {
      EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
      ASSERT_NE(opened, nullptr);
      EXPECT_EQ(opened->Experiment->GetDataSet(0)->SampleGFactor, 1.0);
      delete opened->parentWidget();
    } else {
      EXPECT_EQ(opened, nullptr);
      QApplication::processEvents();
      EXPECT_EQ(static_cast<int>(form->Children().size()), before);
      ASSERT_EQ(host.boxes.size(), 1u);
      const std::string& text = host.boxes[0].text;
      EXPECT_NE(text.find("\"Series\""), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    run(c.undo);
  }
}

}  // namespace
