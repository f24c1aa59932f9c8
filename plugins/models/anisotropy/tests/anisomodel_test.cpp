/*
 * Checks the anisotropy model and its associations dialog against hand-computed values. The model
 * tests follow the parameters and the table through count changes, decay calculation, initial
 * guess, readiness check and storage. The dialog tests drive the real widgets, first alone with a
 * recording host that captures message boxes and help calls, then through the model's property
 * editor. Tables are written row by row, one row per fluorescence term, so {1, 0, 0, 1} ties term
 * 1 to exponential 1 and term 2 to exponential 2.
 */
#include "plugins/models/anisotropy/anisomodel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "framework/dbinfonode.h"
#include "plugins/models/anisotropy/associationsdlg.h"
#include "plugins/models/common/modelloaders.h"
#include "testsupport/testmodels.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"
#include "testsupport/tolerance.h"

// The model sources are compiled into this test: it supplies the loaders that an
// entry file supplies in a library (the constraint folder of <build>/Lib).
TModelLoaders& PluginLoaders() {
  // Built on the first call and shared by the tests of this process.
  static TModelLoaders loaders;
  return loaders;
}

using namespace nv;
using namespace nvtest;

namespace {

using Texts = std::vector<std::string>;

std::unique_ptr<TAnisotropyModel> Model() { return MakeModel<TAnisotropyModel>(); }

// The angle is cut to whole degrees, so a test that needs a fraction has to replace the stored
// text itself.
std::unique_ptr<TFluorDataSet> AngleDataSet(double angle) {
  auto d = MakeDataSet({}, 32, 0.1);
  d->ExternalParameters.push_back("Polarization angle=" + std::to_string(static_cast<int>(angle)));
  return d;
}

// The plain multi-exponential decay of the model's terms, for comparison.
double PlainDecay(TAnisotropyModel& m, TFluorDataSet* d, double t) {
  double sum = 0;
  // Sums the positive terms only, which is enough for the models compared here, as they have no
  // negative ones.
  for (int j = 0; j < m.PositiveCount; ++j) sum += m.TermValue(j, false, d, t);
  return sum;
}

}  // namespace

TEST(AnisoModel, NewModelStartsInContributions) {
  auto m = Model();
  EXPECT_EQ(m->GetType(), "Anisotropy");
  EXPECT_EQ(m->GetParametersTypeName(), "Contributions and Decay times");
  // The anisotropy parameters come first because UpdateFluorParameters adds them before it calls
  // the base class.
  EXPECT_EQ(ParameterNames(m->FluorParameters), (Texts{"r_inf", "beta1", "phi1", "N", "a1", "tau1"}));
  EXPECT_EQ(V(*m, "r_inf"), 0);
  EXPECT_EQ(V(*m, "beta1"), 0.4);
  EXPECT_EQ(m->AnisParameters, nullptr);
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(m->PropertyWithName("Associations")->GetValue(), "(Associations)");
  EXPECT_TRUE(m->PropertyWithName("AnisExponentsCount") != nullptr);
}

TEST(AnisoModel, AnisotropyCountRelaysTheTable) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  ASSERT_TRUE(m->PropertyWithName("AnisExponentsCount")->SetValue("2"));
  // A new beta starts at 0.4 divided by the new count, here 0.4 / 2.
  EXPECT_EQ(V(*m, "beta2"), 0.2);
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1, 1, 1, 1}));
  m->Table = {1, 0, 0, 1};
  m->SetAnisExponentsCount(1);
  EXPECT_EQ(P(*m, "beta2"), nullptr);
  // Only the first column of {1,0 / 0,1} survives. Growing again fills the second column with
  // ones, which gives {1,1 / 0,1} below rather than the earlier table.
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1, 0}));
  m->SetAnisExponentsCount(2);
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1, 1, 0, 1}));
}

// Compares the sum of merged exponentials with the direct product of each term and its polarizer
// factor. The values of b are 3·cos² − 1, which is −1 at 90° and 2 at 0°.
TEST(AnisoModel, DecayFollowsThePolarizerAngle) {
  struct Case {
    double angle;
    double b;
  };
  for (const Case c : {Case{90, -1}, Case{0, 2}}) {
    auto d = AngleDataSet(c.angle);
    auto m = Model();
    m->SetFluorExponentsCount(2);
    m->SetAnisExponentsCount(2);
    // The diagonal table gives each term a different exponential, so a swapped row and column
    // index would not show here, but a wrongly assigned exponential would.
    m->Table = {1, 0, 0, 1};
    P(*m, "N")->SetValue(10);
    P(*m, "a2")->SetValue(0.4);
    P(*m, "tau2")->SetValue(3);
    P(*m, "r_inf")->SetValue(0.05);
    P(*m, "beta1")->SetValue(0.3);
    P(*m, "phi1")->SetValue(0.5);
    P(*m, "beta2")->SetValue(0.1);
    P(*m, "phi2")->SetValue(2);
    m->AddDecay(d.get(), 0);
    for (int i = 0; i < 32; i += 5) {
      const double t = 0.1 * i;
      // Both terms share r_inf = 0.05; the first adds only beta1 and phi1, the second only beta2
      // and phi2.
      const double r1 = 0.05 + 0.3 * std::exp(-t / 0.5);
      const double r2 = 0.05 + 0.1 * std::exp(-t / 2);
      const double expected = (c.b * r1 + 1) * m->TermValue(0, false, d.get(), t) +
                              (c.b * r2 + 1) * m->TermValue(1, false, d.get(), t);
      EXPECT_REL_NEAR(d->TheoryTotal[i], expected, 1e-12) << c.angle << " point " << i;
    }
  }
  auto d = AngleDataSet(0);
  // At this angle cos² is 1/3 and b vanishes, so the decay must equal the plain one. The text is
  // replaced because the helper would store 0 or another whole number.
  d->ExternalParameters.back() = "Polarization angle=54.7356103172";
  auto m = Model();
  m->AddDecay(d.get(), 0);
  // Point 3 lies at t = 0.3 with the step of 0.1. The angle is rounded, so b is not exactly 0 and
  // the tolerance is wider than above.
  EXPECT_REL_NEAR(d->TheoryTotal[3], PlainDecay(*m, d.get(), 0.3), 1e-9);
}

TEST(AnisoModel, TotalAmplitude) {
  auto m = Model();
  m->SetParametersType(TExponentialModel::ptPairedRatio);
  m->SetFluorExponentsCount(3);
  P(*m, "p1")->SetValue(2);
  P(*m, "r21")->SetValue(0.5);
  P(*m, "p3")->SetValue(1);
  // The second term is given as a ratio to the first: 2 + 2 · 0.5 + 1 = 4. Changing the type
  // afterwards must keep the amplitudes 2, 1 and 1.
  EXPECT_EQ(m->GetTotalAmplitude(), 4);
  m->SetParametersType(TExponentialModel::ptAmplitudes);
  EXPECT_EQ(m->GetTotalAmplitude(), 2 + 1 + 1);
}

TEST(AnisoModel, ReadinessNeedsThePolarizationAngle) {
  auto d = MakeDataSet({}, 32, 0.1);
  d->Name = "Plain";
  auto m = Model();
  m->AddDataSet(d.get());
  std::string reason;
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Data set 'Plain' does not contain necessary external parameter 'Polarization angle'.");
  d->ExternalParameters.push_back("Polarization angle=90");
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;

  // An anisotropy analysis has no parameter lists to work on: it is refused, not run.
  m->SetAnisotropyAnalysis(true);
  // The request is kept in a flag of its own, so the base flag stays off even while the readiness
  // check refuses.
  EXPECT_FALSE(m->AnisotropyAnalysis);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  m->SetAnisotropyAnalysis(false);
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;
  // Detaches the data set while both objects are still alive.
  m->RemoveDataSet(d.get());
}

TEST(AnisoModel, GuessSpreadsTheCorrelationTimes) {
  // 100 points at a step of 0.1 give a span of 10, so the two phi values divide the range from 0.1
  // to 10 into three equal logarithmic parts, at about 0.464 and 2.154.
  auto d = MakeDataSet({}, 100, 0.1);
  auto m = Model();
  m->SetAnisExponentsCount(2);
  m->AddDataSet(d.get());
  m->FluorIGType = "Empirical";
  // A value other than 0 beforehand shows that the guess itself resets r_inf.
  P(*m, "r_inf")->SetValue(0.3);
  m->CalculateFluorInitialGuess();
  EXPECT_EQ(V(*m, "r_inf"), 0);
  EXPECT_EQ(V(*m, "beta1"), 0.2);
  // 10^(log 0.1 + k (log 10 − log 0.1) / 3)
  EXPECT_REL_NEAR(V(*m, "phi1"), std::pow(10.0, -1 + 2.0 / 3), 1e-12);
  EXPECT_REL_NEAR(V(*m, "phi2"), std::pow(10.0, -1 + 4.0 / 3), 1e-12);
  m->RemoveDataSet(d.get());
}

TEST(AnisoModel, SaveLoadSave) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetAnisExponentsCount(2);
  m->Table = {1, 0, 0, 1};
  TDBInfoNode first;
  m->SaveToDataBase(&first);
  EXPECT_EQ(first.Values("Associations"), "1001");
  EXPECT_EQ(first.Values("AnisExponentsCount"), "2");

  auto loaded = Model();
  loaded->LoadFromDataBase(&first);
  EXPECT_EQ(loaded->Table, (std::vector<std::uint8_t>{1, 0, 0, 1}));
  TDBInfoNode second;
  loaded->SaveToDataBase(&second);
  // Comparing the whole field lists also covers the base class fields, not just the two of this
  // model.
  EXPECT_EQ(second.Fields, first.Fields);

  // A short text is refused before it is read; the table stays.
  first.SetValue("Associations", "10");
  EXPECT_THROW(loaded->LoadFromDataBase(&first), std::runtime_error);
  EXPECT_EQ(loaded->Table, (std::vector<std::uint8_t>{1, 0, 0, 1}));
}

TEST(AnisoModel, StoredTermCountsOutsideTheirRangeAreRefused) {
  auto m = Model();
  // A new model stores its terms as contributions: positive and negative counts.
  for (const char* key : {"PosFluorExponentsCount", "NegFluorExponentsCount", "AnisExponentsCount"}) {
    // Each key is tried with a negative number, one just above ten, a huge one, and with the field
    // removed, which the empty text stands for: 3 keys times 4 cases.
    for (const char* value : {"-1", "11", "64000000", ""}) {
      SCOPED_TRACE(std::string(key) + "=" + value);
      TDBInfoNode node;
      // Saving a valid model first leaves the changed key as the sole reason for the refusal.
      m->SaveToDataBase(&node);
      if (*value != 0)
        node.SetValue(key, value);
      else
        std::erase_if(node.Fields,
                      [&](const std::string& f) { return f.starts_with(std::string(key) + "="); });
      auto loaded = Model();
      try {
        loaded->LoadFromDataBase(&node);
        ADD_FAILURE() << "loaded";
      } catch (const std::runtime_error& error) {
        // The message has to name the key, so that the refusal is known to come from the count
        // under test.
        EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
      }
    }
  }
}

// ---- the associations dialog

TEST(AssociationsDlg, LayoutOfTheGrid) {
  // Covers the three header styles: m = −1 gives plain names, m = 0 already adds "Pos", and
  // negative terms are numbered from 1 again.
  const std::uint8_t table[] = {1, 0};
  TAssociationsDlgForm plain;
  plain.Setup(2, -1, table, 1);
  ASSERT_EQ(plain.AssociationsGrid->columnCount(), 2);
  ASSERT_EQ(plain.AssociationsGrid->rowCount(), 1);
  EXPECT_EQ(plain.AssociationsGrid->horizontalHeaderItem(0)->text(), "Fluor 1");
  EXPECT_EQ(plain.AssociationsGrid->horizontalHeaderItem(1)->text(), "Fluor 2");
  EXPECT_EQ(plain.AssociationsGrid->verticalHeaderItem(0)->text(), "Anis 1");
  EXPECT_EQ(plain.Cell(1, 1)->checkState(), Qt::Checked);
  EXPECT_EQ(plain.Cell(2, 1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(plain.Cell(2, 1)->text(), "Fluor 2, Anis 1");

  const std::uint8_t one[] = {1};
  TAssociationsDlgForm contributions;
  contributions.Setup(1, 0, one, 1);
  ASSERT_EQ(contributions.AssociationsGrid->columnCount(), 1);
  EXPECT_EQ(contributions.AssociationsGrid->horizontalHeaderItem(0)->text(), "Fluor Pos 1");

  const std::uint8_t mixed[] = {1, 1, 1, 1, 1, 1};
  TAssociationsDlgForm negative;
  negative.Setup(1, 2, mixed, 2);
  // Header index 2 is grid column 3; with one positive term it is negative term 3 − 1 = 2.
  EXPECT_EQ(negative.AssociationsGrid->horizontalHeaderItem(2)->text(), "Fluor Neg 2");
  EXPECT_EQ(negative.Cell(3, 2)->text(), "Fluor Neg 2, Anis 2");
}

TEST(AssociationsDlg, TicksButtonsAndOk) {
  RecordingHost host;
  std::uint8_t table[] = {1, 0, 0, 1};
  TAssociationsDlgForm dialog;
  dialog.Setup(2, 0, table, 2);
  dialog.show();
  // The table is partly ticked, so both bulk buttons have something to do.
  EXPECT_TRUE(dialog.CheckAllBtn->isEnabled());
  EXPECT_TRUE(dialog.ClearAllBtn->isEnabled());

  QTest::mouseClick(dialog.CheckAllBtn, Qt::LeftButton);
  EXPECT_FALSE(dialog.CheckAllBtn->isEnabled());
  EXPECT_EQ(dialog.Cell(2, 1)->checkState(), Qt::Checked);

  QTest::mouseClick(dialog.ClearAllBtn, Qt::LeftButton);
  EXPECT_TRUE(dialog.CheckAllBtn->isEnabled());
  EXPECT_FALSE(dialog.ClearAllBtn->isEnabled());
  // With no tick left, Ok must report the error once and leave the dialog open.
  QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "At least one association should present");
  EXPECT_EQ(host.boxes[0].caption, "Error!");
  EXPECT_TRUE(dialog.isVisible());

  // A tick given in the grid updates the buttons as its click does.
  dialog.Cell(1, 2)->setCheckState(Qt::Checked);
  // The change came from code, not from a click, so this shows that the item signal alone
  // refreshes the button on which Ok depends.
  EXPECT_TRUE(dialog.ClearAllBtn->isEnabled());
  QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Column 1, row 2 with two exponentials is byte 2 · 0 + 1 = 1, the one entry that is set now.
  dialog.ReadTable(table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 1);
  EXPECT_EQ(table[3], 0);

  QTest::mouseClick(dialog.HelpBtn, Qt::LeftButton);
  ASSERT_EQ(host.help.size(), 1u);
  EXPECT_EQ(host.help[0], std::make_pair(std::string("Corvina.hlp"), 6700));
}

TEST(AssociationsDlg, EditorOfTheModel) {
  auto m = Model();
  m->SetFluorExponentsCount(2);
  m->SetAnisExponentsCount(2);
  m->Table = {1, 0, 0, 1};
  // Brings the model up to date, so that Modified can show afterwards whether an edit invalidated
  // it.
  m->Update();
  ASSERT_FALSE(m->Modified);

  // Cancel after a change keeps the table.
  QTimer::singleShot(0, [] {
    // The editor call blocks in the dialog's own event loop, so this code has to be queued before
    // it and runs once that loop is active. The dialog is found as the active modal widget.
    auto* dialog = qobject_cast<TAssociationsDlgForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->CheckAllBtn, Qt::LeftButton);
    dialog->reject();
  });
  EXPECT_EQ(m->PropertyWithName("Associations")->RunAdvancedEditor(), 2);
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1, 0, 0, 1}));
  EXPECT_FALSE(m->Modified);

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TAssociationsDlgForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Column 2, row 1 is byte 2 · 1 + 0 = 2, which turns {1,0,0,1} into {1,0,1,1}.
    dialog->Cell(2, 1)->setCheckState(Qt::Checked);
    dialog->resize(560, 200);
    const std::filesystem::path dir = ScreenshotDir();
    std::filesystem::create_directories(dir);
    // The picture is only written to disk; no expectation depends on it.
    dialog->grab().save(QString::fromStdString((dir / "associations_dialog.png").string()));
    QTest::mouseClick(dialog->OkBtn, Qt::LeftButton);
  });
  EXPECT_EQ(m->PropertyWithName("Associations")->RunAdvancedEditor(), 1);
  EXPECT_EQ(m->Table, (std::vector<std::uint8_t>{1, 0, 1, 1}));
  // An accepted edit changes the decay: the model is out of date.
  EXPECT_TRUE(m->Modified);
}
