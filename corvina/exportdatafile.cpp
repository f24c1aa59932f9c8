/*
 * Turns the chosen results of an experiment into tab-separated text and hands it piece by piece to
 * a sink, so it knows nothing of files or controls. WriteAll sets the order: global criterion,
 * parameter groups, anisotropy pair, then each checked data set through WriteDataSet. The options
 * decide which parts are wanted, while the data decide which of those can be written. Criterion
 * item 0 is the target criterion and item i, from 1 on, is fit quality criterion i - 1; all the
 * criterion methods share this numbering. The experiment must not be null.
 */
#include "corvina/exportdatafile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "engine/anisotropy.h"
#include "engine/experim.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/datasource.h"
#include "framework/fqcriterion.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// The line end is spelt out so that the text is the same on every platform.
constexpr const char* kEnd = "\r\n";
constexpr const char* kIndent = "  ";
// Indexed with the same k as the Lines and Series of the result stores, so the order here must
// match theirs. There is no space after the colon, and single values follow it directly.
constexpr const char* kCurveLabels[kFQCurveKinds] = {"Total:", "Parallel:", "Perpendicular:", "Anisotropy:"};

// Group, parameter and criterion values: 15 significant digits, '.'.
std::string Value(double x) { return FloatToStrWithPoint(x); }

// A confidence-interval bound as the file writes it: the number with a point,
// "-" when none is known.
std::string Bound(const std::optional<double>& bound) { return bound ? Value(*bound) : "-"; }

// Curves, times and series points: "%.6g" with '.', independent of the C locale.
std::string Six(double x) {
  // Six significant digits with the shorter of fixed and exponent style: 0.1234567 gives 0.123457
  // and 1234567 gives 1.23457e+06. Such text is far shorter than 64 characters. to_chars adds no
  // terminating zero, so the string is built from the end pointer.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

const char* Bool(bool b) { return b ? "true" : "false"; }

// "Name=Value" as "Name: Value"; a line without "=" stays as it is.
std::string NameValue(const std::string& line) {
  // Only the first "=" splits the line, so "a=b=c" becomes "a: b=c".
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq) + ": " + line.substr(eq + 1);
}

// The value of a "Name=Value" line; the whole line when it has no "=".
std::string ValueOf(const std::string& line) {
  // Cuts at the first "=" as well: "a=b=c" gives "b=c".
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(eq + 1);
}

// Without a source, or with a Modified one, WriteCurves leaves out the experimental columns of
// this data set.
bool SourceCurrent(const TFluorDataSet* set) { return set->Source != nullptr && !set->Source->Modified; }

// Guards the theory, residuals and autocorrelation columns in the same way, since those arrays
// come from the model.
bool ModelCurrent(const TFluorDataSet* set) { return set->Model != nullptr && !set->Model->Modified; }

}  // namespace

TExportDataFile::TExportDataFile(TExperiment* experiment, const TExportDataOptions& options, TSink put)
    : experiment_(experiment), options_(options), put_(std::move(put)) {}

// Chooses between one value and separate component values in the criterion sections. WriteCurves
// does not use it: there each data set's own Polarization decides.
bool TExportDataFile::Anisotropic() const { return experiment_->AnalysisType == 2; }

// An item outside the list counts as unchecked, so criteria added to the experiment after the
// options were taken are skipped and not read past the end.
bool TExportDataFile::CriterionChecked(int item) const {
  return item >= 0 && item < static_cast<int>(options_.Criteria.size()) &&
         options_.Criteria[static_cast<std::size_t>(item)];
}

// Group values and included parameters are passed on only together with the names, as they are
// columns of the same table. Progress is 1 after the leading sections and then rises for every
// data-set entry, written or not: three entries report 1, 2, 3, 4.
void TExportDataFile::WriteAll(const std::function<void(int)>& progress) {
  if (options_.GlobalCriterion) WriteGlobalCriterion(true, Anisotropic());
  if (options_.GroupNames) WriteParameterGroups(true, options_.GroupValues, options_.GroupIncluded);
  if (options_.AnisotropyPair) WriteAnisotropyPair();
  int done = 1;
  if (progress) progress(done);
  // With nothing checked, the "Data Sets:" heading is left out and progress stays at 1.
  if (std::find(options_.DataSets.begin(), options_.DataSets.end(), true) == options_.DataSets.end()) return;
  put_(std::string("Data Sets:") + kEnd + kEnd);
  for (std::size_t i = 0; i < options_.DataSets.size(); ++i) {
    // The options may list more data sets than the experiment now holds; the surplus entries are
    // passed over but still counted as progress.
    if (options_.DataSets[i] && static_cast<int>(i) < experiment_->DataSetsCount())
      WriteDataSet(experiment_->GetDataSet(static_cast<int>(i)));
    if (progress) progress(++done);
  }
}

// Without a criterion nothing is written, not even the closing blank line. Otherwise the type
// starts a line that is finished either by "value:" and the total, or by "values:" and three
// indented lines.
void TExportDataFile::WriteGlobalCriterion(bool /*values*/, bool anisotropy) {
  TBaseCriterion* c = experiment_->Criterion;
  if (!c) return;
  put_(c->GetType() + " criterion ");
  if (!anisotropy) {
    put_("value: " + Value(c->TotalValue) + kEnd);
  } else {
    put_(std::string("values:") + kEnd);
    put_(kIndent + std::string("Total: ") + Value(c->TotalValue) + kEnd);
    put_(kIndent + std::string("Perpendicular: ") + Value(c->PerpendicularValue) + kEnd);
    put_(kIndent + std::string("Parallel: ") + Value(c->ParallelValue) + kEnd);
  }
  put_(kEnd);
}

// Searches the models in order and takes the first that contains the parameter, giving for example
// "M1(T)" for a model named M1 of type T. A parameter in no model yields an empty text and so an
// empty cell.
std::string TExportDataFile::ModelCaptionOfParameter(TParameterBase* parameter) const {
  for (int i = 0; i < experiment_->Models.Count(); ++i) {
    TTheoreticalModel* m = experiment_->GetModel(i);
    if (m->ContainsParameter(parameter)) return m->Name + "(" + m->GetType() + ")";
  }
  return {};
}

void TExportDataFile::WriteParameterGroups(bool /*names*/, bool values, bool included) {
  // The confidence-interval columns extend the value columns, so they need both the option and an
  // experiment that has the analysis switched on. The heading and every row test the same flags,
  // which keeps them aligned.
  const bool ci = values && experiment_->CIAnalysis;
  put_(std::string("Parameters groups:") + kEnd + kEnd);
  std::string heading = "Name:";
  if (values) heading += "\tValue:\tMinimum:\tMaximum:\tFixed:";
  if (ci) heading += "\tCI Analysis:\tCI Left:\tCI Right:";
  if (included) heading += "\tInclude parameter:\tModel:";
  put_(heading + kEnd);
  // Later members stand under "Include parameter:".
  const std::string lead(1 + (values ? 4 : 0) + (ci ? 3 : 0), '\t');
  for (int g = 0; g < experiment_->ParametersGroups.Count(); ++g) {
    TParametersGroup* group = experiment_->GetGroup(g);
    std::string line = group->Name;
    if (values)
      line += "\t" + Value(group->Value) + "\t" + Value(group->LeftMargin) + "\t" +
              Value(group->RightMargin) + "\t" + Bool(group->Fixed);
    if (ci)
      line += "\t" + std::string(Bool(group->NeedsCIAnalysis)) + "\t" + Bound(group->LeftDeviation) + "\t" +
              Bound(group->RightDeviation);
    if (included) {
      if (group->Members.Count() == 0) {
        // A group without members still gets its row, with "No" in place of a parameter and
        // nothing under "Model:".
        line += "\tNo";
      } else {
        for (int m = 0; m < group->Members.Count(); ++m) {
          TParameter* p = group->Parameter(m);
          const std::string member = p->Name + "\t" + ModelCaptionOfParameter(p);
          if (m == 0) {
            line += "\t" + member;
          } else {
            // The finished row goes out before the next is begun, and the last one is written
            // after the loop. Further members start with tabs only: with values and intervals
            // shown, 1 + 4 + 3 = 8 tabs place them in the ninth column, under "Include
            // parameter:"; with names alone a single tab does.
            put_(line + kEnd);
            line = lead + member;
          }
        }
      }
    }
    put_(line + kEnd);
  }
  put_(kEnd);
}

void TExportDataFile::WriteAnisotropyPair() {
  const auto& candidates = options_.PairCandidates;
  // An index outside the candidates, such as -1 from a picker without a selection, gives an empty
  // name and not an invalid access.
  const auto name = [&candidates](int i) {
    return i >= 0 && i < static_cast<int>(candidates.size()) ? candidates[static_cast<std::size_t>(i)]->Name
                                                             : std::string();
  };
  put_("Anisotropy is built on the \"" + name(options_.Pair1) + "\" and \"" + name(options_.Pair2) +
       "\" datasets" + kEnd);
  const bool time = options_.Time, experimental = options_.Experimental;
  // Checked before the curves are built, so no calculation is done when no column was chosen. Time
  // alone is enough to write a table.
  if (!time && !experimental && !options_.Theoretical && !options_.Residuals && !options_.Autocorrelation) {
    put_(std::string("No data were selected for export!") + kEnd);
  } else {
    const TAnisotropyCurves curves = BuildAnisotropy(experiment_, options_.Pair1, options_.Pair2, candidates);
    // The estimate comes in the user's number format; the file keeps '.'.
    const std::string& label = curves.Label;
    // The label may hold words in place of a number, and a comma in those must survive, so only
    // text starting with a digit or a minus is converted. The cast is needed because isdigit is
    // undefined for negative char values.
    const bool number =
        !label.empty() && (std::isdigit(static_cast<unsigned char>(label[0])) || label[0] == '-');
    put_("Sample G-Factor: " + (number ? DecimalSeparatorToPoint(label) : label) + kEnd);
    std::vector<const std::vector<double>*> columns;
    // Every column brings its own leading tab, so without Time the lines begin with a tab and the
    // first column is left blank. The rows below are built the same way.
    std::string heading = time ? "Time:" : "";
    const auto add = [&](bool on, const std::vector<double>& y, const char* caption) {
      // A series shorter than Count is dropped together with its heading, because the row loop
      // reads Count values from every column. With Count 500, a series of 499 values is left out.
      if (!on || static_cast<int>(y.size()) < curves.Count) return;
      heading += std::string("\t") + caption;
      // Pointers are enough here: the vectors belong to curves, which lives until the rows are
      // written.
      columns.push_back(&y);
    };
    add(experimental, curves.Experimental, "Experiment (anisotropy):");
    add(options_.Theoretical, curves.Theoretical, "Theory (anisotropy):");
    add(options_.Residuals, curves.Residuals, "Residuals (anisotropy):");
    add(options_.Autocorrelation, curves.Autocorrelation, "Autocorrelation (anisotropy):");
    put_(heading + kEnd + kEnd);
    for (int i = 0; i < curves.Count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      std::string row = time ? Six(curves.Time[k]) : "";
      for (const std::vector<double>* y : columns) row += "\t" + Six((*y)[k]);
      put_(row + kEnd);
    }
  }
  put_(kEnd);
}

// Text criteria come before the curves and graphic criteria after them. The criterion parts are
// tested first because their writers put out a heading at once, whereas WriteCurves decides for
// itself whether it has anything to write.
void TExportDataFile::WriteDataSet(TFluorDataSet* set) {
  if (set->Model)
    put_("Data Set \"" + set->Name + "\" (Model: \"" + set->Model->Name + "\"):" + kEnd + kEnd);
  else
    put_("Data Set \"" + set->Name + "\":" + kEnd + kEnd);
  if (options_.RelatedParameters) WriteDataSetParameters(set);
  if (CriterionChecked(0)) WriteTargetCriterionValues(set);
  if (HasTextCriterionChecked(set)) WriteTextCriteria(set);
  WriteCurves(set);
  if (HasGraphicCriterionChecked(set)) WriteGraphicCriteria(set);
}

void TExportDataFile::WriteDataSetParameters(TFluorDataSet* set) {
  // The line is left open on purpose: it ends either with " No" when there is no model, or with
  // the line break that precedes the table.
  put_("Related free parameters:");
  TTheoreticalModel* model = set->Model;
  if (!model) {
    put_(std::string(" No") + kEnd + kEnd);
    return;
  }
  const bool ci = experiment_->CIAnalysis;
  put_(std::string(kEnd) + kEnd + "Name:\tValue:\tMinimum:\tMaximum:\tFixed:" +
       (ci ? "\tCI Analysis:\tCI Left:\tCI Right:" : "") + kEnd);
  bool any = false;
  // Setting any inside the helper lets both loops share one test for "No parameters" afterwards.
  const auto line = [&](TParameter* p) {
    std::string text = p->Name + "\t" + Value(p->Value) + "\t" + Value(p->LeftMargin) + "\t" +
                       Value(p->RightMargin) + "\t" + Bool(p->Fixed);
    if (ci)
      text += "\t" + std::string(Bool(p->NeedsCIAnalysis)) + "\t" + Bound(p->LeftDeviation) + "\t" +
              Bound(p->RightDeviation);
    put_(text + kEnd);
    any = true;
  };
  if (model->FluorPart)
    for (int i = 0; i < model->GetFluorParametersCount(); ++i) line(model->GetFluorParameter(i));
  // Anisotropy parameters need the model part to exist and its analysis to be switched on;
  // otherwise they play no role in the fit and are left out.
  if (model->AnisPart && model->AnisotropyAnalysis)
    for (int i = 0; i < model->GetAnisParametersCount(); ++i) line(model->GetAnisParameter(i));
  if (!any) put_(std::string("No parameters") + kEnd);
  put_(kEnd);
}

void TExportDataFile::WriteTargetCriterionValues(TFluorDataSet* set) {
  TBaseCriterion* c = experiment_->Criterion;
  const std::vector<std::string>* lines = c ? c->ValueLinesOfDataSet(set) : nullptr;
  // Without values (no analysis run yet) the part is left out.
  if (!lines || lines->empty()) return;
  // Only the first line is used here, name included: "Chi=1.05" gives "Target criterion value:
  // Chi: 1.05". The other branch takes up to three lines and copes with fewer.
  if (!Anisotropic()) {
    put_("Target criterion value: " + NameValue((*lines)[0]) + kEnd);
  } else {
    put_(std::string("Target criterion values: ") + kEnd);
    for (std::size_t i = 0; i < 3 && i < lines->size(); ++i) put_(kIndent + NameValue((*lines)[i]) + kEnd);
  }
  put_(kEnd);
}

// Decides whether a criteria heading is written. Counting starts at 1 because item 0, the target
// criterion, has its own section. It looks at the choice and the model only; whether a result
// exists is tested by the writers.
bool TExportDataFile::HasCriterionChecked(TFluorDataSet* set, bool graphic) const {
  if (!set->Model) return false;
  for (int i = 1; i <= experiment_->FQCriteria.Count(); ++i)
    if (CriterionChecked(i) && experiment_->GetFQCriterion(i - 1)->IsGraphic() == graphic) return true;
  return false;
}

bool TExportDataFile::HasTextCriterionChecked(TFluorDataSet* set) const {
  return HasCriterionChecked(set, false);
}

bool TExportDataFile::HasGraphicCriterionChecked(TFluorDataSet* set) const {
  return HasCriterionChecked(set, true);
}

void TExportDataFile::WriteTextCriteria(TFluorDataSet* set) {
  put_(std::string("Text fit quality criteria:") + kEnd);
  for (int i = 1; i <= experiment_->FQCriteria.Count(); ++i) {
    TBaseFQCriterion* fq = experiment_->GetFQCriterion(i - 1);
    if (!CriterionChecked(i) || fq->IsGraphic()) continue;
    // The cast gives null when there is no result for this data set or it is of another kind, and
    // the criterion is then skipped without a line.
    const auto* store = dynamic_cast<const TTextResultStore*>(fq->ResultOfDataSet(set));
    if (!store) continue;
    const std::string caption = " \"" + fq->GetType() + "\" criterion:" + kEnd;
    if (!Anisotropic()) {
      const std::vector<std::string>& lines = store->Lines[fqTotal];
      // A single line already carries its name and stands alone; several lines need the caption to
      // show which criterion they belong to.
      if (lines.size() == 1) {
        put_(NameValue(lines[0]) + kEnd);
      } else if (lines.size() > 1) {
        put_(caption);
        for (const std::string& l : lines) put_(NameValue(l) + kEnd);
      }
    } else {
      put_(caption);
      for (int k = 0; k < kFQCurveKinds; ++k) {
        const std::vector<std::string>& lines = store->Lines[k];
        if (lines.size() == 1) {
          // The component label replaces the name from the line, so "DW=1.98" becomes "Total:1.98"
          // after the indent. Components without lines get no label.
          put_(kIndent + std::string(kCurveLabels[k]) + ValueOf(lines[0]) + kEnd);
        } else if (lines.size() > 1) {
          put_(kIndent + std::string(kCurveLabels[k]) + kEnd);
          for (const std::string& l : lines) put_(NameValue(l) + kEnd);
        }
      }
    }
    put_(kEnd);
  }
}

void TExportDataFile::WriteGraphicCriteria(TFluorDataSet* set) {
  put_(std::string("Graphic fit quality criteria:") + kEnd + kEnd);
  for (int i = 1; i <= experiment_->FQCriteria.Count(); ++i) {
    TBaseFQCriterion* fq = experiment_->GetFQCriterion(i - 1);
    if (!CriterionChecked(i) || !fq->IsGraphic()) continue;
    const auto* store = dynamic_cast<const TGraphicResultStore*>(fq->ResultOfDataSet(set));
    if (!store) continue;
    put_(fq->GetType() + " criterion:" + kEnd);
    // Without anisotropy only index 0, the total, is read, and its label is omitted as there is
    // nothing to tell it from.
    const int kinds = Anisotropic() ? kFQCurveKinds : 1;
    for (int k = 0; k < kinds; ++k) {
      if (Anisotropic()) put_(std::string(kCurveLabels[k]) + kEnd);
      for (const TFQSeries* series : store->Series[k]) {
        // Each series is a small table of its own with title, column heads and a closing blank
        // line, because series may differ in length and X values.
        put_(series->Title + kEnd + "X\tY" + kEnd);
        for (const TFQPoint& p : series->Points) put_(Six(p.X) + "\t" + Six(p.Y) + kEnd);
        put_(kEnd);
      }
    }
  }
}

// Collects the columns first and then writes them row by row, so heading and rows cannot disagree.
// The order of the add calls is the column order: total, parallel, perpendicular, anisotropy. Each
// column needs its kind of data and its component to be chosen, and the data set must be able to
// supply it.
void TExportDataFile::WriteCurves(TFluorDataSet* set) {
  struct Column {
    const char* heading;
    const double* data;
    bool measured;  // over every point; model curves hold the analysis range only
  };
  std::vector<Column> columns;
  const TExportDataOptions& o = options_;
  const bool polarized = set->Polarization;
  const bool source = SourceCurrent(set);
  const bool model = ModelCurrent(set);
  const bool exp = o.Experimental && source;
  const bool th = o.Theoretical && model;
  const bool res = o.Residuals && model;
  const bool cor = o.Autocorrelation && model;
  // Scatter and background depend on the data set's own flags and not on the source or model being
  // current.
  const bool scat = o.ScatRef && set->Convolution;
  const bool back = o.Background && set->Background;
  const auto add = [&columns](bool on, const char* heading, const double* data, bool measured) {
    // An array that was never allocated is null, and its column is then dropped along with the
    // heading.
    if (on && data) columns.push_back({heading, data, measured});
  };
  // A non-polarised data set has only the total curves, whatever the component boxes say.
  const bool total = !polarized || o.Total;
  add(scat && total, "Scatter/Reference (total):", set->InstrumentalTotal, true);
  // Only a non-polarised set has a background column here; for a polarised one it appears with the
  // parallel and perpendicular components.
  add(back && !polarized, "Background (total):", set->BackgroundMain, true);
  add(exp && total, "Experiment (total):", set->CompoundTotal, true);
  add(th && total, "Theory (total):", set->TheoryTotal, false);
  add(res && total, "Residuals (total):", set->ResidualsTotal, false);
  add(cor && total, "Autocorrelation (total):", set->CorrelationTotal, false);
  const bool par = polarized && o.Parallel;
  add(scat && par, "Scatter/Reference (Parallel):", set->InstrumentalMain, true);
  add(back && par, "Background (Parallel):", set->BackgroundMain, true);
  add(exp && par, "Experiment (Parallel):", set->CompoundMain, true);
  add(th && par, "Theory (Parallel):", set->TheoryParallel, false);
  add(res && par, "Residuals (Parallel):", set->ResidualsParallel, false);
  add(cor && par, "Autocorrelation (Parallel):", set->CorrelationParallel, false);
  const bool per = polarized && o.Perpendicular;
  add(scat && per, "Scatter/Reference (Perpendicular):", set->InstrumentalAdd, true);
  add(back && per, "Background (Perpendicular):", set->BackgroundAdd, true);
  add(exp && per, "Experiment (Perpendicular):", set->CompoundAdd, true);
  add(th && per, "Theory (Perpendicular):", set->TheoryPerpendicular, false);
  add(res && per, "Residuals (Perpendicular):", set->ResidualsPerpendicular, false);
  add(cor && per, "Autocorrelation (Perpendicular):", set->CorrelationPerpendicular, false);
  const bool ani = polarized && o.Anisotropy;
  add(exp && ani, "Experiment (Anisotropy):", set->CompoundAnisotropy, true);
  add(th && ani, "Theory (Anisotropy):", set->TheoryAnisotropy, false);
  add(res && ani, "Residuals (Anisotropy):", set->ResidualsAnisotropy, false);
  add(cor && ani, "Autocorrelation (Anisotropy):", set->CorrelationAnisotropy, false);
  if (columns.empty() && !o.Time) return;

  put_(std::string("Graphical data:") + kEnd + kEnd);
  // Here a tab follows each column, Time included, so every line ends with a tab and no blank
  // first column appears without Time.
  std::string heading = o.Time ? "Time:\t" : "";
  for (const Column& c : columns) heading += std::string(c.heading) + "\t";
  put_(heading + kEnd);
  const int first = set->StartChannelForAnalysis;
  // Keeps the range within the measured points: 1000 points starting at 100 with 950 requested
  // give 900 rows. A start beyond the last point makes the count negative and only the heading is
  // written.
  const int count = std::min(set->AnalysisPointsCount, set->PointsCount() - first);
  const double step = set->GetPointTimeStep();
  // Time is counted from channel 0, not from the start of the range: channel 100 with a step of
  // 0.05 begins at 5.
  double t = first * step;
  for (int k = 0; k < count; ++k) {
    std::string row = o.Time ? Six(t) + "\t" : "";
    // Both indexes mean the same moment: with first at 100, row 0 takes element 100 of a measured
    // array and element 0 of a model array. Using one index for both would shift the theory
    // against the data.
    for (const Column& c : columns) row += Six(c.data[c.measured ? first + k : k]) + "\t";
    put_(row + kEnd);
    t += step;
  }
  put_(kEnd);
}

}  // namespace nv
