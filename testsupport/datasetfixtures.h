#pragma once
#include <string>
#include <vector>

#include "framework/dataset.h"
#include "framework/expdatasrc.h"
#include "framework/thmodel.h"
#include "syslib/numtext.h"

namespace nvtest {

// A model with no decay of its own: enough to attach to data sets and to carry
// the artifact parameters ("Shift", background factors).
class TStubModel : public nv::TTheoreticalModel {
 public:
  std::string GetType() override { return "Stub"; }
  bool GetCapability1() override { return false; }
  bool GetCapability2() override { return false; }
  bool GetCapability3() override { return false; }
  int GetCapabilityCode() override { return 0; }
};

// Stored counts of one observation: every number followed by a blank.
inline std::string Counts(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += nv::FloatToStrWithPoint(v) + " ";
  return text;
}

// A group line of a measured source: the counts of observation id.
inline nv::TSourceCurve CountsLine(int id, const std::vector<double>& values) {
  return nv::TSourceCurve{std::to_string(id), values, {}};
}

// A group line that reads a text file of numbers.
inline nv::TSourceCurve FileLine(const std::string& path) { return nv::TSourceCurve{{}, {}, path}; }

inline nv::TExperimentalDataSource& Measured(nv::TFluorDataSet& d) {
  return *static_cast<nv::TExperimentalDataSource*>(d.Source);
}

// Sets the decimal separator of the user's number form for one scope.
struct ScopedDecimalSeparator {
  explicit ScopedDecimalSeparator(char c) : saved(nv::FormatSettings.DecimalSeparator) {
    nv::FormatSettings.DecimalSeparator = c;
    nv::FormatSettings.ThousandSeparator = c == ',' ? '.' : ',';
  }
  ~ScopedDecimalSeparator() {
    nv::FormatSettings.DecimalSeparator = saved;
    nv::FormatSettings.ThousandSeparator = saved == ',' ? '.' : ',';
  }
  char saved;
};

}  // namespace nvtest
