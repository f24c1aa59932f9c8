/*
 * Checks the compartmental decay against a reference that shares no numerical method with it:
 * TReference builds the rate matrix from named constants and Exponential sums a Taylor series,
 * where the model uses an eigen-decomposition. Apply writes the reference's values into the model,
 * so both sides start from the same numbers. The remaining tests cover limiting cases with closed
 * formulas, rate matrices that must be refused, defaults, the quencher switch with its stored
 * form, and readiness messages. The last one runs BeforeAnalysis and AfterAnalysis as a pair,
 * since the second relies on positions recorded by the first.
 */
#include "plugins/models/ratemodels/compartmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/dbinfonode.h"
#include "framework/property.h"
#include "plugins/models/duplet/dupletmodel.h"
#include "testsupport/ratemodelsfixtures.h"
#include "plugins/models/ternion/ternionmodel.h"
#include "syslib/liberror.h"
#include "testsupport/tolerance.h"

using namespace nv;
using nvtest::DecayOf;
using nvtest::MakeRateDataSet;
using nvtest::MakeRateModel;
using nvtest::SetValues;

namespace {

using Matrix = std::vector<std::vector<long double>>;

// Both matrices must be square and of equal size, as n comes from a alone. The product goes into a
// new matrix, so the same matrix can be passed twice, as the squaring loop in Exponential does.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  const std::size_t n = a.size();
  Matrix r(n, std::vector<long double>(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// exp(M) by scaling and squaring with a 30-term Taylor series, in extended
// precision.
Matrix Exponential(Matrix m) {
  const std::size_t n = m.size();
  long double norm = 0;
  for (const auto& row : m)
    for (long double v : row) norm = std::fmax(norm, std::fabs(v));
  int squarings = 0;
  // The largest entry times n bounds the sum of absolute values in a row, so the series below
  // converges fast once this is at most 0.25. For n = 3 and a largest entry of 1 the product goes
  // 3, 1.5, 0.75, 0.375, 0.1875, which makes 4 squarings. A zero matrix needs none and yields the
  // identity.
  while (norm * n > 0.25L) {
    norm /= 2;
    ++squarings;
  }
  // Scaling by a power of two changes just the exponent, so it adds no rounding error of its own.
  for (auto& row : m)
    for (long double& v : row) v = std::ldexp(v, -squarings);
  Matrix sum(n, std::vector<long double>(n, 0));
  Matrix term(n, std::vector<long double>(n, 0));
  for (std::size_t i = 0; i < n; ++i) sum[i][i] = term[i][i] = 1;
  // Each pass turns M^(k-1)/(k-1)! into M^k/k! by one product and one division, so no factorial is
  // formed.
  for (int k = 1; k <= 30; ++k) {
    term = Multiply(term, m);
    for (auto& row : term)
      for (long double& v : row) v /= k;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) sum[i][j] += term[i][j];
  }
  // Undoes the scaling: exp(M) is exp(M/2^s) squared s times.
  for (int s = 0; s < squarings; ++s) sum = Multiply(sum, sum);
  return sum;
}

// The decay D c exp(A t) b written out from the model's definition: rate
// constants by name, transitions out of compartment 1 scaled by [M] and [N],
// quenching by Kq·[Q], last weight and population 1 minus the others.
struct TReference {
  int n = 3;
  std::map<std::string, double> v;
  double m = 0, nn = 0, q = 0;
  bool quencher = false;

  // Indices count from 0 and names from 1, destination first: K(1, 0) reads "K21", while equal
  // indices give the decay constant, so K(2, 2) reads "K03". A name absent from the map throws.
  double K(int j, int l) const {
    return v.at("K" + std::to_string(j == l ? 0 : j + 1) + std::to_string(l + 1));
  }

  Matrix RateMatrix() const {
    Matrix a(static_cast<std::size_t>(n), std::vector<long double>(static_cast<std::size_t>(n), 0));
    // Indexed by the destination of a transition out of compartment 1. Entry 0 is not used, since
    // the diagonal is skipped, and with n = 2 the entry for nn is not reached either.
    const double scale[] = {1, m, nn};
    for (int l = 0; l < n; ++l) {
      // Collects all that leaves compartment l + 1, with transfers already scaled, so what one
      // compartment loses by transfer another gains. For the first column of ThreeCompartments
      // this is 0.5 + 0.8 × 1.2 + 1.3 × 0.9 = 2.63, and the diagonal becomes -2.63.
      long double out = K(l, l);
      for (int j = 0; j < n; ++j) {
        if (j == l) continue;
        a[j][l] = (l == 0 ? scale[j] : 1) * K(j, l);
        out += a[j][l];
      }
      a[l][l] = -out;
      // Quenching is a pure loss: it lowers the diagonal and feeds no other compartment.
      if (quencher) a[l][l] -= v.at("Kq" + std::to_string(l + 1)) * q;
    }
    return a;
  }

  // Scales A by t before the exponential, so t = 0 gives the identity and the result is D times
  // the sum of c[i] b[i].
  long double At(double t) const {
    Matrix a = RateMatrix();
    for (auto& row : a)
      for (long double& x : row) x *= t;
    const Matrix e = Exponential(a);
    std::vector<long double> c(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
    long double cLast = 1, bLast = 1;
    // Stops before the last compartment, so the last C and B are never looked up and the value
    // maps can leave them out.
    for (int i = 0; i + 1 < n; ++i) {
      c[i] = v.at("C" + std::to_string(i + 1));
      b[i] = v.at("B" + std::to_string(i + 1));
      cLast -= c[i];
      bLast -= b[i];
    }
    c[n - 1] = cLast;
    b[n - 1] = bLast;
    long double sum = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) sum += c[i] * e[i][j] * b[j];
    return v.at("D") * sum;
  }
};

// Writes just the names present in the map; the last C and B keep what the model had. Each name
// must already exist in the model, so the quencher has to be switched on before Kq values are
// applied.
void Apply(TCompartmentalModel& model, const TReference& r) {
  for (const auto& [name, value] : r.v) model.FluorParameterWithName(name)->SetValue(value);
}

// The last weight and population follow as C3 = 0.2 and B3 = 0.3. The six transfer rates all
// differ, so swapping source and destination in one of the two implementations would change the
// curve.
TReference ThreeCompartments() {
  TReference r;
  r.n = 3;
  r.v = {{"D", 2.5},   {"C1", 0.5},  {"C2", 0.3},  {"B1", 0.6},  {"B2", 0.1},  {"K01", 0.5},  {"K12", 0.3},
         {"K13", 0.2}, {"K21", 1.2}, {"K02", 0.7}, {"K23", 0.4}, {"K31", 0.9}, {"K32", 0.25}, {"K03", 1.5}};
  r.m = 0.8;
  r.nn = 1.3;
  return r;
}

// C2 follows as 0.65 and B2 as 0.2. The factor nn stays 0, which has no effect with two
// compartments.
TReference TwoCompartments() {
  TReference r;
  r.n = 2;
  r.v = {{"D", 1.7}, {"C1", 0.35}, {"B1", 0.8}, {"K01", 0.4}, {"K12", 0.6}, {"K21", 1.1}, {"K02", 0.9}};
  r.m = 1.5;
  return r;
}

}  // namespace

TEST(CompartmentModel, DecayEqualsTheMatrixExponentialOfTheRateMatrix) {
  struct Case {
    const char* label;
    TReference r;
    bool quencher;
  };
  TReference threeQ = ThreeCompartments();
  threeQ.quencher = true;
  threeQ.q = 0.5;
  threeQ.v.insert({{"Kq1", 0.1}, {"Kq2", 0.6}, {"Kq3", 0.3}});
  TReference twoQ = TwoCompartments();
  twoQ.quencher = true;
  twoQ.q = 2;
  twoQ.v.insert({{"Kq1", 0.25}, {"Kq2", 0.05}});
  const Case cases[] = {{"three", ThreeCompartments(), false},
                        {"three with quencher", threeQ, true},
                        {"two", TwoCompartments(), false},
                        {"two with quencher", twoQ, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto d = MakeRateDataSet(0.04, 250, {{"[M]", c.r.m}, {"[N]", c.r.nn}, {"[Q]", c.r.q}});
    std::unique_ptr<TCompartmentalModel> m;
    if (c.r.n == 3)
      m = MakeRateModel<TTernionModel>();
    else
      m = MakeRateModel<TDupletModel>();
    // Must come before Apply, because switching the quencher on is what creates the Kq parameters
    // that Apply looks up.
    m->SetQuencher(c.quencher);
    m->AddDataSet(d.get());
    Apply(*m, c.r);
    // The shift counts in channels, not time: at a step of 0.04, a shift of 0.1 samples the
    // reference 0.004 later.
    for (double shift : {0.0, 0.1}) {
      const std::vector<double> curve = DecayOf(*m, *d, shift);
      for (int i = 0; i < 250; i += 11) {
        EXPECT_REL_NEAR(curve[static_cast<std::size_t>(i)], static_cast<double>(c.r.At(0.04 * (i + shift))),
                        1e-8)
            << i;
      }
    }
  }
}

TEST(CompartmentModel, DecayEdgeCases) {
  // Without transfers out of compartment 1 and everything starting and emitting
  // there, a single exponential of K01.
  auto d3 = MakeRateDataSet(0.05, 100, {{"[M]", 0}, {"[N]", 0}});
  auto three = MakeRateModel<TTernionModel>();
  three->AddDataSet(d3.get());
  Apply(*three, ThreeCompartments());
  // Has to follow Apply, whose values it overrides. B3 and C3 then come out as 0, so b and c both
  // pick compartment 1 alone, and the transfers back from 2 and 3 carry nothing.
  SetValues(*three, {{"B1", 1}, {"B2", 0}, {"C1", 1}, {"C2", 0}});
  std::vector<double> curve = DecayOf(*three, *d3);
  for (int i = 0; i < 100; i += 9)
    EXPECT_REL_NEAR(curve[static_cast<std::size_t>(i)], 2.5 * std::exp(-0.5 * 0.05 * i), 1e-12);

  auto d2 = MakeRateDataSet(0.05, 100, {{"[M]", 0}});
  auto two = MakeRateModel<TDupletModel>();
  two->AddDataSet(d2.get());
  // K21 can keep its default because [M] = 0 cancels it. The eigenvalues are -0.7 and -(0.2 + 0.1)
  // = -0.3; they must differ, or AddDecay would raise instead of giving a curve.
  SetValues(*two, {{"D", 3}, {"B1", 1}, {"C1", 1}, {"K01", 0.7}, {"K02", 0.2}, {"K12", 0.1}});
  curve = DecayOf(*two, *d2);
  for (int i = 0; i < 100; i += 9)
    EXPECT_REL_NEAR(curve[static_cast<std::size_t>(i)], 3 * std::exp(-0.7 * 0.05 * i), 1e-12);

  // At t = 0: D × Σ C_i B_i, the last of each being 1 minus the others; the
  // values of the C3 and B3 parameters never enter.
  auto d = MakeRateDataSet(0.05, 10, {{"[M]", 0.8}, {"[N]", 1.3}});
  auto m = MakeRateModel<TTernionModel>();
  m->AddDataSet(d.get());
  Apply(*m, ThreeCompartments());
  const std::vector<double> before = DecayOf(*m, *d);
  // The sum is 0.3 + 0.03 + 0.06 = 0.39, so the first point is 0.975.
  EXPECT_REL_NEAR(before[0], 2.5 * (0.5 * 0.6 + 0.3 * 0.1 + 0.2 * 0.3), 1e-13);
  SetValues(*m, {{"C3", 0.9}, {"B3", -0.1}});
  // Exact equality is right here: if C3 and B3 take no part, the same arithmetic runs on the same
  // inputs.
  EXPECT_EQ(DecayOf(*m, *d), before);
}

TEST(CompartmentModel, EqualEigenvaluesFailWithTheLibraryError) {
  // Two compartments with [M] = 0 and K01 = K02 + K12: a repeated eigenvalue
  // (and a single eigenvector); with a difference of 1e-9 nearly so.
  for (double k01 : {0.9, 0.9 + 1e-9}) {
    SCOPED_TRACE(k01);
    auto d = MakeRateDataSet(0.05, 20, {{"[M]", 0}});
    auto m = MakeRateModel<TDupletModel>();
    m->AddDataSet(d.get());
    SetValues(*m, {{"K01", k01}, {"K02", 0.6}, {"K12", 0.3}});
    // A nonzero fill makes a partly added curve visible: after the error each point must still be
    // 5.
    for (int i = 0; i < 20; ++i) d->TheoryTotal[i] = 5;
    try {
      m->AddDecay(d.get(), 0);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error in Two compartmental model:\r\nCannot calculate eigenvectors for current combination "
                "of rate "
                "constants");
    }
    EXPECT_NE(LibErrorCode, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d->TheoryTotal[i], 5);
  }
  // Three identical, symmetric compartments.
  auto d = MakeRateDataSet(0.05, 20, {{"[M]", 1}, {"[N]", 1}});
  auto m = MakeRateModel<TTernionModel>();
  m->AddDataSet(d.get());
  // With all rates equal to r the diagonal is -3r and the rest r, giving eigenvalues -r, -4r and
  // -4r. This symmetric matrix does have three independent eigenvectors, yet the repeated value
  // alone is enough for a refusal.
  EXPECT_THROW(m->AddDecay(d.get(), 0), std::runtime_error);
}

TEST(CompartmentModel, ParametersDefaultsAndGuess) {
  auto m3 = MakeRateModel<TTernionModel>();
  // The rates follow the rows of the K matrix, with the decay constant on the diagonal: K01 K12
  // K13, then K21 K02 K23, then K31 K32 K03. This is the order in which RateConstants is indexed
  // by j × n + l.
  const std::vector<std::string> own3 = {"D",   "C1",  "C2",  "C3",  "K01", "K12", "K13", "K21",
                                         "K02", "K23", "K31", "K32", "K03", "B1",  "B2",  "B3"};
  std::vector<std::string> names = nvtest::FluorNames(*m3);
  // Compares just the tail, since the list may start with parameters of the base model.
  EXPECT_EQ(std::vector<std::string>(names.end() - 16, names.end()), own3);
  EXPECT_EQ(m3->GetType(), "Three compartmental");
  EXPECT_EQ(m3->FluorIGType, "Default values");
  EXPECT_EQ(m3->PropertyWithName("Fluor IG type")->Values,
            (std::vector<std::string>{"Default values", "None"}));
  EXPECT_REL_NEAR(m3->FluorParameterWithName("C2")->Value, 1.0 / 3, 1e-15);
  EXPECT_REL_NEAR(m3->FluorParameterWithName("B3")->Value, 1.0 / 3, 1e-15);
  EXPECT_EQ(m3->FluorParameterWithName("C1")->LeftMargin, -0.2);
  EXPECT_EQ(m3->FluorParameterWithName("K23")->RightMargin, 1e20);
  EXPECT_EQ(m3->FluorParameterWithName("D")->RightMargin, 100000);

  auto m2 = MakeRateModel<TDupletModel>();
  names = nvtest::FluorNames(*m2);
  const std::vector<std::string> own2 = {"D", "C1", "C2", "K01", "K12", "K21", "K02", "B1", "B2"};
  EXPECT_EQ(std::vector<std::string>(names.end() - 9, names.end()), own2);
  EXPECT_EQ(m2->GetType(), "Two compartmental");
  EXPECT_EQ(m2->FluorParameterWithName("B2")->Value, 0.5);

  // The guess writes the defaults back, except with "None".
  SetValues(*m2, {{"D", 7}, {"C1", 0.9}, {"K12", 4}});
  m2->FluorIGType = "None";
  m2->CalculateFluorInitialGuess();
  EXPECT_EQ(m2->FluorParameterWithName("K12")->Value, 4);
  m2->FluorIGType = "Default values";
  m2->CalculateFluorInitialGuess();
  EXPECT_EQ(m2->FluorParameterWithName("D")->Value, 1);
  EXPECT_EQ(m2->FluorParameterWithName("C1")->Value, 0.5);
  EXPECT_EQ(m2->FluorParameterWithName("K12")->Value, 1);
}

TEST(CompartmentModel, QuencherSwitchAndPersistence) {
  auto m = MakeRateModel<TDupletModel>();
  TDBInfoNode off;
  m->SaveToDataBase(&off);
  EXPECT_EQ(off.Values("Quencher"), "False");
  auto source = MakeRateModel<TDupletModel>();
  source->SetQuencher(true);
  TDBInfoNode on;
  source->SaveToDataBase(&on);
  EXPECT_EQ(on.Values("Quencher"), "True");

  // Turning it on creates Kq1, Kq2 with value 1.
  m->LoadFromDataBase(&on);
  EXPECT_TRUE(m->Quencher);
  ASSERT_NE(m->FluorParameterWithName("Kq2"), nullptr);
  EXPECT_EQ(m->FluorParameterWithName("Kq1")->Value, 1.0);
  // The quencher rates go to the end of the list, so the order of the other parameters does not
  // depend on the switch.
  EXPECT_EQ(nvtest::FluorNames(*m).back(), "Kq2");

  // A node without the key leaves the switch alone.
  on.SetValue("Quencher", "");
  m->LoadFromDataBase(&on);
  EXPECT_TRUE(m->Quencher);

  // The stored "False" is a non-empty value, so this load does switch. Rebuilding has to empty
  // QuencherRates along with the list, or it would keep pointers to parameters the model no longer
  // lists.
  m->LoadFromDataBase(&off);
  EXPECT_FALSE(m->Quencher);
  EXPECT_EQ(m->FluorParameterWithName("Kq1"), nullptr);
  EXPECT_TRUE(m->QuencherRates.empty());
}

TEST(CompartmentModel, Readiness) {
  auto good = MakeRateDataSet(0.1, 10, {{"[M]", 1}, {"[N]", 1}}, "Good");
  auto noN = MakeRateDataSet(0.1, 10, {{"[M]", 1}}, "Lacking");
  auto m = MakeRateModel<TTernionModel>();
  m->AddDataSet(good.get());
  std::string reason;
  EXPECT_TRUE(m->ReadyForAnalysis(reason)) << reason;

  m->AddDataSet(noN.get());
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Data set \"Lacking\" does not contain necessary external parameter \"[N]\".");
  // The message expected next names "Good", although "Lacking" is still attached and has neither
  // "[N]" nor "[Q]".
  m->SetCurrentDataSet(good.get());
  m->SetQuencher(true);
  EXPECT_FALSE(m->ReadyForAnalysis(reason));
  EXPECT_EQ(reason, "Data set \"Good\" does not contain necessary external parameter \"[Q]\".");
  m->SetQuencher(false);

  struct Case {
    const char* label;
    void (*change)(TTernionModel&);
    const char* reason;
  };
  // An empty reason marks a change the model must accept. The two such cases pin the limits of the
  // rule: margins equal to -0.2 and 1.2 still pass, and a wish for intervals on C3 matters just
  // when the model's own CIAnalysis is on.
  const Case cases[] = {
      {"fixed C3", [](TTernionModel& t) { t.FluorParameterWithName("C3")->SetFixed(true); },
       "Parameter \"C3\" is an artifact parameter. It cannot be fixed."},
      {"linked B3", [](TTernionModel& t) { t.FluorParameterWithName("B3")->SetLinked(true); },
       "Parameter \"B3\" is an artifact parameter. It cannot be linked."},
      {"C3 asks for intervals",
       [](TTernionModel& t) {
         t.CIAnalysis = true;
         t.FluorParameterWithName("C3")->SetNeedsCIAnalysis(true);
       },
       "Cannot calculate confidential intervals for artifact parameter \"C3\"."},
      {"C1 below -0.2", [](TTernionModel& t) { t.FluorParameterWithName("C1")->SetLeftMargin(-0.3); },
       "Parameter \"C1\" must have Minimum more than 0 and Maximum less than 1."},
      {"B2 above 1.2", [](TTernionModel& t) { t.FluorParameterWithName("B2")->SetRightMargin(1.25); },
       "Parameter \"B2\" must have Minimum more than 0 and Maximum less than 1."},
      {"margins exactly -0.2 and 1.2",
       [](TTernionModel& t) {
         t.FluorParameterWithName("C1")->SetLeftMargin(-0.2);
         t.FluorParameterWithName("B1")->SetRightMargin(1.2);
       },
       ""},
      {"CI wished while the model asks none",
       [](TTernionModel& t) { t.FluorParameterWithName("C3")->SetNeedsCIAnalysis(true); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new model for each case keeps one change from causing the refusal expected of the next.
    auto t = MakeRateModel<TTernionModel>();
    t->AddDataSet(good.get());
    c.change(*t);
    std::string why;
    EXPECT_EQ(t->ReadyForAnalysis(why), std::string(c.reason).empty());
    EXPECT_EQ(why, c.reason);
  }
  m->SetCurrentDataSet(nullptr);
}

TEST(CompartmentModel, DependentParametersLeaveTheFitAndComeBack) {
  auto m = MakeRateModel<TTernionModel>();
  TTypifiedList<TParameterBase> fitted;
  for (TParameter* p : *m->FluorParameters) {
    // Before the analysis each index equals the parameter's place in the list; both calls below
    // have to keep this true for whatever is in the list.
    p->SetOptimizationIndex(fitted.Count());
    fitted.Add(p);
  }
  TParameter* c3 = m->FluorParameterWithName("C3");
  TParameter* b3 = m->FluorParameterWithName("B3");
  const int c3At = fitted.IndexOf(c3);
  const int b3At = fitted.IndexOf(b3);
  const int count = fitted.Count();

  m->BeforeAnalysis(&fitted);
  EXPECT_EQ(fitted.Count(), count - 2);
  EXPECT_FALSE(fitted.Contains(c3));
  EXPECT_FALSE(fitted.Contains(b3));
  EXPECT_TRUE(c3->Fixed);
  EXPECT_EQ(b3->OptimizationIndex, -1);
  EXPECT_EQ(m->DependentCPosition, c3At);
  // C3 leaves first and stands before B3, so B3 has moved up one place when its position is
  // recorded. Were they at 3 and 15, the stored values would be 3 and 14. AfterAnalysis must
  // therefore insert B3 at 14 first and C3 at 3 second, which pushes B3 back to 15.
  EXPECT_EQ(m->DependentBPosition, b3At - 1);
  // The gaps left by the two removals are closed, so the indices run on without a break.
  for (int k = 0; k < fitted.Count(); ++k) EXPECT_EQ(fitted[k]->OptimizationIndex, k);

  // Stands in for the results of a fit. The weights sum to 0.6 and the populations to 0.75, so the
  // dependent ones must return as 0.4 and 0.25.
  SetValues(*m, {{"C1", 0.45}, {"C2", 0.15}, {"B1", 0.7}, {"B2", 0.05}});
  m->AfterAnalysis(&fitted);
  EXPECT_EQ(fitted.Count(), count);
  EXPECT_EQ(fitted.IndexOf(c3), c3At);
  EXPECT_EQ(fitted.IndexOf(b3), b3At);
  for (int k = 0; k < fitted.Count(); ++k) EXPECT_EQ(fitted[k]->OptimizationIndex, k);
  EXPECT_FALSE(c3->Fixed);
  EXPECT_FALSE(b3->Fixed);
  EXPECT_REL_NEAR(c3->Value, 0.4, 1e-14);
  EXPECT_REL_NEAR(b3->Value, 0.25, 1e-14);
  EXPECT_EQ(m->DependentCPosition, -1);
  EXPECT_EQ(m->DependentBPosition, -1);
}
