/*
 * Rebuilds a stored data set from a row held in memory and compares its curves, channel by
 * channel, with values worked out by hand. A test fills a FakeRow, passes it to Rebuilt and reads
 * the public curves of the result; the free curve helpers are called directly. Rebuilt makes a new
 * data set on each call, so a test can change one field of the row and rebuild without curves left
 * over from the case before. The number format is global, and the one test that changes it puts it
 * back.
 */
#include "bramwell/storeddataset.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "syslib/curvememo.h"
#include "syslib/numtext.h"

namespace {

using nv::bramwell::TDS;
// An observation as the data module reads it: its kind, polarisation and the
// curve text of its File column.
struct TObservationFile {
  std::string type;
  std::string polarization;
  std::string file;
};

// A data-set row given directly: settings, flags, memos, files and parameters;
// the files' curves are read as the data module reads them.
struct FakeRow : nv::bramwell::TStoredDataSetRow {
  // The defaults describe an unmodified fluorescence analysis whose measurements were found, so a
  // test states only what differs from that.
  std::map<std::string, double> numbers;
  std::set<std::string> flags;
  std::map<std::string, std::string> memos;
  std::string type = "Fluorescence";
  bool modified = false;
  bool found = true;
  std::vector<TObservationFile> files;
  std::map<std::string, double> parameters;

  // A field that was not set reads as 0, which leaves binning and the compound shift without
  // effect unless a test gives them.
  double Number(const std::string& field) const override {
    auto it = numbers.find(field);
    return it == numbers.end() ? 0 : it->second;
  }
  bool Flag(const std::string& field) const override { return flags.count(field) != 0; }
  std::string Memo(const std::string& field) const override {
    auto it = memos.find(field);
    return it == memos.end() ? std::string() : it->second;
  }
  std::string AnalysisType() const override { return type; }
  bool ModelModified() const override { return modified; }
  bool MeasurementsFound() const override { return found; }
  std::vector<nv::TMeasuredObservation> Observations() const override {
    std::vector<nv::TMeasuredObservation> observations;
    for (const TObservationFile& f : files) {
      nv::TMeasuredObservation& o = observations.emplace_back();
      o.type = f.type;
      o.polarization = f.polarization;
      // The text is parsed on each call, so a change to the files shows in the next rebuild.
      o.counts = nv::ReadCurveMemo(f.file);
    }
    return observations;
  }
  std::optional<double> StoredParameter(const std::string& name) const override {
    auto it = parameters.find(name);
    // No value is not the same as a stored 0: it makes the data set fall back on the factor kept
    // in the row.
    if (it == parameters.end()) return std::nullopt;
    return it->second;
  }

  // A range of a..b with the criterion from c.
  void Range(int a, int b, int c) {
    // Both ends are inclusive: 2..4 is three channels, and a stored memo for that range holds
    // three values.
    numbers["StartAnalysisAt"] = a;
    numbers["EndAnalysisAt"] = b;
    numbers["StartCriterionAt"] = c;
  }
};

TDS Rebuilt(const FakeRow& row) {
  // The channel count comes from the end of the range, so Range has to be set first; an end of 9
  // gives channels 0 to 9, ten in all.
  TDS ds(static_cast<int>(row.Number("EndAnalysisAt")) + 1, row);
  ds.Rebuild();
  return ds;
}

using Curve = std::vector<double>;

TEST(StoredDataSetTest, BinningSumsNeighboursInPlaceAndLeavesTheRest) {
  FakeRow row;
  row.Range(0, 9, 0);
  row.numbers["Binning"] = 3;
  row.files = {{"Sample", "Not Polarized", "1 2 3 4 5 6 7 8 9 10 "}};
  TDS ds = Rebuilt(row);
  // 1+2+3, 4+5+6 and 7+8+9 go into channels 0 to 2. Channels 3 to 9 keep their raw counts and the
  // length stays ten.
  EXPECT_EQ(ds.TotalMeasured, (Curve{6, 15, 24, 4, 5, 6, 7, 8, 9, 10}));

  for (int f : {0, 1}) {
    Curve c{1, 2, 3};
    nv::bramwell::BinCurve(c, 3, f);
    EXPECT_EQ(c, (Curve{1, 2, 3})) << f;
  }
}

TEST(StoredDataSetTest, FilesOfAKindAreAveragedAndASingleFileIsTakenAsItIs) {
  FakeRow row;
  row.Range(0, 2, 0);
  row.files = {{"Sample", "Not Polarized", "1 2 3 "},
               {"Sample", "Not Polarized", "3 4 5 "},
               {"Sample", "Not Polarized", "5 6 "},  // short: the missing channel adds nothing
               {"Background", "Not Polarized", "9 9 9 "}};
  TDS ds = Rebuilt(row);
  // The divisor is the number of files even where one is short: (1+3+5)/3 = 3, (2+4+6)/3 = 4, then
  // (3+5)/3.
  EXPECT_EQ(ds.TotalMeasured, (Curve{3, 4, 8.0 / 3}));
  EXPECT_TRUE(ds.TotalBackground.empty());  // no background flag

  row.files.resize(1);
  EXPECT_EQ(Rebuilt(row).TotalMeasured, (Curve{1, 2, 3}));
  row.files.clear();
  EXPECT_TRUE(Rebuilt(row).TotalMeasured.empty());
  row.files = {{"Sample", "Not Polarized", "1 2 3 "}};
  // The sample file is still in the row; the found flag alone empties the measured curve.
  row.found = false;
  EXPECT_TRUE(Rebuilt(row).TotalMeasured.empty());
}

TEST(StoredDataSetTest, PolarizedBackgroundsAreScaledByTheModelsGammaOrTheStoredFactor) {
  FakeRow row;
  row.Range(0, 1, 0);
  row.flags = {"IsPolarization", "IsBackground"};
  row.numbers["GFactorSam"] = 0.5;
  row.numbers["ParBMFactor"] = 2;
  row.numbers["PerpBMFactor"] = 3;
  row.files = {{"Background", "Parallel", "1 2 "}, {"Background", "Perpendicular", "10 20 "}};

  TDS stored = Rebuilt(row);
  EXPECT_EQ(stored.ParBackground, (Curve{2, 4}));
  EXPECT_EQ(stored.PerpBackground, (Curve{30, 60}));
  // The total is built from the components after their scaling: 2 * 0.5 * 30 + 2 = 32 in channel
  // 0.
  EXPECT_EQ(stored.TotalBackground, (Curve{2 * 0.5 * 30 + 2, 2 * 0.5 * 60 + 4}));

  // Each direction picks its factor separately: the parallel one now takes 10 from the model, the
  // perpendicular one has no parameter and keeps the stored 3.
  row.parameters["Gamma_par"] = 10;
  TDS fitted = Rebuilt(row);
  EXPECT_EQ(fitted.ParBackground, (Curve{10, 20}));
  EXPECT_EQ(fitted.PerpBackground, (Curve{30, 60}));
}

TEST(StoredDataSetTest, PolarizedTotalShiftsThePerpendicularCurveAndAnisotropyOfZeroTotalIsZero) {
  FakeRow row;
  row.Range(0, 3, 0);
  row.flags = {"IsPolarization", "IsConvolution"};
  row.numbers["GFactorSam"] = 1;
  row.numbers["GFactorScat"] = 2;
  row.numbers["CompoundShift"] = 1;
  row.files = {{"Sample", "Parallel", "4 2 0 1 "},
               {"Sample", "Perpendicular", "1 3 0 2 "},
               {"Scatter", "Parallel", "1 0 0 0 "},
               {"Reference", "Perpendicular", "0 1 0 0 "}};
  TDS ds = Rebuilt(row);
  // Total: 2 G perp shifted one channel later, plus par.
  EXPECT_EQ(ds.TotalMeasured, (Curve{4, 2 + 2, 0 + 6, 1 + 0}));
  // Anisotropy uses the unshifted components; a zero total gives 0.
  EXPECT_DOUBLE_EQ(ds.AnisMeasured[0], (4 - 1) / 6.0);
  // Both components are 0 in this channel, so the quotient would be 0/0 without the special case.
  EXPECT_DOUBLE_EQ(ds.AnisMeasured[2], 0);
  // Responses: the scatter G factor without the reference flag.
  EXPECT_EQ(ds.TotalIrf, (Curve{1, 0, 2 * 2 * 1, 0}));

  // Unshifted, the components add within one channel: 4 + 2*1 = 6, 2 + 2*3 = 8, 0, 1 + 2*2 = 5.
  // Without the convolution flag the response stays empty although its files are still there.
  row.numbers["CompoundShift"] = 0;
  row.flags.erase("IsConvolution");
  TDS plain = Rebuilt(row);
  EXPECT_EQ(plain.TotalMeasured, (Curve{6, 8, 0, 5}));
  EXPECT_TRUE(plain.TotalIrf.empty());
}

TEST(StoredDataSetTest, NonPolarizedResponseLosesTheDarkNoiseAndStaysAtLeastZero) {
  FakeRow row;
  row.Range(0, 3, 0);
  row.flags = {"IsConvolution"};
  row.numbers["ParDarkNoise"] = 100;  // stored value, replaced by the model's b
  row.parameters["b"] = 2;
  row.files = {{"Scatter", "Not Polarized", "1 5 2 9 "}};
  // 1 - 2 is cut off at 0, and the rest gives 3, 0 and 7. Subtracting the stored 100 would have
  // left only zeros.
  EXPECT_EQ(Rebuilt(row).TotalIrf, (Curve{0, 3, 0, 7}));
}

TEST(StoredDataSetTest, StoredCurvesFollowTheModelStateAndTheMemos) {
  FakeRow row;
  // The measured curve covers channels 0 to 4, the stored curves only 2 to 4, so index 0 of a
  // stored curve is channel 2.
  row.Range(2, 4, 2);
  row.memos["ParTheorData"] = "10 20 30 ";
  row.memos["ParResiduals"] = "1 -1 1 ";
  row.files = {{"Sample", "Not Polarized", "1 2 3 4 5 "}};

  TDS fitted = Rebuilt(row);
  EXPECT_EQ(fitted.TotalTheory, (Curve{10, 20, 30}));
  EXPECT_EQ(fitted.TotalResidual, (Curve{1, -1, 1}));
  EXPECT_DOUBLE_EQ(fitted.TotalAutocorr[0], 1);
  EXPECT_EQ(fitted.TotalAutocorr.size(), 3u);

  // The memos are unchanged; the modified flag alone drops the stored curves, while the measured
  // one remains.
  row.modified = true;
  TDS modified = Rebuilt(row);
  EXPECT_EQ(modified.TotalMeasured.size(), 5u);
  EXPECT_TRUE(modified.TotalTheory.empty());
  EXPECT_TRUE(modified.TotalAutocorr.empty());

  row.modified = false;
  // A memo of blanks and a line end counts as empty, and missing residuals take the theory with
  // them.
  row.memos["ParResiduals"] = "  \r\n";
  TDS noResiduals = Rebuilt(row);
  EXPECT_TRUE(noResiduals.TotalTheory.empty());
  EXPECT_TRUE(noResiduals.TotalResidual.empty());

  // A range outside the stored channels makes no stored curve.
  row.memos["ParResiduals"] = "1 -1 1 ";
  // In turn: the end before the start, a negative start, the criterion after the end, and the
  // criterion before the start.
  for (auto [a, b, c] :
       {std::tuple{4, 2, 4}, std::tuple{-1, 4, 0}, std::tuple{2, 4, 5}, std::tuple{2, 4, 1}}) {
    row.Range(a, b, c);
    TDS bad = Rebuilt(row);
    EXPECT_TRUE(bad.TotalTheory.empty() && bad.TotalAutocorr.empty()) << a << " " << b << " " << c;
  }
}

TEST(StoredDataSetTest, MemosWrittenWithCommasReadUnderAPointLocale) {
  const nv::TFormatSettings saved = nv::FormatSettings;
  nv::FormatSettings.DecimalSeparator = '.';
  FakeRow row;
  row.Range(0, 1, 0);
  row.files = {{"Sample", "Not Polarized", "1,5 2,25 "}};
  row.memos["ParTheorData"] = "0,5 0,25 ";
  row.memos["ParResiduals"] = "1,5 -1,5 ";
  TDS ds = Rebuilt(row);
  // Restored after the rebuild, which parses the memos, and before the checks, so later tests find
  // the old separator.
  nv::FormatSettings = saved;
  EXPECT_EQ(ds.TotalMeasured, (Curve{1.5, 2.25}));
  EXPECT_EQ(ds.TotalTheory, (Curve{0.5, 0.25}));
  EXPECT_EQ(ds.TotalResidual, (Curve{1.5, -1.5}));
}

TEST(StoredDataSetTest, AutocorrelationStartsAtTheCriterionAndIsZeroOnlyForZeroResiduals) {
  FakeRow row;
  row.memos["ParTheorData"] = "1 1 1 1 ";
  row.memos["ParResiduals"] = "5 -2 3 0,5 ";
  // c = b: a single point, lag 0 only.
  row.Range(3, 6, 6);
  // The criterion's index is 6 - 3 = 3, so only the residual 0,5 counts; divided by itself it
  // gives 1, and the places before it stay 0.
  EXPECT_EQ(Rebuilt(row).TotalAutocorr, (Curve{0, 0, 0, 1}));
  // The one residual that counts is now 0, and the result is 0 instead of a division by zero; 5,
  // -2 and 3 lie before the criterion.
  row.memos["ParResiduals"] = "5 -2 3 0 ";
  EXPECT_EQ(Rebuilt(row).TotalAutocorr, (Curve{0, 0, 0, 0}));
  // From the criterion start on, the shared definition over b - c + 1 points.
  row.memos["ParResiduals"] = "9 1 -1 1 ";
  // Index 1 is now lag 0, and the 9 in front of it has no influence.
  row.Range(3, 6, 4);
  const Curve ac = Rebuilt(row).TotalAutocorr;
  EXPECT_EQ(ac[0], 0);
  EXPECT_DOUBLE_EQ(ac[1], 1);
  EXPECT_EQ(ac[3], 0);  // lag 2 is past half the span
}

TEST(StoredDataSetTest, AnisotropyAnalysisBuildsTotalAndAnisotropyFromTheComponents) {
  FakeRow row;
  row.type = "Anisotropy";
  row.Range(0, 2, 0);
  row.numbers["GFactorSam"] = 1;
  row.memos = {{"ParTheorData", "4 0 1 "},  {"ParResiduals", "0 0 0 "},   {"PerpTheorData", "1 0 2 "},
               {"PerpResiduals", "0 0 0 "}, {"TotalResiduals", "0 0 0 "}, {"AnisResiduals", "0 0 0 "}};
  TDS ds = Rebuilt(row);
  // Total is par + 2 G perp: 4+2, 0, 1+4. Anisotropy is (par - perp) / total: 3/6, 0 for the zero
  // total, -1/5.
  EXPECT_EQ(ds.TotalTheory, (Curve{6, 0, 5}));
  EXPECT_EQ(ds.AnisTheory, (Curve{0.5, 0, -0.2}));
  // Zero residuals: the components keep lag 0 = 1, the total is all 0.
  EXPECT_EQ(ds.ParAutocorr[0], 1);
  EXPECT_EQ(ds.PerpAutocorr[0], 1);
  EXPECT_EQ(ds.AnisAutocorr[0], 1);
  EXPECT_EQ(ds.TotalAutocorr, (Curve{0, 0, 0}));

  // One missing component memo also removes both curves combined from it; the parallel curve needs
  // only its own.
  row.memos.erase("PerpResiduals");
  TDS noPerp = Rebuilt(row);
  EXPECT_FALSE(noPerp.ParTheory.empty());
  EXPECT_TRUE(noPerp.PerpTheory.empty());
  EXPECT_TRUE(noPerp.TotalTheory.empty());
  EXPECT_TRUE(noPerp.AnisTheory.empty());
}

TEST(StoredDataSetTest, NormalizeToMaxScalesToTheTargetAndCopiesAZeroCurve) {
  const double source[] = {1, 4, 2};
  double out[3];
  // The largest value is 4, so each channel is multiplied by 8/4 = 2.
  nv::bramwell::NormalizeToMax(source, out, 8, 3);
  EXPECT_EQ(Curve(out, out + 3), (Curve{2, 8, 4}));
  // With a maximum of 0 there is no factor to reach 8, so the values are copied, the negative one
  // included.
  const double zeros[] = {0, -1, 0};
  nv::bramwell::NormalizeToMax(zeros, out, 8, 3);
  EXPECT_EQ(Curve(out, out + 3), (Curve{0, -1, 0}));
  EXPECT_EQ(nv::bramwell::MaxOfCurve(zeros, 3), 0);
}

}  // namespace
