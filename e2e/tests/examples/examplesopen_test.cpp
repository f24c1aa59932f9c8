// Every stored analysis of the example data opens in the main program: picked
// in the Open dialog by a click, each window holds the parameters the analysis
// database stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "analysisdb/storedanalysisreader.h"
#include "corvina/corvinaprogram.h"
#include "corvina/exosdlg.h"
#include "corvina/experimentwindow.h"
#include "corvina/experimmodule.h"
#include "corvina/mainform.h"
#include "corvina/startup.h"
#include "dbcomponents/dbgrid.h"
#include "e2e/tests/examples/exampledata.h"
#include "engine/experim.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/registry.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

// The example data in a temporary home: its aliases in the user's alias file,
// the settings in a folder of their own.
class ExamplesOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString root = QString::fromStdString(dir.str());
    saved_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    QDir().mkpath(root + "/config");
    for (auto [scope, folder] :
         {std::pair{nv::TRegRoot::CurrentUser, "/user"}, std::pair{nv::TRegRoot::LocalMachine, "/machine"}}) {
      QDir().mkpath(root + folder);
      nv::SetRegistryFolder(scope, root + folder);
    }
    nvexamples::WriteExamples(root + "/examples");
    // The user has chosen the example analyses as the analysis database.
    nv::CreateRegKey(nv::TRegRoot::CurrentUser, nv::kProgramKey);
    nv::WriteRegString(nv::TRegRoot::CurrentUser, nv::kProgramKey, nv::kCurrentAnalysisAliasValue,
                       nvexamples::kAnalysisAlias);
    nv::CreateRequiredTableLists();
  }
  void TearDown() override {
    nv::FreeRequiredTableLists();
    nv::SetExperimentWindowFactory({});
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString());
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, QString());
    qputenv("XDG_CONFIG_HOME", saved_config_);
  }

  // The main window on the example analyses, shown at the width given.
  void ShowForm(nv::TMainForm& form, int width) {
    nv::InstallExperimentWindowFactory(form);
    nv::TExperimDBModule& module = *form.ExperimModule();
    module.CheckAnalysisAlias = [] { return true; };
    module.ReadAnalysisAlias = [] { return nvexamples::kAnalysisAlias; };
    form.resize(width, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(!form.FirstPaintPending());
  }

  // Opens the analysis of a row of the Open dialog by clicks; the name the dialog showed.
  static QString OpenByDialog(nv::TMainForm& form, int row) {
    QString picked;
    QTimer::singleShot(0, [&] {
      nv::TDBOpenSaveDlg* dialog = form.DBOpenSaveDlg;
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      const QModelIndex index = dialog->ExperimentsGrid->model()->index(row, 0);
      QTest::mouseClick(dialog->ExperimentsGrid->viewport(), Qt::LeftButton, {},
                        dialog->ExperimentsGrid->visualRect(index).center());
      picked = dialog->NameEdit->text();
      QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(form.findChild<QWidget*>("OpenBtn"), Qt::LeftButton);
    return picked;
  }

  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  QByteArray saved_config_;
};

TEST_F(ExamplesOpenTest, EachExampleAnalysisOpensThroughTheOpenDialog) {
  nv::TMainForm form;
  ASSERT_NO_FATAL_FAILURE(ShowForm(form, 1200));

  nv::TDatabase stored;
  stored.SetAliasName(nvexamples::kAnalysisAlias);
  stored.Open();
  const int count = stored.ExecuteScalar("SELECT count(*) FROM Analysis").toInt();
  ASSERT_GE(count, 3);
  for (int row = 0; row < count; ++row) {
    SCOPED_TRACE(row);
    const int before = static_cast<int>(form.Children().size());
    const QString picked = OpenByDialog(form, row);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    ASSERT_EQ(static_cast<int>(form.Children().size()), before + 1);
    auto* window = qobject_cast<nv::TExperimentWindow*>(form.Children().back());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), picked);

    const qlonglong id =
        stored.ExecuteScalar("SELECT AnalysisID FROM Analysis WHERE Name = ?", {picked}).toLongLong();
    const nv::TStoredAnalysis analysis = nv::ReadStoredAnalysis(stored, id);
    nv::TExperiment& e = *window->Experiment;
    ASSERT_EQ(static_cast<std::size_t>(e.Models.Count()), analysis.models.size());
    EXPECT_EQ(static_cast<std::size_t>(e.DataSetsCount()), analysis.dataSets.size());
    int compared = 0;
    for (std::size_t m = 0; m < analysis.models.size(); ++m)
      for (const nv::TStoredParameter& p : analysis.models[m].parameters) {
        nv::TTheoreticalModel* model = e.GetModel(static_cast<int>(m));
        nv::TParameterBase* shown = p.type == "Anisotropy" ? model->AnisParameterWithName(p.name)
                                                           : model->FluorParameterWithName(p.name);
        ASSERT_NE(shown, nullptr) << p.name;
        const double expected =
            p.groupIndex ? analysis.groups[static_cast<std::size_t>(*p.groupIndex)].value : p.value;
        // A linked parameter holds its group's value.
        EXPECT_EQ(shown->Value, expected) << p.name;
        ++compared;
      }
    EXPECT_GT(compared, 0);
    EXPECT_FALSE(window->HasUnsavedResults());
  }
  stored.Close();
}

// Not a check: with NV_WINDOW_SHOTS naming a folder, opens each example
// analysis and saves a picture of every page of its experiment window there,
// so that a change of the window's structure can be compared pixel for pixel.
TEST_F(ExamplesOpenTest, PicturesOfEveryPage) {
  const QString folder = qEnvironmentVariable("NV_WINDOW_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "NV_WINDOW_SHOTS names no folder";
  QDir().mkpath(folder);
  nv::TMainForm form;
  ASSERT_NO_FATAL_FAILURE(ShowForm(form, 1280));

  nv::TDatabase stored;
  stored.SetAliasName(nvexamples::kAnalysisAlias);
  stored.Open();
  const int count = stored.ExecuteScalar("SELECT count(*) FROM Analysis").toInt();
  stored.Close();
  for (int row = 0; row < count; ++row) {
    OpenByDialog(form, row);
    QWidget* window = form.Children().back();
    window->parentWidget()->showMaximized();
    QTest::qWait(200);
    auto* pages = window->findChild<QTabWidget*>("GraphPageControl");
    auto* tree = window->findChild<QTreeWidget*>("ConfigurationTreeView");
    auto* propertyTabs = window->findChild<QTabBar*>("PropertiesTabControl");
    ASSERT_TRUE(pages != nullptr && tree != nullptr && propertyTabs != nullptr);
    const auto shot = [&](const QString& name) {
      QTest::qWait(100);
      QApplication::processEvents();
      window->grab().save(QString("%1/a%2-%3.png").arg(folder).arg(row + 1).arg(name));
    };
    const auto click = [](QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); };
    const auto tab = [&](QTabBar* bar, int i) { click(bar, bar->tabRect(i).center()); };
    const auto node = [&](QTreeWidgetItem* item) {
      tree->scrollToItem(item);
      click(tree->viewport(), tree->visualItemRect(item).center());
    };
    // The experiment selected: each graph page, the parameter page in both modes.
    for (int page = 0; page < pages->count(); ++page) {
      tab(pages->tabBar(), page);
      shot(QString("page%1").arg(page));
    }
    tab(pages->tabBar(), 0);
    click(window->findChild<QToolButton*>("SettingsManagementModeButton"), QPoint(5, 5));
    shot("page0-settings");
    click(window->findChild<QToolButton*>("GrouppingModeButton"), QPoint(5, 5));
    // The first data set and its model selected, with both property tabs.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* dataSet = root->child(root->childCount() > 1 ? 1 : 0);
    node(dataSet);
    for (int page = 1; page < pages->count(); ++page) {
      tab(pages->tabBar(), page);
      shot(QString("dataset-page%1").arg(page));
    }
    for (int i = 0; i < dataSet->childCount(); ++i)
      if (dataSet->child(i)->data(0, Qt::UserRole).toInt() == 5 /* a model's picture */) {
        node(dataSet->child(i));
        tab(propertyTabs, 1);
        shot("model-parameters");
        tab(propertyTabs, 0);
        shot("model-properties");
        break;
      }
  }
}

}  // namespace
