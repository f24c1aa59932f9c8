#pragma once
#include <memory>
#include <vector>

#include "halyard/dbdswizardform.h"

namespace nv {

class TIPHDPQData;
class TMeasurementSink;

// The add-data-set wizard for PHD histogram files: the same pages, checks and
// options, with a Finish step that reads the files through the PHD importer and
// links the rows it wrote to one data set or to one data set per sample curve.
class TCFDWizard : public TDBDSWizardForm {
  Q_OBJECT

 public:
  // The importer writes through `sink` (the module's sink when null); every
  // observation it appends is recorded for linking.
  explicit TCFDWizard(TDBModule& module, QWidget* owner = nullptr, TMeasurementSink* sink = nullptr);
  ~TCFDWizard() override;

  void ImportData() override;
  // Reads the files of one list; false when the importer refused one.
  bool ImportList(const QStringList& folders, const QStringList& names, const QString& polarization,
                  const QString& type);
  // Links the given rows (ObservationIDs) to one data set or one data set per sample curve.
  void LinkImportedRows(const std::vector<int>& observationIDs);

  TIPHDPQData& Importer() { return *importer_; }
  QStringList FileTypes() const override;

 protected:
  // The time step comes from the first file: nothing is read when the page shows.
  void ParametersPageShown() override {}
  void BeforeStoreRow() override;

 public:
  bool FirstFile = true;

 private:
  class TRecordingSink;
  std::unique_ptr<TRecordingSink> sink_;
  std::unique_ptr<TIPHDPQData> importer_;
};

}  // namespace nv
