/*
 * Turns each fluorescence term of the multi-exponential model into a set of plain exponentials
 * that carry the polarizer angle and the anisotropy parameters, and keeps the byte table that
 * decides which anisotropy exponentials act on which term. TableRows, TableNegativeRows and
 * TableColumns describe the layout the table has now, while PositiveCount, NegativeCount and
 * AnisCount give the wanted one. The two update methods compare them and rebuild the table before
 * the base class adjusts its own parameters. GetDecayTerms then reads parameters and table
 * together, and AddDecay passes its terms on to the theory curve. The associations editor, saving
 * and loading use the same row-major order.
 */
#include "plugins/models/anisotropy/anisomodel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/parameter.h"
#include "framework/property.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

std::string Num(const char* text, int k) { return text + std::to_string(k); }
// Both the readiness check and GetDecayTerms look the angle up by this name, in degrees.
constexpr const char* kAngle = "Polarization angle";

}  // namespace

TAnisotropyModel::TAnisotropyModel() = default;
TAnisotropyModel::~TAnisotropyModel() = default;

// The row stride is AnisCount, so the result is meaningful only while the table is laid out for
// the current count. A position past the end reads as associated, the same value that new entries
// get.
std::uint8_t TAnisotropyModel::Entry(int j, int k) const {
  const std::size_t index =
      static_cast<std::size_t>(j) * static_cast<std::size_t>(AnisCount) + static_cast<std::size_t>(k);
  return index < Table.size() ? Table[index] : 1;
}

// Starts from a table of ones and copies the surviving entries, reading with the old stride and
// writing with AnisCount. With two rows {1,0,0,1} and two columns, going to one column gives
// {1,0}; going back gives {1,1,0,1}, since a dropped column is not remembered.
void TAnisotropyModel::Relayout(int n, int m, int columns) {
  std::vector<std::uint8_t> table(static_cast<std::size_t>((n + m) * AnisCount), 1);
  if ((TableRows + TableNegativeRows) * columns != 0) {
    const int keep = std::min(columns, AnisCount);
    auto copyRow = [&](int from, int to) {
      for (int k = 0; k < keep; ++k) {
        const std::size_t source = static_cast<std::size_t>(from * columns + k);
        if (source < Table.size()) table[static_cast<std::size_t>(to * AnisCount + k)] = Table[source];
      }
    };
    for (int j = 0; j < std::min(TableRows, n); ++j) copyRow(j, j);
    // Negative rows follow the positive ones, so they move from offset TableRows to offset n when
    // the positive count changes.
    for (int i = 0; i < std::min(TableNegativeRows, m); ++i) copyRow(TableRows + i, n + i);
  }
  Table = std::move(table);
}

void TAnisotropyModel::UpdateFluorParameters() {
  if (FluorParameters != nullptr) {
    // This has to run before the loops below change TableColumns, because Relayout needs the old
    // column count as the stride of the existing bytes.
    if (TableRows != PositiveCount || TableColumns != AnisCount) {
      Relayout(PositiveCount, TableNegativeRows, TableColumns);
    }
    TableRows = PositiveCount;
    if (!RInfCreated) {
      AddFluorParameter(NewParameter("r_inf", 0, -0.2, 0.4), -1);
      RInfCreated = true;
    }
    // Pairs are added or removed at the end of the numbering, and TableColumns follows one step at
    // a time. Existing pairs keep their values: going from one to two exponentials creates beta2
    // with 0.4 / 2 = 0.2 and leaves beta1 alone.
    while (TableColumns < AnisCount) {
      const int j = TableColumns + 1;
      AddFluorParameter(NewParameter(Num("beta", j), 0.4 / AnisCount, -0.2, 0.4), -1);
      AddFluorParameter(NewParameter(Num("phi", j), 1, 0, 10000), -1);
      TableColumns = j;
    }
    while (TableColumns > AnisCount) {
      DeleteParameter(FluorParameterWithName(Num("beta", TableColumns)));
      DeleteParameter(FluorParameterWithName(Num("phi", TableColumns)));
      --TableColumns;
    }
  }
  TExponentialModel::UpdateFluorParameters();
}

// Negative rows lie at the end of the table, so a changed negative count needs only a cut or an
// extension of the tail. With two positive rows, two columns and one negative row growing to two,
// 6 bytes are kept and the last 2 become 1.
void TAnisotropyModel::UpdateExponentParameters() {
  if (TableNegativeRows != NegativeCount) {
    const int m = NegativeCount;
    std::vector<std::uint8_t> table(static_cast<std::size_t>((TableRows + m) * AnisCount), 1);
    const std::size_t keep = std::min(
        table.size(), static_cast<std::size_t>((TableRows + std::min(TableNegativeRows, m)) * AnisCount));
    std::copy_n(Table.begin(), std::min(keep, Table.size()), table.begin());
    Table = std::move(table);
    TableNegativeRows = m;
  }
  TExponentialModel::UpdateExponentParameters();
}

void TAnisotropyModel::SetAnisExponentsCount(int k) {
  if (k == AnisCount) return;
  // AnisCount must be set first: UpdateFluorParameters finds the work to do by comparing it with
  // TableColumns.
  AnisCount = k;
  UpdateFluorParameters();
}

void TAnisotropyModel::SetAnisParametersEnabled(bool) {}

void TAnisotropyModel::SetAnisotropyAnalysis(bool on) {
  AnisotropyAnalysisRequested = on;
  Invalidate();
}

void TAnisotropyModel::CalculateFluorInitialGuess() {
  TExponentialModel::CalculateFluorInitialGuess();
  if (DataSets.IsEmpty()) return;
  double step = 0;
  double span = 0;
  for (const TFluorDataSet* d : DataSets) {
    step += d->GetPointTimeStep();
    span += d->GetPointTimeStep() * d->AnalysisPointsCount;
  }
  step /= DataSets.Count();
  span /= DataSets.Count();
  const int count = AnisCount;
  for (int k = 1; k <= count; ++k) {
    PutNamed(Num("beta", k), 0.4 / count);
    PutNamed(Num("phi", k),
             std::pow(10.0, std::log10(step) + k * (std::log10(span) - std::log10(step)) / (count + 1)));
  }
  PutNamed("r_inf", 0);
}

bool TAnisotropyModel::GetDecayTerms(TFluorDataSet* d, std::vector<TDecayTerm>& terms) {
  // Term j weighted by 1 + b·R_j(t), R_j = r_inf + Σ beta_k exp(−t/phi_k) over its associated k:
  // the term itself with 1 + b·r_inf, and one exponential of rate 1/tau_j + 1/phi_k per association.
  const double angle = d->GetExternalParameter(kAngle) * std::numbers::pi / 180;
  // The factor runs from 2 at 0° through 0 at about 54.74°, where cos² is 1/3 and the anisotropy
  // drops out, to −1 at 90°.
  const double b = 3 * std::cos(angle) * std::cos(angle) - 1;
  const int count = AnisCount;
  thread_local std::vector<double> beta, phi;
  beta.assign(static_cast<std::size_t>(count), 0.0);
  // The defaults stand in for absent parameters: beta 0 gives a term without amplitude, and phi 1
  // keeps the division 1 / phi defined.
  phi.assign(static_cast<std::size_t>(count), 1.0);
  for (int k = 0; k < count; ++k) {
    if (const TParameter* p = FluorParameterWithName(Num("beta", k + 1)))
      beta[static_cast<std::size_t>(k)] = p->Value;
    if (const TParameter* p = FluorParameterWithName(Num("phi", k + 1)))
      phi[static_cast<std::size_t>(k)] = p->Value;
  }
  const TParameter* rInf = FluorParameterWithName("r_inf");
  const double rinf = rInf != nullptr ? rInf->Value : 0.0;
  const int n = std::min(PositiveCount, PositiveTerms->Count() / ParamsPerTerm);
  // Negative terms take part only in the contributions type, where each has two parameters.
  const int m = ParametersType == ptContributions ? std::min(NegativeCount, NegativeTerms->Count() / 2) : 0;
  terms.clear();
  for (int j = 0; j < n + m; ++j) {
    const bool negative = j >= n;
    const double amplitude = TermAmplitude(negative ? j - n : j, negative);
    const double lifetime = TermLifetime(negative ? j - n : j, negative, d);
    terms.push_back({0, (b * rinf + 1) * amplitude, {lifetime, 0.0, 0.0}});
    for (int k = 0; k < count; ++k) {
      if (Entry(j, k) == 0) continue;
      const auto at = static_cast<std::size_t>(k);
      // The product of two exponentials is one exponential whose rates add: lifetime 4 and phi 4
      // give 1 / (1/4 + 1/4) = 2.
      terms.push_back({0, b * beta[at] * amplitude, {1 / (1 / lifetime + 1 / phi[at]), 0.0, 0.0}});
    }
  }
  return true;
}

void TAnisotropyModel::AddDecay(TFluorDataSet* d, double shift) {
  thread_local std::vector<TDecayTerm> terms;
  GetDecayTerms(d, terms);
  AddDecayTerms(d, shift, terms, d->TheoryTotal);
}

// Sums the amplitudes of the fluorescence terms from the parameters of the current type, without
// the polarizer factor. An absent parameter counts as 0.
long double TAnisotropyModel::GetTotalAmplitude() {
  auto value = [this](const std::string& name) -> long double {
    const TParameter* p = FluorParameterWithName(name);
    return p != nullptr ? p->Value : 0.0;
  };
  const int n = PositiveCount;
  const int m = NegativeCount;
  long double total = 0;
  switch (ParametersType) {
    case ptAmplitudes:
      for (int k = 1; k <= n; ++k) total += value(Num("p", k));
      return total;
    case ptContributions:
      if (Normalization == nmPositive) {
        long double sum = 0;
        for (int k = 1; k <= n; ++k) sum += value(Num("a", k));
        total = value("N") * sum;
        for (int k = 1; k <= m; ++k) total += value(Num("p_n", k));
        return total;
      }
      if (Normalization == nmNegative) {
        long double sum = 0;
        for (int k = 1; k <= m; ++k) sum += value(Num("a_n", k));
        total = value("N_n") * sum;
        for (int k = 1; k <= n; ++k) total += value(Num("p", k));
        return total;
      }
      return value("N");
    case ptPairedRatio:
      // Odd terms hold their own amplitude, even ones a ratio to the term before: p1 = 2, r21 =
      // 0.5 and p3 = 1 give 2 + 1 + 1 = 4.
      for (int k = 1; k <= n; ++k)
        total += k % 2 == 1 ? value(Num("p", k))
                            : value(Num("p", k - 1)) * value(Num("r", k) + std::to_string(k - 1));
      return total;
    default:
      return value("N");
  }
}

void TAnisotropyModel::CreateFluorProperties() {
  TExponentialModel::CreateFluorProperties();
  SetParametersType(ptContributions);

  auto* count = new TIntProperty;
  count->SetName("AnisExponentsCount");
  count->SetMinValue(1);
  count->SetMaxValue(10);
  // The setter goes through SetAnisExponentsCount, so that the parameters and the table follow the
  // new count; writing the variable alone would leave them behind.
  count->BindVariable(&AnisCount, [this](int k) { SetAnisExponentsCount(k); });
  count->ChangesParameters = true;
  count->OnChange = [this] { Invalidate(); };
  Properties.Add(count);

  AssociationsText = "(Associations)";
  auto* associations = new TAnsiStringProperty;
  associations->SetName("Associations");
  associations->BindVariable(&AssociationsText);
  associations->EditorKind = 3;
  associations->SetRunAdvancedEditorFunction([this] { return EditAssociations(); });
  Properties.Add(associations);
}

void TAnisotropyModel::DestroyFluorProperties() {
  DeletePropertyNamed("AnisExponentsCount");
  DeletePropertyNamed("Associations");
  TExponentialModel::DestroyFluorProperties();
}

int TAnisotropyModel::EditAssociations() {
  const int m = ParametersType == ptContributions ? NegativeCount : -1;
  const std::size_t needed = static_cast<std::size_t>((PositiveCount + std::max(m, 0)) * AnisCount);
  // The dialog reads and writes through a bare pointer, so the table must cover all rows and
  // columns beforehand. The value −1 for m tells the dialog that there are no negative terms and
  // adds no rows.
  if (Table.size() < needed) Table.resize(needed, 1);
  const int result = RunAssociationsDialog(PositiveCount, m, AnisCount, Table.data());
  // The table changes the decay: the model is out of date after an accepted edit.
  if (result == 1) Invalidate();
  return result;
}

bool TAnisotropyModel::ReadyForAnalysis(std::string& reason) {
  if (!TExponentialModel::ReadyForAnalysis(reason)) return false;
  if (AnisotropyAnalysisRequested) {
    reason = "The model \"Anisotropy\" cannot be used in an anisotropy analysis.";
    return false;
  }
  for (TFluorDataSet* d : DataSets) {
    if (!d->HasExternalParameter(kAngle)) {
      reason = "Data set '" + d->Name + "' does not contain necessary external parameter '" + kAngle + "'.";
      return false;
    }
  }
  return true;
}

void TAnisotropyModel::SaveToDataBase(TDBInfoNode* node) {
  TExponentialModel::SaveToDataBase(node);
  node->AddField("AnisExponentsCount", IntToStr(AnisCount));
  const int rows = PositiveCount + (ParametersType == ptContributions ? NegativeCount : 0);
  std::string digits;
  // One digit per entry, row after row: the table {1,0,0,1} is stored as "1001".
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < AnisCount; ++k) digits += Entry(j, k) != 0 ? '1' : '0';
  node->AddField("Associations", digits);
}

void TAnisotropyModel::LoadFromDataBase(TDBInfoNode* node) {
  // The column count comes first, so the beta and phi pairs are set up before the base class
  // loads. The row count below is taken after that load, because it depends on the term counts and
  // the parameters type.
  SetAnisExponentsCount(ReadTermCount(node, "AnisExponentsCount", 1));
  TExponentialModel::LoadFromDataBase(node);
  const std::string text = node->Values("Associations");
  const int rows = PositiveCount + (ParametersType == ptContributions ? NegativeCount : 0);
  const std::size_t needed = static_cast<std::size_t>(rows * AnisCount);
  if (text.size() < needed)
    throw std::runtime_error("The stored associations of the model \"" + Name +
                             "\" are shorter than its table");
  if (Table.size() < needed) Table.resize(needed, 1);
  // Any character other than '0' means associated, and characters beyond the needed length are
  // ignored.
  for (std::size_t i = 0; i < needed; ++i) Table[i] = text[i] != '0' ? 1 : 0;
}

}  // namespace nv
