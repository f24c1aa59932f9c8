#pragma once
#include <string>

#include "readers/icfddata.h"

namespace nv {

// Importer of PHD histogram files (format version 2.0): each curve becomes one
// Observations row, or all curves of a file one summed or averaged row; the
// first file of an import sets the data set's date, description, time step and
// group name. The whole file is read and checked before anything is written.
class TIPHDPQData : public TICFDData {
 public:
  using TICFDData::TICFDData;
  std::string Description() const override;
  bool ImportFile(const std::string& path, const std::string& name, const std::string& polarization,
                  const std::string& type) override;
};

}  // namespace nv
