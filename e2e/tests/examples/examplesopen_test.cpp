// Every stored analysis of the example data opens in the main program: picked
// in the Open dialog by a click, each window holds the parameters the analysis
// database stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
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

  nvtest::TempDir dir;
  nvtest::RecordingHost host;
  QByteArray saved_config_;
};

TEST_F(ExamplesOpenTest, EachExampleAnalysisOpensThroughTheOpenDialog) {
  nv::TMainForm form;
  nv::InstallExperimentWindowFactory(form);
  nv::TExperimDBModule& module = *form.ExperimModule();
  module.CheckAnalysisAlias = [] { return true; };
  module.ReadAnalysisAlias = [] { return nvexamples::kAnalysisAlias; };
  form.resize(1200, 800);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTRY_VERIFY(!form.FirstPaintPending());

  nv::TDatabase stored;
  stored.SetAliasName(nvexamples::kAnalysisAlias);
  stored.Open();
  const int count = stored.ExecuteScalar("SELECT count(*) FROM Analysis").toInt();
  ASSERT_GE(count, 3);
  for (int row = 0; row < count; ++row) {
    SCOPED_TRACE(row);
    const int before = static_cast<int>(form.Children().size());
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

}  // namespace
