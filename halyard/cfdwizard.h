#pragma once
#include <memory>
#include <vector>

#include "halyard/dbdswizardform.h"

namespace nv {

class TPassingSink;

}  // namespace nv

namespace nv::halyard {

// The add-data-set wizard for PHD histogram files: the same pages, checks and
// options, with a Finish step that reads the files through the PHD importer and
// links the rows it wrote to one data set or to one data set per sample curve.
class TCFDWizard : public TDBDSWizardForm {
  Q_OBJECT

 public:
  // The importer writes through `sink`, which passes the rows on (straight to the repository when null).
  explicit TCFDWizard(TDBModule& module, QWidget* owner = nullptr, TPassingSink* sink = nullptr);
  ~TCFDWizard() override;

  TImportPlan BuildPlan() const override;
  QStringList FileTypes() const override;

 protected:
  // The time step comes from the first file: nothing is read when the page shows.
  void ParametersPageShown() override {}
  TPassingSink* FileSink() override { return sink_; }

 private:
  TPassingSink* sink_;
};

}  // namespace nv::halyard
