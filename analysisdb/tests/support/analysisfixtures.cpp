/*
 * Builds experiment nodes in memory out of field lines and sub-nodes, then turns them into stored
 * analyses. The small helpers each fill one kind of node, and the three Build functions combine
 * them under the root's five sub-nodes. StartExperiment has to run first, because it creates the
 * sub-nodes that the later steps address by index. Field lines are appended in call order, so
 * moving a call moves its lines in the node. Curves and numbers come from constants and formulas,
 * so each run gives the same data.
 */
#include "analysisdb/tests/support/analysisfixtures.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysiswriter.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "syslib/numtext.h"

namespace nvtest {

using nv::TDBInfoNode;

namespace {

// Gives the shortest text that reads back as the same double, with "." as the decimal separator in
// any locale. Such a text fits in 32 characters, so the error code is not looked at. to_chars
// writes no terminating zero, hence the string is built from two pointers.
std::string Num(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A number in the short form of interval bounds.
std::string Short(double value) { return nv::DecimalSeparatorToPoint(nv::FormatNumberShort(value)); }

// A curve text: one number per channel, each followed by one blank.
template <typename F>
std::string Curve(int points, F value) {
  // For 3 points and the identity function the text is "0 1 2 ", with the last blank kept. Zero
  // points give an empty text.
  std::string text;
  for (int i = 0; i < points; ++i) text += Num(value(i)) + ' ';
  return text;
}

// Exponential decay rounded to three decimals, which keeps the texts short. With amplitude 1000
// and tau 40, channel 0 is 1000 and channel 40 is 367.879.
std::string Decay(int points, double amplitude, double tau) {
  return Curve(points, [=](int i) { return std::round(amplitude * std::exp(-i / tau) * 1000) / 1000; });
}

// Repeatable residuals between -1 and 1 in steps of 0.001, without a random generator. With seed
// 1, channel 0 gives 104729 % 2001 = 677, so (677 - 1000) / 1000 = -0.323. Another seed shifts the
// sequence, so the curves of one data set differ.
std::string Noise(int points, int seed) {
  return Curve(points, [=](int i) { return ((i * 7919 + seed * 104729) % 2001 - 1000) / 1000.0; });
}

// Channel numbers of one data set. Both start and end belong to the range, so 100 to 299 makes 200
// points, and the curves added to that data set have this length.
struct TChannels {
  int start, end, convolution, criterion;
  int Points() const { return end - start + 1; }
};

// Lines 1-24 of a data-set node, its two sub-nodes and lines 25-29.
TDBInfoNode* AddDataSet(TDBInfoNode& list, int dbId, const std::string& name, bool simulated, bool polarised,
                        const TChannels& ch) {
  // The returned node is not complete yet: the callers append the curve lines and then ModelIndex.
  TDBInfoNode* ds = list.Add();
  ds->AddField("DbId", std::to_string(dbId));
  ds->AddField("Name", name);
  ds->AddField("Type", simulated ? "1" : "0");
  ds->AddField("IsMultiexcitation", "0");
  ds->AddField("Polarization", polarised ? "1" : "0");
  ds->AddField("Convolution", "1");
  ds->AddField("Background", "0");
  ds->AddField("TotalNumberOfChannels", "4096");
  ds->AddField("TimeStep", "0.0125");
  ds->AddField("IsReference", "0");
  ds->AddField("ReferenceLifeTime", "0");
  ds->AddField("SampleGFactor", polarised ? "1.04" : "1");
  ds->AddField("ScatterGFactor", "1");
  ds->AddField("BMainFactor", "0");
  ds->AddField("BAddFactor", "0");
  ds->AddField("MainShift", "0.35");
  ds->AddField("AddShift", polarised ? "-0.2" : "0");
  ds->AddField("CompoundShift", polarised ? "1.5" : "0");
  ds->AddField("MainDarkNoise", "0");
  ds->AddField("AddDarkNoise", "0");
  ds->AddField("MainTUBackground", "12.5");
  ds->AddField("AddTUBackground", polarised ? "11.25" : "0");
  ds->AddField("MainIRFContribution", "0");
  ds->AddField("AddIRFContribution", "0");
  TDBInfoNode* source = ds->Add();
  // A simulated source stays empty here, and BuildGlobalAnalysis fills it through sub-node 0.
  if (!simulated) {
    // Six groups of observation lines; the analysis tables keep none of them.
    for (int i = 0; i < 6; ++i) source->Add();
    // The line keys are derived from dbId: data set 2 gets 20 and 22, and 21 as well if polarised.
    // Steps of ten keep the keys of different data sets apart. Group 1 stays empty for an
    // unpolarised data set.
    source->SubNode(0)->AddField(std::to_string(dbId * 10), "1 2 3 ");
    if (polarised) source->SubNode(1)->AddField(std::to_string(dbId * 10 + 1), "1 2 3 ");
    source->SubNode(2)->AddField(std::to_string(dbId * 10 + 2), "5 9 5 ");
  }
  // Has to be added after the source, which callers expect as sub-node 0.
  TDBInfoNode* external = ds->Add();
  external->AddField("Temperature", "293.15");
  ds->AddField("Binning", "1");
  ds->AddField("StartChannelForAnalysis", std::to_string(ch.start));
  ds->AddField("EndChannelForAnalysis", std::to_string(ch.end));
  ds->AddField("ConvolutionStartChannel", std::to_string(ch.convolution));
  ds->AddField("CriterionStartChannel", std::to_string(ch.criterion));
  return ds;
}

// Uses the same channels as the data set, so that each curve has one value per analysed channel.
void AddTotalCurves(TDBInfoNode& ds, const TChannels& ch, double tau, int seed) {
  ds.AddField("ThTotal", Decay(ch.Points(), 1000, tau));
  ds.AddField("RTotal", Noise(ch.Points(), seed));
  ds.AddField("CTotal", Curve(ch.Points(), [](int i) { return i == 0 ? 0.98 : 0.0; }));
}

// A parameter node: its own lines, then the experiment's index lines.
void AddParameter(TDBInfoNode& list, const std::string& name, const char* analysisType, double value,
                  bool fixed, double left, double right, const std::string& globalIndex,
                  const std::string& groupIndex) {
  // The indexes are passed as text because they may be empty, as they are for the parameters
  // inside a simulated source.
  TDBInfoNode* p = list.Add();
  p->AddField("Modified", "False");
  p->AddField("Name", name);
  p->AddField("AnalysisType", analysisType);
  p->AddField("Value", Num(value));
  p->AddField("Fixed", fixed ? "1" : "0");
  p->AddField("LeftMargin", Num(left));
  p->AddField("RightMargin", Num(right));
  // Interval bounds are stored in short form.
  p->AddField("LeftDeviation", fixed ? "-" : Short(value * 0.97));
  // A free value of 2.83 gets bounds of 2.7451 and 2.9149, 3 percent to either side, before they
  // are shortened. A fixed one has "-" for both and asks for no interval analysis.
  p->AddField("RightDeviation", fixed ? "-" : Short(value * 1.03));
  p->AddField("NeedsCIAnalysis", fixed ? "0" : "1");
  p->AddField("GlobalIndex", globalIndex);
  p->AddField("GroupIndex", groupIndex);
}

// A group is written like a free parameter without a GroupIndex line. Its position is the number
// that linked parameters give as their GroupIndex, so it has to follow the order in which groups
// are added.
void AddGroup(TDBInfoNode& list, const std::string& name, double value, int position) {
  TDBInfoNode* g = list.Add();
  g->AddField("Modified", "False");
  g->AddField("Name", name);
  g->AddField("AnalysisType", "Fluorescence");
  g->AddField("Value", Num(value));
  g->AddField("Fixed", "0");
  g->AddField("LeftMargin", "0.01");
  g->AddField("RightMargin", "100");
  g->AddField("LeftDeviation", "-");
  g->AddField("RightDeviation", "-");
  g->AddField("NeedsCIAnalysis", "0");
  g->AddField("GlobalIndex", std::to_string(position));
}

// Unlike in the other nodes, the Modified line goes into a sub-node of its own. The name may be
// empty.
void AddConstraint(TDBInfoNode& list, const char* type, const char* analysisType, const std::string& name,
                   const std::string& expression) {
  TDBInfoNode* c = list.Add();
  c->Add()->AddField("Modified", "False");
  c->AddField("Type", type);
  c->AddField("AnalysisType", analysisType);
  c->AddField("Name", name);
  c->AddField("Expression", expression);
}

// A model node: base lines, sub-nodes for sub-models, parameters and constraints.
TDBInfoNode* AddModel(TDBInfoNode& list, int components) {
  // The three sub-nodes are addressed by position: 0 sub-models, 1 parameters, 2 constraints. Name
  // and Type are left to NameModel.
  TDBInfoNode* m = list.Add();
  m->AddField("Modified", "False");
  m->AddField("CIAnalysis", "True");
  m->AddField("Fluor IG type", "Auto");
  m->AddField("Components", std::to_string(components));
  m->Add();
  m->Add();
  m->Add();
  return m;
}

// Separate from AddModel so that a caller can put further lines before the name, as the anisotropy
// model does with "Anis IG type".
void NameModel(TDBInfoNode& model, const std::string& name, const std::string& type) {
  model.AddField("Name", name);
  model.AddField("Type", type);
}

// The experiment's lines and its five sub-nodes; sub-node 0 holds the chi-square criterion.
void StartExperiment(TDBInfoNode& root, const QString& alias, const char* name, const char* analysisType) {
  root.AddField("Modified", "False");
  root.AddField("HlyAlias", alias.toStdString());
  root.AddField("Name", name);
  root.AddField("CIAnalysis", "True");
  root.AddField("AnalysisType", analysisType);
  root.AddField("Class", "Experiment");
  // All five are made at once, so the later indexes hold even where one stays empty, such as the
  // groups (3) of an analysis without linked parameters.
  for (int i = 0; i < 5; ++i) root.Add();
  TDBInfoNode* criterion = root.SubNode(0)->Add();
  criterion->AddField("Modified", "False");
  criterion->AddField("Class", "Criterion");
  criterion->AddField("CIProbability", "0.67");
  criterion->AddField("Quadra", "1.042");
  criterion->AddField("QuadraParallel", "0");
  criterion->AddField("QuadraPerpendicular", "0");
  criterion->AddField("Type", "Quadra");
}

// Results: child 0 the target criterion, then a text and a graphic fit-quality
// criterion; one child per data set in each, with four component sub-nodes.
void AddResults(TDBInfoNode& root, int dataSets, bool polarised) {
  // dataSets has to equal the number of data sets added under sub-node 1, since results are
  // matched to them by position.
  TDBInfoNode* results = root.SubNode(4);
  // This pointer is used again after more children have been added to results, so it must stay
  // valid when siblings are added.
  TDBInfoNode* target = results->Add();
  target->AddField("Type", "Quadra");
  target->AddField("DataType", "Text");
  TDBInfoNode* durbin = results->Add();
  durbin->AddField("Type", "Durbin-Watson");
  durbin->AddField("DataType", "Text");
  TDBInfoNode* autocorrelation = results->Add();
  autocorrelation->AddField("Type", "Autocorrelation");
  autocorrelation->AddField("DataType", "Graphic");
  for (int k = 0; k < dataSets; ++k) {
    TDBInfoNode* t = target->Add();
    TDBInfoNode* d = durbin->Add();
    TDBInfoNode* a = autocorrelation->Add();
    // All four components exist even when unpolarised, so that a component keeps its index. Only
    // the total (0) is then filled.
    for (int i = 0; i < 4; ++i) {
      t->Add();
      d->Add();
      a->Add();
    }
    // The values move with k, so results of different data sets can be told apart: the third has
    // about 1.03 here and 1.91 for Durbin-Watson.
    t->SubNode(0)->AddField("Quadra", Num(1.01 + 0.01 * k));
    d->SubNode(0)->AddField("DW", Num(1.95 - 0.02 * k));
    // A graphic result line is a curve text, not a Key=Value line.
    a->SubNode(0)->Fields.push_back("Total;255;0 0.98 1 0.01 2 -0.02 ");
    // Durbin-Watson has a value for the total only, and component 3 stays empty in all three
    // criteria.
    if (polarised) {
      t->SubNode(1)->AddField("QuadraParallel", Num(1.02));
      t->SubNode(2)->AddField("QuadraPerpendicular", Num(0.99));
      a->SubNode(1)->Fields.push_back("Parallel;65280;0 0.97 1 0.02 ");
      a->SubNode(2)->Fields.push_back("Perpendicular;16711680;0 0.96 1 -0.01 ");
    }
  }
}

}  // namespace

void BuildFluorescenceAnalysis(TDBInfoNode& root, const QString& alias, int dataSetId) {
  StartExperiment(root, alias, "Fluorescence of tryptophan", "Fluorescence");
  const TChannels ch{100, 299, 90, 110};
  TDBInfoNode* ds = AddDataSet(*root.SubNode(1), dataSetId, "Trp 295 nm", false, false, ch);
  AddTotalCurves(*ds, ch, 40, 1);
  ds->AddField("ModelIndex", "0");

  TDBInfoNode* model = AddModel(*root.SubNode(2), 2);
  TDBInfoNode& params = *model->SubNode(1);
  // The amplitudes 0.62 and 0.38 add up to 1, as the constraint below demands. The free parameters
  // are numbered 0 to 3 in the order added.
  AddParameter(params, "A1", "Fluorescence", 0.62, false, 0, 1, "0", "");
  AddParameter(params, "T1", "Fluorescence", 2.83, false, 0.01, 100, "1", "");
  AddParameter(params, "A2", "Fluorescence", 0.38, false, 0, 1, "2", "");
  AddParameter(params, "T2", "Fluorescence", 0.41, false, 0.01, 100, "3", "");
  // Fixed, so it takes -1 instead of a number. Its value repeats the data set's MainShift.
  AddParameter(params, "Shift", "Fluorescence", 0.35, true, -10, 10, "-1", "");
  AddConstraint(*model->SubNode(2), "Sum", "Fluorescence", "", "A1+A2=1");
  NameModel(*model, "Model 1", "Exponential");

  AddResults(root, 1, false);
}

void BuildGlobalAnalysis(TDBInfoNode& root, const QString& alias, int firstDataSetId) {
  StartExperiment(root, alias, "Global quenching series", "Fluorescence");
  // All three data sets share these 180 channels.
  const TChannels ch{80, 259, 70, 80};
  TDBInfoNode* first = AddDataSet(*root.SubNode(1), firstDataSetId, "NATA 0 mM KI", false, false, ch);
  AddTotalCurves(*first, ch, 30, 2);
  first->AddField("ModelIndex", "0");
  TDBInfoNode* second = AddDataSet(*root.SubNode(1), firstDataSetId + 1, "NATA 50 mM KI", false, false, ch);
  AddTotalCurves(*second, ch, 20, 3);
  second->AddField("ModelIndex", "1");

  // The simulated data set: a model part and a measured scatter part.
  TDBInfoNode* simulated = AddDataSet(*root.SubNode(1), 0, "Simulated decay", true, false, ch);
  TDBInfoNode* source = simulated->SubNode(0);
  source->AddField("HMain", Decay(ch.Points(), 800, 25));
  // The source has five part slots, and unused ones carry nothing but their Type line.
  const char* parts[] = {"Exponential", "Measured", "None", "None", "None"};
  for (const char* type : parts) {
    TDBInfoNode* part = source->Add();
    if (std::string(type) == "Exponential") {
      part->AddField("Modified", "False");
      part->AddField("CIAnalysis", "False");
      part->AddField("Components", "1");
      part->Add();
      // The second of three sub-nodes, in the same positions as in AddModel. The order of the Add
      // calls decides the index.
      TDBInfoNode* partParams = part->Add();
      part->Add();
      AddParameter(*partParams, "A1", "Fluorescence", 1, true, 0, 1, "", "");
      AddParameter(*partParams, "T1", "Fluorescence", 2.5, true, 0.01, 100, "", "");
    } else if (std::string(type) == "Measured") {
      part->AddField("Modified", "False");
      // Names the third observation group of the first data set: with firstDataSetId 2 it is 22,
      // as AddDataSet forms it. Both formulas have to change together.
      part->AddField("MainID", std::to_string(firstDataSetId * 10 + 2));
      part->AddField("AddID", "");
    }
    part->AddField("Type", type);
  }
  AddTotalCurves(*simulated, ch, 25, 4);
  simulated->AddField("ModelIndex", "0");

  // Two groups: the long and the short lifetime of both models.
  AddGroup(*root.SubNode(3), "Tau long", 3.1, 0);
  // The group values 3.1 and 0.52 are repeated by T1 and T2 in both models, so the linked values
  // agree.
  AddGroup(*root.SubNode(3), "Tau short", 0.52, 1);

  TDBInfoNode* m1 = AddModel(*root.SubNode(2), 2);
  // Unlinked parameters are numbered across both models: 0 and 1 here, 2 and 3 for the amplitudes
  // of the second model, 4 for Width. A linked one gives 0 or 1 for its model instead, and its
  // group in the last argument.
  AddParameter(*m1->SubNode(1), "A1", "Fluorescence", 0.7, false, 0, 1, "0", "");
  AddParameter(*m1->SubNode(1), "T1", "Fluorescence", 3.1, false, 0.01, 100, "0", "0");
  AddParameter(*m1->SubNode(1), "A2", "Fluorescence", 0.3, false, 0, 1, "1", "");
  AddParameter(*m1->SubNode(1), "T2", "Fluorescence", 0.52, false, 0.01, 100, "0", "1");
  NameModel(*m1, "Model 1", "Exponential");

  TDBInfoNode* m2 = AddModel(*root.SubNode(2), 2);
  // Sub-model slot 0 holds a Gaussian distribution, slot 1 is empty.
  TDBInfoNode* sub = m2->SubNode(0)->Add();
  sub->AddField("Modified", "False");
  sub->AddField("CIAnalysis", "False");
  sub->Add();
  AddParameter(*sub->Add(), "Width", "Fluorescence", 0.15, false, 0, 2, "4", "");
  sub->Add();
  sub->AddField("Type", "Gaussian");
  TDBInfoNode* empty = m2->SubNode(0)->Add();
  empty->AddField("Type", "(None)");
  // An empty slot has two bare sub-nodes, where the filled one has three.
  empty->Add();
  empty->Add();
  AddParameter(*m2->SubNode(1), "A1", "Fluorescence", 0.55, false, 0, 1, "2", "");
  AddParameter(*m2->SubNode(1), "T1", "Fluorescence", 3.1, false, 0.01, 100, "1", "0");
  AddParameter(*m2->SubNode(1), "A2", "Fluorescence", 0.45, false, 0, 1, "3", "");
  AddParameter(*m2->SubNode(1), "T2", "Fluorescence", 0.52, false, 0.01, 100, "1", "1");
  NameModel(*m2, "Model 2", "Distributed exponential");

  AddResults(root, 3, false);
}

void BuildAnisotropyAnalysis(TDBInfoNode& root, const QString& alias, int dataSetId) {
  StartExperiment(root, alias, "Anisotropy of DPH in vesicles", "Anisotropy");
  const TChannels ch{120, 369, 110, 125};
  TDBInfoNode* ds = AddDataSet(*root.SubNode(1), dataSetId, "DPH DPPC 45 C", false, true, ch);
  AddTotalCurves(*ds, ch, 50, 5);
  // Each curve is made by its own formula, with time constants 45 and 55 here and 50 for the
  // total, so the total and anisotropy texts are not combinations of these two.
  ds->AddField("ThParallel", Decay(ch.Points(), 700, 45));
  ds->AddField("RParallel", Noise(ch.Points(), 6));
  ds->AddField("CParallel", Curve(ch.Points(), [](int) { return 0.0; }));
  ds->AddField("ThPerpendicular", Decay(ch.Points(), 300, 55));
  ds->AddField("RPerpendicular", Noise(ch.Points(), 7));
  ds->AddField("CPerpendicular", Curve(ch.Points(), [](int) { return 0.0; }));
  ds->AddField("ThAnisotropy", Curve(ch.Points(), [](int i) { return 0.3 * std::exp(-i / 80.0); }));
  ds->AddField("RAnisotropy", Noise(ch.Points(), 8));
  ds->AddField("CAnisotropy", Curve(ch.Points(), [](int) { return 0.0; }));
  ds->AddField("ModelIndex", "0");

  TDBInfoNode* model = AddModel(*root.SubNode(2), 1);
  model->AddField("Anis IG type", "Auto");
  AddParameter(*model->SubNode(1), "A1", "Fluorescence", 1, true, 0, 1, "-1", "");
  AddParameter(*model->SubNode(1), "T1", "Fluorescence", 7.9, false, 0.01, 100, "0", "");
  AddParameter(*model->SubNode(1), "B1", "Anisotropy", 0.28, false, -0.2, 0.4, "1", "");
  AddParameter(*model->SubNode(1), "Phi1", "Anisotropy", 1.7, false, 0.01, 100, "2", "");
  // The values above meet both constraints: 7.9 is below 20 and 0.28 is at most 0.4. One
  // constraint has a name and the other none.
  AddConstraint(*model->SubNode(2), "Range", "Fluorescence", "Lifetime range", "T1<20");
  AddConstraint(*model->SubNode(2), "Sum", "Anisotropy", "", "B1<=0.4");
  NameModel(*model, "Model 1", "Exponential anisotropy");

  AddResults(root, 1, true);
}

// The node holds neither date nor description, so they are set after the conversion. The date is
// stored as text such as 2006-01-31.
nv::TStoredAnalysis StoredFixture(const TDBInfoNode& node, const QDate& date, const QString& description) {
  nv::TStoredAnalysis stored = nv::StoredAnalysisFromNode(node);
  stored.date = date.toString(Qt::ISODate).toStdString();
  stored.description = description.toStdString();
  return stored;
}

// The default ids of the three fixtures are 1, 2 and 3, and 4, so their data sets do not collide.
// Each node is built once and converted again for each analysis. A count of 0 leaves a database
// without analyses.
void MakeFixtureAnalysisDatabase(const QString& directory, int count, const QString& alias) {
  nv::CreateAnalysisDatabase(directory);
  TDBInfoNode fixtures[3];
  BuildFluorescenceAnalysis(fixtures[0], alias);
  BuildGlobalAnalysis(fixtures[1], alias);
  BuildAnisotropyAnalysis(fixtures[2], alias);

  nv::TDatabase database;
  database.SetDirectory(directory);
  database.Open();
  {
    // The inner block ends the transaction first and then the writer, both before the database is
    // closed.
    nv::TStoredAnalysisWriter writer(database);
    nv::TTransaction transaction(database);
    for (int i = 0; i < count; ++i) {
      // The fixtures repeat every three analyses and the date advances by a day: i = 4 gives the
      // global analysis on 2006-01-05, named "Analysis 5" in place of the experiment's name.
      nv::TStoredAnalysis stored = StoredFixture(fixtures[i % 3], QDate(2006, 1, 1).addDays(i));
      stored.name = "Analysis " + std::to_string(i + 1);
      writer.Write(stored);
    }
    // Reached only when every write succeeded, so a failure part way commits nothing.
    transaction.Commit();
  }
  database.Close();
}

}  // namespace nvtest
