#include "measurementdb/importservice.h"

#include <string>

#include "measurementdb/curvefile.h"
#include "platform/dberror.h"
#include "readers/iphdpqdata.h"
#include "readers/measurementsink.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

TStoredFileQuestion::~TStoredFileQuestion() = default;
TImportTransaction::~TImportTransaction() = default;

namespace {

const QString kSample = QStringLiteral("Sample");

QString Title(const QString& name) { return QString::fromStdString(ExtractFileTitle(name.toStdString())); }

QVariant ValueOf(const TFieldValues& fields, const char* name) {
  for (const TFieldValue& f : fields)
    if (f.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return f.Value;
  return {};
}

// The fields of a new stored file of one curve.
TFieldValues FileFields(const TCurveText& curve, const QString& name, const QString& type,
                        const QString& polarization, const QString& group) {
  TFieldValues fields = {{QStringLiteral("File"), QString::fromStdString(curve.Text)},
                         {QStringLiteral("FileName"), name},
                         {QStringLiteral("NumChannels"), curve.Count},
                         {QStringLiteral("Type"), type},
                         {QStringLiteral("Polarization"), polarization}};
  if (!group.isEmpty()) fields.push_back({QStringLiteral("FilesGroupName"), group});
  return fields;
}

// Views of the data sets are held while a scope writes several rows.
class THeldDisplays {
 public:
  explicit THeldDisplays(TImportStore& store) : store_(store) { store_.HoldDisplays(true); }
  ~THeldDisplays() { store_.HoldDisplays(false); }
  THeldDisplays(const THeldDisplays&) = delete;
  THeldDisplays& operator=(const THeldDisplays&) = delete;

 private:
  TImportStore& store_;
};

void ImportWarning(const std::string& text) {
  Host().ShowBox({text, "File Import Warning", TBoxIcon::kWarning, bbOk, mrOk, TBoxBeep::kIcon});
}

}  // namespace

// Passes every write of the PHD reader on and keeps the id of each file it
// stores, so that exactly those files are linked.
class TImportService::TRecordingSink : public TMeasurementSink {
 public:
  explicit TRecordingSink(TMeasurementSink& inner) : inner_(inner) {}
  std::string DataSetDescription() override { return inner_.DataSetDescription(); }
  double DataSetTimeStep() override { return inner_.DataSetTimeStep(); }
  void PostDataSetFields(const TDataSetImportFields& fields) override { inner_.PostDataSetFields(fields); }
  int32_t AppendObservation(const TObservationRecord& record) override {
    const int32_t id = inner_.AppendObservation(record);
    Appended.push_back(id);
    return id;
  }
  void LinkObservation(int32_t observationID) override { inner_.LinkObservation(observationID); }

  std::vector<int> Appended;

 private:
  TMeasurementSink& inner_;
};

TImportService::TImportService(TImportStore& store, TStoredFileQuestion* question, TMeasurementSink* fileSink)
    : store_(store), question_(question), file_sink_(fileSink) {}

int TImportService::Run(const TImportPlan& plan) {
  reading_.reset();
  writing_ = -1;
  apply_to_all_ = false;
  aborted_ = false;
  const std::unique_ptr<TImportTransaction> transaction = store_.BeginImport();
  TImportTarget target = plan.Target;
  if (plan.Format == TImportFormat::DataSetTable && !plan.DataSets.empty()) {
    writing_ = 0;
    const TFieldValues& first = plan.DataSets.front().Fields;
    target.Fields.insert(target.Fields.end(), first.begin(), first.end());
  }
  const int dataSetID = store_.StoreTarget(target);
  switch (plan.Format) {
    case TImportFormat::TextFiles:
      ImportTextFiles(plan, dataSetID);
      break;
    case TImportFormat::PHDFiles:
      ImportPHDFiles(plan, dataSetID);
      break;
    case TImportFormat::DataSetTable:
      ImportDataSetTable(plan, dataSetID);
      break;
  }
  transaction->Commit();
  return dataSetID;
}

// ---------------------------------------------------------------- text files

void TImportService::ImportTextFiles(const TImportPlan& plan, int dataSetID) {
  // The stored files of each list, for the column data sets to link.
  std::vector<std::vector<int>> stored(plan.Lists.size());
  for (size_t l = 0; l < plan.Lists.size() && !aborted_; ++l) {
    const TImportList& list = plan.Lists[l];
    for (const TImportFile& file : list.Files) {
      reading_ = file;
      const int id = ImportTextFile(plan, list, file, dataSetID);
      if (aborted_) break;
      if (id != 0) stored[l].push_back(id);
    }
  }
  reading_.reset();
  if (plan.Text.SplitPolarized) store_.SplitPolarized(plan.Text.SplitWithTotal);
  if (plan.Text.ColumnDataSetsFrom <= 0) return;
  THeldDisplays held(store_);
  // Every column data set starts from the target's fields, whichever list it comes from.
  const TFieldValues saved = store_.CurrentDataSetFields();
  for (const TImportList& list : plan.Lists) {
    if (list.Type != kSample || list.Files.empty()) continue;
    // The response files, then the background files, of the sample list's polarization.
    std::vector<int> linked;
    for (const bool background : {false, true})
      for (size_t l = 0; l < plan.Lists.size(); ++l) {
        const TImportList& other = plan.Lists[l];
        if (other.Type == kSample || other.Polarization != list.Polarization ||
            (other.Type == QLatin1String("Background")) != background)
          continue;
        linked.insert(linked.end(), stored[l].begin(), stored[l].end());
      }
    reading_ = list.Files.front();
    CreateColumnDataSets(plan, list, saved, linked);
  }
}

int TImportService::StoreCurve(const TImportPlan& plan, const TImportFile& file, TCurveLayout layout,
                               int column, const QString& name, const QString& type,
                               const QString& polarization) {
  const TCurveText curve = ReadCurveText(file.Path.toStdString(), layout, column, plan.Text.Options);
  return store_.AppendFile(FileFields(curve, name, type, polarization, plan.FilesGroup));
}

// Stores one listed file and links it; returns the ObservationID of a file of
// one curve (0 for a file of two).
int TImportService::ImportTextFile(const TImportPlan& plan, const TImportList& list, const TImportFile& file,
                                   int dataSetID) {
  const QString title = Title(file.Name);
  const struct {
    int column;
    QString suffix, type, polarization;
  } pairs[2][2] = {
      {{0, QStringLiteral("_irf/ref"), plan.Text.ResponseType, list.Polarization},
       {1, QStringLiteral("_data"), kSample, list.Polarization}},
      {{1, QStringLiteral("_v"), list.Type, QStringLiteral("Parallel")},
       {2, QStringLiteral("_h"), list.Type, QStringLiteral("Perpendicular")}},
  };
  if (plan.Text.Kind != TTextFileKind::OneCurve) {
    for (const auto& part : pairs[plan.Text.Kind == TTextFileKind::ResponseAndSample ? 0 : 1])
      store_.Link(dataSetID, StoreCurve(plan, file, TCurveLayout::Columns, part.column, title + part.suffix,
                                        part.type, part.polarization));
    return 0;
  }
  const auto store = [&](const QString& name) {
    return StoreCurve(plan, file, list.Layout, 0, name, list.Type, list.Polarization);
  };
  int id = store_.FindStoredFile(title, list.Type);
  if (id == 0) {
    id = store(title);
  } else if (!apply_to_all_) {
    const TStoredFileQuestion::TChoice choice =
        question_ ? question_->Ask(plan.Text.AskByTitle ? title : file.Name) : TStoredFileQuestion::Cancel;
    if (choice == TStoredFileQuestion::Cancel) {
      aborted_ = true;
      return 0;
    }
    if (choice == TStoredFileQuestion::ImportFile) id = store(question_->FileName());
    apply_to_all_ = choice == TStoredFileQuestion::SkipImport && question_->DoItFor();
  }
  if (!plan.Text.LinkOnce || !store_.IsLinked(dataSetID, id)) store_.Link(dataSetID, id);
  return id;
}

void TImportService::CreateColumnDataSets(const TImportPlan& plan, const TImportList& list,
                                          const TFieldValues& saved, const std::vector<int>& linked) {
  const int first = plan.Text.ColumnDataSetsFrom;
  const TImportFile& file = list.Files.front();
  const QString name = ValueOf(saved, "Name").toString();
  const QString title = Title(file.Name);
  int columns = 0;
  int32_t count = 0;
  const std::vector<std::string> texts =
      ReadCurveColumns(file.Path.toStdString(), first, plan.Text.Options, columns, count);
  for (int k = first; k < columns; ++k) {
    // The curve's number: the first column of values is curve 1.
    const QString label = QString::number(k - first + 2);
    TFieldValues fields = saved;
    fields.push_back({QStringLiteral("Name"), name + QLatin1Char('_') + label});
    const int dataSetID = store_.AppendDataSet(fields);
    const TCurveText curve{texts[static_cast<size_t>(k - first)], count};
    store_.Link(dataSetID, store_.AppendFile(FileFields(curve, title + QLatin1Char('_') + label, kSample,
                                                        list.Polarization, plan.FilesGroup)));
    for (const int id : linked) store_.Link(dataSetID, id);
  }
}

// ---------------------------------------------------------------- PHD files

void TImportService::ImportPHDFiles(const TImportPlan& plan, int dataSetID) {
  const TPHDImport& phd = plan.PHD;
  TRecordingSink sink(file_sink_ ? *file_sink_ : store_);
  TIPHDPQData importer(sink);
  importer.SingleFile = phd.SingleFile;
  importer.BackgroundAction = phd.SingleFile ? 0 : phd.BackgroundAction;
  importer.ScatterAction = phd.SingleFile ? 0 : phd.ScatterAction;
  importer.FilesGroup = plan.FilesGroup.toStdString();
  for (const TImportList& list : plan.Lists)
    for (const TImportFile& file : list.Files) {
      reading_ = file;
      const int dot = static_cast<int>(file.Name.lastIndexOf(QLatin1Char('.')));
      const QString name = dot > 0 ? file.Name.left(dot) : file.Name;
      // The reader has told the user why it refused the file.
      if (!importer.ImportFile(file.Path.toStdString(), name.toStdString(), list.Polarization.toStdString(),
                               list.Type.toStdString()))
        throw EAbort();
    }
  if (phd.SingleFile) {
    // The rows were linked as they were read; their type and polarization are the user's.
    store_.EditDataSet();
    if (importer.HasWarning) ImportWarning(importer.WarningText);
    return;
  }
  reading_.reset();

  std::vector<int> samples, shared;
  const std::vector<std::pair<int, QString>> rows = store_.FileTypes(sink.Appended);
  for (const auto& [id, type] : rows) (type == kSample ? samples : shared).push_back(id);
  const size_t expected =
      static_cast<size_t>((1 + (phd.Convolved ? 1 : 0) + (phd.Background ? 1 : 0)) * (phd.Polarized ? 2 : 1));
  // Summed background curves make the data set's background factors smaller.
  const auto correctFactors = [&] {
    if (!phd.Background) return;
    const TFieldValues fields = store_.CurrentDataSetFields();
    const double parallel = ValueOf(fields, "ParBMFactor").toDouble();
    if (parallel == importer.ParBMCorrection) return;
    const double perpendicular = ValueOf(fields, "PerpBMFactor").toDouble();
    store_.UpdateDataSet({{QStringLiteral("ParBMFactor"), parallel * importer.ParBMCorrection},
                          {QStringLiteral("PerpBMFactor"), perpendicular * importer.PerpBMCorrection}});
  };
  const auto units = [&phd](bool kind) { return kind ? (phd.Polarized ? 2 : 1) : 0; };
  if (!phd.DataSetPerSample || rows.size() == expected || importer.SampleUnits <= 1) {
    // Everything goes to the one data set.
    correctFactors();
    for (const auto& row : rows) store_.Link(dataSetID, row.first);
  } else if (importer.ScatterUnits != units(phd.Convolved) ||
             importer.BackgroundUnits != units(phd.Background)) {
    ImportWarning(
        "Creation of DataSets was aborted. Wizard can not create several DataSets if a number of Scatter "
        "and/or "
        "Background data units were imported. Please create DataSets manually.");
  } else if (!samples.empty()) {
    correctFactors();
    const TFieldValues saved = store_.CurrentDataSetFields();
    const QString name = ValueOf(saved, "Name").toString();
    const bool parameters = store_.HasParameters(dataSetID);
    store_.Link(dataSetID, samples.front());
    for (const int id : shared) store_.Link(dataSetID, id);
    for (size_t n = 1; n < samples.size(); ++n) {
      THeldDisplays held(store_);
      TFieldValues fields = saved;
      // Named by the number of its sample curve (the first data set holds
      // curve 1), as the stored curves of a file are: "<name>.002" holds
      // "<file>.002".
      fields.push_back({QStringLiteral("Name"),
                        name + QLatin1Char('.') + QStringLiteral("%1").arg(n + 1, 3, 10, QLatin1Char('0'))});
      const int id = store_.AppendDataSet(fields);
      if (parameters) store_.CopyParameters(dataSetID);
      store_.Link(id, samples[n]);
      for (const int s : shared) store_.Link(id, s);
    }
  }
  if (importer.HasWarning) ImportWarning(importer.WarningText);
}

// ---------------------------------------------------------------- tables of data sets

void TImportService::ImportDataSetTable(const TImportPlan& plan, int targetID) {
  // The first data set is the target, stored already; the further ones start from its fields.
  const TFieldValues saved = store_.CurrentDataSetFields();
  for (size_t i = 0; i < plan.DataSets.size(); ++i) {
    const TTableDataSet& entry = plan.DataSets[i];
    writing_ = static_cast<int>(i);
    int dataSetID = targetID;
    if (i > 0) {
      TFieldValues fields = saved;
      fields.insert(fields.end(), entry.Fields.begin(), entry.Fields.end());
      dataSetID = store_.AppendDataSet(fields);
    }
    for (const TParameterValue& parameter : entry.Parameters) store_.AddParameter(parameter);
    for (const TFieldValues& file : entry.Files) store_.Link(dataSetID, store_.AppendFile(file));
  }
}

}  // namespace nv
