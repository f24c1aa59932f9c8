// The export data file's layouts, compared with golden files in
// tests/fixtures/exportdata (NV_UPDATE_GOLDEN=1 rewrites them from the output).
#include "corvina/exportdatafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/anisotropy.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "engine/simdatasrc.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/datasource.h"
#include "framework/fqcriterion.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TFluorDataSet;

// A text criterion whose lines the test writes.
class TextCriterion : public nv::TBaseFQCriterion {
 public:
  explicit TextCriterion(std::string type) : type_(std::move(type)) {}
  ~TextCriterion() override { FreeResultStores(); }
  std::string GetType() override { return type_; }
  void Calculate(TFluorDataSet*) override {}
  void SaveDataSetResults(TFluorDataSet*, nv::TDBInfoNode*) override {}
  void LoadDataSetResults(TFluorDataSet*, nv::TDBInfoNode*) override {}
  bool IsGraphic() override { return false; }
  nv::TFQResultStore* CreateResultStore() override { return new nv::TTextResultStore(); }
  void FreeResultStore(nv::TFQResultStore* store) override { delete store; }
  std::vector<std::string>* Lines(TFluorDataSet* d) {
    return static_cast<nv::TTextResultStore*>(ResultOfDataSet(d))->Lines;
  }

 private:
  std::string type_;
};

// A graphic criterion whose series the test writes.
class GraphicCriterion : public nv::TGraphicFQCriterion {
 public:
  std::string GetType() override { return "Residual plot"; }
  void Calculate(TFluorDataSet*) override {}
  void AddSeries(TFluorDataSet* d, int kind, const std::string& title, std::vector<nv::TFQPoint> points) {
    auto* s = new nv::TFQSeries;
    s->Title = title;
    s->Points = std::move(points);
    GraphicResultOfDataSet(d)->Series[kind].Add(s);
  }
};

class StandInPlugins {
 public:
  StandInPlugins()
      : previous_(nv::ProgramLoader()),
        loader_((nvtest::BuildDir() / "testfixtures" / "engine").string() + "/", nullptr) {
    nv::InstallSimulatedSourceHooks();
    nv::SetProgramLoader(&loader_);
  }
  ~StandInPlugins() { nv::SetProgramLoader(previous_); }
  StandInPlugins(const StandInPlugins&) = delete;
  StandInPlugins& operator=(const StandInPlugins&) = delete;

 private:
  nv::TDllLoader* previous_;
  nv::TDllLoader loader_;
};

std::filesystem::path Golden(const std::string& name) {
  return nvtest::SourceDir() / "corvina" / "tests" / "fixtures" / "exportdata" / name;
}

// The experiment is filled by hand (no fit), so every number in the files is
// known: curves, parameters, criterion values and fit-quality results.
class ExportDataFileTest : public ::testing::Test {
 protected:
  static constexpr int kPoints = 6;

  void TearDown() override {
    // The test's fit-quality criteria are not the loader's to free.
    while (!e.FQCriteria.IsEmpty()) delete e.FQCriteria.Extract(0);
  }

  // Six points of 0.5 ns, analysed from point 1 to 4; data set number n gets
  // curves of its own.
  TFluorDataSet* AddSet(const std::string& name, bool polarized, bool convolution, bool background,
                        const char* angle = nullptr) {
    auto* d = new TFluorDataSet;
    d->Name = name;
    d->SetDataType(1);
    d->SetPolarization(polarized);
    d->SetConvolution(convolution);
    d->SetBackground(background);
    d->SetPointsCount(kPoints);
    d->SetEndAnalysisChannel(kPoints - 1);
    d->SetPointTimeStep(0.5);
    d->ExternalParameters.push_back("OrderNumber=" + std::to_string(e.DataSetsCount()));
    if (angle) d->ExternalParameters.push_back(std::string("Polarization angle=") + angle);
    d->SetStartAnalysisChannel(1);
    d->SetAnalysisPointsCount(kPoints - 2);
    e.AddDataSet(d);
    d->ReloadData();
    const double n = e.DataSetsCount();
    for (int i = 0; i < kPoints; ++i) {
      const double decay = 1000.0 * std::pow(0.5 + 0.1 * n, i);
      d->CompoundTotal[i] = n * decay;
      if (convolution) d->InstrumentalTotal[i] = i == 1 ? 50 : 5;
      if (background) d->BackgroundMain[i] = 2 + 0.25 * i;
      if (!polarized) continue;
      d->CompoundMain[i] = 0.6 * n * decay;
      d->CompoundAdd[i] = 0.4 * n * decay;
      d->CompoundAnisotropy[i] = 0.3 - 0.05 * i;
      if (convolution) d->InstrumentalMain[i] = d->InstrumentalAdd[i] = i == 1 ? 25 : 2.5;
      if (background) d->BackgroundAdd[i] = 1 + 0.125 * i;
    }
    return d;
  }

  // A model of the stand-in type with known parameters and curves over the
  // analysis range.
  nv::TTheoreticalModel* Fit(TFluorDataSet* d, const std::string& model, const std::string& type) {
    nv::TTheoreticalModel* m = e.AddModel(model, type);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    m->SetAnisotropyAnalysis(e.AnalysisType > 1);
    m->AddDataSet(d);
    m->FluorParameterWithName("A")->SetValue(d->CompoundTotal[1]);
    m->FluorParameterWithName("tau")->SetValue(1.0 / 3.0);
    m->FluorParameterWithName("tau")->SetFixed(true);
    m->FluorParameterWithName("A")->LeftDeviation = 0.01;
    m->FluorParameterWithName("A")->RightDeviation = 0.02;
    for (int k = 0; k < d->AnalysisPointsCount; ++k) {
      d->TheoryTotal[k] = d->CompoundTotal[1 + k] + 1;
      d->ResidualsTotal[k] = -0.5 + 0.25 * k;
      d->CorrelationTotal[k] = 1.0 / (k + 1);
      if (!d->Polarization) continue;
      d->TheoryParallel[k] = d->CompoundMain[1 + k] + 2;
      d->TheoryPerpendicular[k] = d->CompoundAdd[1 + k] + 3;
      d->TheoryAnisotropy[k] = d->CompoundAnisotropy[1 + k] + 0.01;
      d->ResidualsParallel[k] = d->ResidualsAnisotropy[k] = 0.125 * k;
      d->CorrelationParallel[k] = d->CorrelationAnisotropy[k] = 0.5;
    }
    return m;
  }

  // After the set-up: the sources are current, the models of `fitted` are
  // calculated and have criterion values, every other model is not.
  void Settle(const std::vector<TFluorDataSet*>& fitted) {
    for (int i = 0; i < e.DataSetsCount(); ++i) e.GetDataSet(i)->Source->Modified = false;
    for (int i = 0; i < e.Models.Count(); ++i) e.GetModel(i)->Modified = true;
    for (TFluorDataSet* d : fitted) {
      d->Model->Modified = false;
      e.Criterion->ValueLines.Add(d, new std::vector<std::string>(TargetLines()));
    }
  }

  std::vector<std::string> TargetLines() const {
    if (e.AnalysisType == 2)
      return {"Quadra total=1.5", "Quadra parallel=1.25", "Quadra perpendicular=1.75", "Ignored=0"};
    return {"Quadra=0.975"};
  }

  template <typename T>
  T* AddCriterion(T* fq) {
    e.FQCriteria.Add(fq);
    for (int i = 0; i < e.DataSetsCount(); ++i) fq->AddDataSet(e.GetDataSet(i));
    return fq;
  }

  // The file under "." and under ",": the same text, every line ending with
  // CR LF; given back with plain line ends.
  std::string Write(const nv::TExportDataOptions& options) {
    std::string texts[2];
    const char old = nv::FormatSettings.DecimalSeparator;
    for (int i = 0; i < 2; ++i) {
      nv::FormatSettings.DecimalSeparator = i == 0 ? '.' : ',';
      nv::TExportDataFile(&e, options, [&](const std::string& s) { texts[i] += s; }).WriteAll();
    }
    nv::FormatSettings.DecimalSeparator = old;
    EXPECT_EQ(texts[0], texts[1]) << "the separator changed the file";
    std::string plain;
    for (std::size_t i = 0; i < texts[1].size(); ++i) {
      const char c = texts[1][i];
      if (c == '\r' && i + 1 < texts[1].size() && texts[1][i + 1] == '\n') {
        plain += '\n';
        ++i;
        continue;
      }
      EXPECT_TRUE(c != '\n' && c != '\r') << "a line end without CR LF at " << i;
      plain += c;
    }
    return plain;
  }

  void ExpectGolden(const std::string& text, const std::string& name) {
    const std::filesystem::path path = Golden(name);
    if (std::getenv("NV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << "differs from " << path;
  }

  StandInPlugins rig;
  nv::TExperiment e;
};

// An anisotropy analysis with confidence intervals: groups with values, CI and
// members, the anisotropy of a 0/90 degree pair, every part of each data set
// with text criteria in their four lists and a graphic criterion.
TEST_F(ExportDataFileTest, AnisotropyExperimentGolden) {
  e.SetAnalysisType(2);
  e.SetCIAnalysis(true);
  e.SetCriterion("Quadra");
  e.Criterion->TotalValue = 1.0 / 3.0;
  e.Criterion->ParallelValue = 0.25;
  e.Criterion->PerpendicularValue = 2.5e-7;
  TFluorDataSet* v = AddSet("V 0", false, true, false, "0");
  TFluorDataSet* h = AddSet("H 90", false, true, false, "90");
  TFluorDataSet* p = AddSet("Polarised", true, true, true);
  Fit(v, "Model V", "Anisotropy");
  Fit(h, "Model H", "Anisotropy");
  Fit(p, "Model P", "Anisotropy");

  auto* tau = new nv::TParametersGroup;
  tau->Name = "Tau";
  for (int i = 0; i < 3; ++i) tau->AddParameter(e.GetModel(i)->FluorParameterWithName("tau"));
  tau->SetValue(0.125);
  tau->SetLeftMargin(0.01);
  tau->SetRightMargin(10);
  tau->SetNeedsCIAnalysis(true);
  tau->LeftDeviation = 0.1;
  tau->RightDeviation = 0.2;
  e.AddGroup(tau);
  auto* empty = new nv::TParametersGroup;
  empty->Name = "Empty";
  e.AddGroup(empty);

  auto* text = AddCriterion(new TextCriterion("Runs"));
  AddCriterion(new TextCriterion("Unchecked"));
  auto* graphic = AddCriterion(new GraphicCriterion);
  for (TFluorDataSet* d : {v, h, p}) {
    std::vector<std::string>* lists = text->Lines(d);
    lists[nv::fqTotal] = {"Runs=12", "Expected=10.5"};
    lists[nv::fqParallel] = {"Runs=7"};
    lists[nv::fqAnisotropy] = {"Runs=3"};
    graphic->AddSeries(d, nv::fqTotal, "Total residuals", {{0.5, -1}, {1, 2.25e-5}});
    graphic->AddSeries(d, nv::fqAnisotropy, "Anisotropy residuals", {{0.5, 0.125}});
  }

  Settle({v, h, p});

  nv::TExportDataOptions o;
  o.GlobalCriterion = true;
  o.GroupNames = o.GroupValues = o.GroupIncluded = true;
  o.AnisotropyPair = true;
  o.PairCandidates = nv::AnisotropyPairCandidates(&e);
  o.Pair1 = 0;
  o.Pair2 = 1;
  o.DataSets = {true, false, true};
  o.RelatedParameters = true;
  o.Criteria = {true, true, false, true};
  o.Time = o.ScatRef = o.Background = o.Experimental = o.Theoretical = o.Residuals = true;
  o.Parallel = o.Anisotropy = true;
  ExpectGolden(Write(o), "anisotropy.txt");
}

// A fluorescence analysis: groups without values, a fitted data set with one-
// and two-line text criteria, a data set without a model and one whose model
// is not calculated.
TEST_F(ExportDataFileTest, FluorescenceExperimentGolden) {
  e.SetCriterion("Quadra");
  e.Criterion->TotalValue = 0.975;
  TFluorDataSet* fitted = AddSet("Fitted", false, true, true);
  AddSet("Without model", false, false, false);
  TFluorDataSet* unfitted = AddSet("Unfitted", false, false, false);
  Fit(fitted, "Model F", "OneExp");
  Fit(unfitted, "Model U", "OneExp");
  auto* group = new nv::TParametersGroup;
  group->Name = "Tau";
  group->AddParameter(e.GetModel(0)->FluorParameterWithName("tau"));
  group->AddParameter(e.GetModel(1)->FluorParameterWithName("tau"));
  e.AddGroup(group);

  auto* single = AddCriterion(new TextCriterion("Durbin"));
  auto* twoLines = AddCriterion(new TextCriterion("Runs"));
  auto* graphic = AddCriterion(new GraphicCriterion);
  single->Lines(fitted)[nv::fqTotal] = {"Durbin-Watson=1.98"};
  single->Lines(fitted)[nv::fqParallel] = {"Not written=1"};
  twoLines->Lines(fitted)[nv::fqTotal] = {"Runs=12", "Expected=10.5"};
  graphic->AddSeries(fitted, nv::fqTotal, "Total residuals", {{0.5, -1}, {1, 1234567}});
  graphic->AddSeries(fitted, nv::fqParallel, "Not written", {{0, 0}});

  Settle({fitted});

  nv::TExportDataOptions o;
  o.GlobalCriterion = true;
  o.GroupNames = o.GroupIncluded = true;
  o.DataSets = {true, true, true};
  o.RelatedParameters = true;
  o.Criteria = {true, true, true, true};
  // "Total fluorescence" stays off: the data sets are not polarised.
  o.Time = o.ScatRef = o.Background = o.Experimental = o.Theoretical = o.Residuals = o.Autocorrelation = true;
  ExpectGolden(Write(o), "fluorescence.txt");
}

// Which data sets get the text and the graphic part: a model and a checked
// criterion of the kind.
TEST_F(ExportDataFileTest, CriterionPartsNeedAModelAndACheckedCriterionOfTheirKind) {
  e.SetCriterion("Quadra");
  TFluorDataSet* fitted = AddSet("Fitted", false, false, false);
  TFluorDataSet* bare = AddSet("Bare", false, false, false);
  Fit(fitted, "M", "OneExp");
  Settle({fitted});
  AddCriterion(new TextCriterion("Runs"));
  AddCriterion(new GraphicCriterion);
  struct Case {
    std::vector<bool> criteria;
    bool text, graphic;
  } cases[] = {
      {{}, false, false},
      {{true}, false, false},  // the target criterion only
      {{false, true}, true, false},
      {{false, false, true}, false, true},
      {{true, true, true}, true, true},
  };
  for (const Case& c : cases) {
    nv::TExportDataOptions o;
    o.Criteria = c.criteria;
    nv::TExportDataFile file(&e, o, [](const std::string&) {});
    EXPECT_EQ(file.HasTextCriterionChecked(fitted), c.text) << c.criteria.size();
    EXPECT_EQ(file.HasGraphicCriterionChecked(fitted), c.graphic) << c.criteria.size();
    EXPECT_FALSE(file.HasTextCriterionChecked(bare));
    EXPECT_FALSE(file.HasGraphicCriterionChecked(bare));
  }
}

// A data set the criterion holds no result for: the error reaches the caller.
TEST_F(ExportDataFileTest, MissingCriterionResultRaises) {
  e.SetCriterion("Quadra");
  TFluorDataSet* d = AddSet("Fitted", false, false, false);
  Fit(d, "M", "OneExp");
  Settle({d});
  auto* text = new TextCriterion("Runs");
  e.FQCriteria.Add(text);  // never given the data set
  nv::TExportDataOptions o;
  o.DataSets = {true};
  o.Criteria = {false, true};
  std::string out;
  nv::TExportDataFile file(&e, o, [&](const std::string& s) { out += s; });
  EXPECT_ANY_THROW(file.WriteAll());
}

}  // namespace
