#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/measureddataset.h"

namespace nv::bramwell {

// What the rebuild of a stored data set reads: the data-set row of the analysis
// (its settings and stored memos, joined with the measurements flags), the
// analysis type, the model state, the observations with their counts and the
// model's stored parameters. The data module gives it over its queries; tests
// give it directly.
class TStoredDataSetRow {
 public:
  virtual ~TStoredDataSetRow() = default;
  // A number column of the row (settings such as "Binning", "GFactorSam"); 0 when null.
  virtual double Number(const std::string& field) const = 0;
  // A flag column of the row ("IsPolarization", "IsBackground", ...); false when null or blank.
  virtual bool Flag(const std::string& field) const = 0;
  // A memo column of the row ("ParTheorData", ...); empty when null.
  virtual std::string Memo(const std::string& field) const = 0;
  // The analysis type of the analysis: "Fluorescence", "Anisotropy" or "Mixed".
  virtual std::string AnalysisType() const = 0;
  // The model was changed after its fit (or has no "Modified" row): its stored
  // curves no longer belong to it.
  virtual bool ModelModified() const = 0;
  // The measurements database was reached and holds the data set.
  virtual bool MeasurementsFound() const = 0;
  // The observations of the data set (read only when MeasurementsFound).
  virtual std::vector<TMeasuredObservation> Observations() const = 0;
  // The value of a parameter of the data set's own model (not of its
  // sub-models); none when the model has no parameter of that name.
  virtual std::optional<double> StoredParameter(const std::string& name) const = 0;
};

// One stored data set of an analysis rebuilt for display: the measured,
// instrument-response and background curves recomputed from the observations
// with the stored settings, the stored theory and residual curves, and the
// total and anisotropy curves and residual autocorrelations the analysis
// database makes of them (analysisdb/storedcurves.h).
//
// An empty curve is an absent one. Measured, instrument-response and background
// curves have ChannelCount entries by channel; theory, residual and
// autocorrelation curves have EndAnalysisAt - StartAnalysisAt + 1 entries, entry
// i belonging to channel StartAnalysisAt + i.
class TDS {
 public:
  // Takes G, the polarisation and convolution flags and the analysis type from
  // the row; all curves empty. The row must outlive the object's Rebuild.
  TDS(int channelCount, const TStoredDataSetRow& row);

  // Fills the curves. A memo that is not a curve text raises EConvertError;
  // the curves made before stay.
  void Rebuild();

  // Steps of the rebuild.
  void LoadMeasuredCurves();
  // The mean of the observations that pass the test (a single one unchanged),
  // or an empty curve when none does.
  std::vector<double> ReadSummedCurve(const std::vector<TMeasuredObservation>& observations,
                                      const std::function<bool(const TMeasuredObservation&)>& test) const;
  // The parameter of the data set's model, else the row's fallback column.
  double GetStoredParameter(const std::string& name, const std::string& fallbackField) const;

  int ChannelCount() const { return channel_count_; }
  double SampleGFactor() const { return g_; }
  bool IsAnisotropy() const { return is_anisotropy_; }
  bool IsPolarization() const { return is_polarization_; }
  bool IsConvolution() const { return is_convolution_; }

  std::vector<double> ParMeasured, ParIrf, ParBackground, ParTheory, ParResidual, ParAutocorr;
  std::vector<double> PerpMeasured, PerpIrf, PerpBackground, PerpTheory, PerpResidual, PerpAutocorr;
  std::vector<double> TotalMeasured, TotalIrf, TotalBackground, TotalTheory, TotalResidual, TotalAutocorr;
  std::vector<double> AnisMeasured, AnisTheory, AnisResidual, AnisAutocorr;

 private:
  const TStoredDataSetRow& row_;
  int channel_count_;
  double g_;
  bool is_anisotropy_;
  bool is_polarization_;
  bool is_convolution_;
};

// Sums f neighbouring entries in place: with m = n / f, entry k (k < m) becomes
// the sum of entries k*f .. k*f+f-1; entries from m on keep their values. The
// sums are not divided by f. f < 2 changes nothing.
void BinCurve(std::vector<double>& curve, int n, int f);

// The largest of the first n values (curve[0] when n is 1; 0 for n < 1).
double MaxOfCurve(const double* curve, int n);
// destination[i] = target * source[i] / MaxOfCurve(source); a source whose
// maximum is 0 is copied unscaled.
void NormalizeToMax(const double* source, double* destination, double target, int n);

}  // namespace nv::bramwell
