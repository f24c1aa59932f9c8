/*
 * Carries out an import plan inside one transaction: Run opens it, Write chooses the branch for
 * the plan's format, and the commit follows only if that branch returns without an exception. The
 * branches store files and data sets through the repository and link them by id. They share
 * result_, which notes the file or data set being worked on, so a failed import can be traced to
 * its place. A Cancel answer ends the file loop without an exception, so it does not by itself
 * undo files stored before it.
 */
#include "measurementdb/importservice.h"

#include <QDate>
#include <cmath>
#include <memory>
#include <string>

#include "measurementdb/curvefile.h"
#include "measurementdb/measurementrepository.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "readers/iphdpqdata.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

TStoredFileQuestion::~TStoredFileQuestion() = default;

namespace {

const QString kSample = QStringLiteral("Sample");

QString Title(const QString& name) { return QString::fromStdString(ExtractFileTitle(name.toStdString())); }

// Returns the first match, ignoring case, so a field appended later under the same name is not
// seen. A missing field gives an invalid QVariant, which reads as 0 or an empty string.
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
  // Without a group the field is left out altogether, not written as an empty text.
  if (!group.isEmpty()) fields.push_back({QStringLiteral("FilesGroupName"), group});
  return fields;
}

}  // namespace

// The readers' sink over the repository: the current data set is the target.
class TImportService::TTargetSink : public TMeasurementSink {
 public:
  // The flag is held by reference: the caller passes result_.DataSetsWritten, so a write made
  // through the sink shows in the result directly.
  TTargetSink(TMeasurementRepository& repository, int dataSetID, bool& written)
      : repository_(repository), id_(dataSetID), written_(written) {}
  std::string DataSetDescription() override { return Field("Description").toString().toStdString(); }
  double DataSetTimeStep() override { return Field("TimeStep").toDouble(); }
  void PostDataSetFields(const TDataSetImportFields& fields) override {
    // The date is a count of days from 30 December 1899. floor drops the time of day, also below
    // zero: 2.75 becomes day 2, 1 January 1900, and -0.5 becomes 29 December 1899. Without a date
    // the field gets an invalid QVariant.
    const QVariant date =
        fields.ObservDate
            ? QVariant(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(*fields.ObservDate))))
            : QVariant();
    repository_
        .UpdateDataSet(id_, {{QStringLiteral("ObservDate"), date},
                             {QStringLiteral("Description"), QString::fromStdString(fields.Description)},
                             {QStringLiteral("TimeStep"), fields.TimeStep},
                             {QStringLiteral("GroupName"), QString::fromStdString(fields.GroupName)}})
        .Take();
    written_ = true;
  }
  // Storing does not link; linking is a separate call, so a stored file can be assigned to a data
  // set later.
  int32_t AppendObservation(const TObservationRecord& record) override {
    return repository_.AppendObservation(record).Take();
  }
  void LinkObservation(int32_t observationID) override { repository_.Link(id_, observationID).Take(); }

 private:
  // Asks the repository on each call instead of caching, so fields posted earlier in the import
  // are seen.
  QVariant Field(const char* name) { return ValueOf(repository_.DataSetFields(id_).Take(), name); }

  TMeasurementRepository& repository_;
  int id_;
  bool& written_;
};

// Passes every write of the PHD reader on and keeps the id of each file it
// stores, so that exactly those files are linked.
class TImportService::TRecordingSink : public TMeasurementSink {
 public:
  // The inner sink is only referenced and must outlive this one.
  explicit TRecordingSink(TMeasurementSink& inner) : inner_(inner) {}
  std::string DataSetDescription() override { return inner_.DataSetDescription(); }
  double DataSetTimeStep() override { return inner_.DataSetTimeStep(); }
  void PostDataSetFields(const TDataSetImportFields& fields) override { inner_.PostDataSetFields(fields); }
  int32_t AppendObservation(const TObservationRecord& record) override {
    const int32_t id = inner_.AppendObservation(record);
    // Recorded after the inner call returns, so an append that throws leaves no id behind.
    Appended.push_back(id);
    return id;
  }
  void LinkObservation(int32_t observationID) override { inner_.LinkObservation(observationID); }

  std::vector<int> Appended;

 private:
  TMeasurementSink& inner_;
};

// Both pointers may be null. Without a question, a file already stored counts as Cancel; without a
// tap, the recording sink writes straight to the target.
TImportService::TImportService(TMeasurementRepository& repository, TStoredFileQuestion* question,
                               TPassingSink* tap)
    : repository_(repository), question_(question), tap_(tap) {}

// Resets the answers and the result first, so one service can run several plans. An exception is
// not passed on but returned in Failure.
TImportResult TImportService::Run(const TImportPlan& plan, int targetID) {
  result_ = TImportResult();
  apply_to_all_ = false;
  aborted_ = false;
  try {
    const std::unique_ptr<TTransaction> transaction = repository_.Begin();
    Write(plan, targetID);
    // Commit stands inside the try block, so a failing commit is reported like a failing import.
    transaction->Commit();
  } catch (...) {
    // The id and the written flag would speak of rows that were not committed, so they are
    // cleared. File, DataSet and Boxes stay, to show where the import stopped and what to tell the
    // user.
    result_.Failure = std::current_exception();
    result_.LastDataSetID = 0;
    result_.DataSetsWritten = false;
    return std::move(result_);
  }
  result_.File.reset();
  result_.DataSet = -1;
  return std::move(result_);
}

void TImportService::Write(const TImportPlan& plan, int targetID) {
  switch (plan.Format) {
    case TImportFormat::TextFiles:
      ImportTextFiles(plan, targetID);
      break;
    case TImportFormat::PHDFiles:
      ImportPHDFiles(plan, targetID);
      break;
    case TImportFormat::DataSetTable:
      ImportDataSetTable(plan, targetID);
      break;
  }
}

// New data sets of all three formats are made here, which keeps LastDataSetID at the latest one.
// The result changes only once the row is stored.
int TImportService::AppendDataSet(const TFieldValues& fields) {
  const int id = repository_.AppendDataSet(fields).Take();
  result_.LastDataSetID = id;
  result_.DataSetsWritten = true;
  return id;
}

// The box is queued in the result, not shown, so no dialog holds up the open transaction.
void TImportService::Warn(const std::string& text) {
  result_.Boxes.push_back({text, "File Import Warning", TBoxIcon::kWarning, bbOk, mrOk, TBoxBeep::kIcon});
}

// ---------------------------------------------------------------- text files

void TImportService::ImportTextFiles(const TImportPlan& plan, int dataSetID) {
  // The stored files of each list, for the column data sets to link.
  std::vector<std::vector<int>> stored(plan.Lists.size());
  for (size_t l = 0; l < plan.Lists.size() && !aborted_; ++l) {
    const TImportList& list = plan.Lists[l];
    for (const TImportFile& file : list.Files) {
      // Set before the import of the file, so an exception leaves the culprit in the result.
      result_.File = file;
      const int id = ImportTextFile(plan, list, file, dataSetID);
      if (aborted_) break;
      // Files of two curves return 0 and are not remembered, so column data sets cannot link them.
      if (id != 0) stored[l].push_back(id);
    }
  }
  result_.File.reset();
  if (plan.Text.SplitPolarized) {
    // The split is a callable set from outside, needed only by plans that ask for it; without it
    // the import ends as a failure.
    if (!Split) throw std::logic_error("the import of a polarized data set has no split");
    Split(dataSetID, plan.Text.SplitWithTotal);
  }
  if (plan.Text.ColumnDataSetsFrom <= 0) return;
  // Every column data set starts from the target's fields, whichever list it comes from.
  const TFieldValues saved = repository_.DataSetFields(dataSetID).Take();
  for (const TImportList& list : plan.Lists) {
    if (list.Type != kSample || list.Files.empty()) continue;
    // The response files, then the background files, of the sample list's polarization.
    std::vector<int> linked;
    // Two passes over the lists fix the order: the first skips Background lists, the second skips
    // all others. Lists given as Background, Scatter are still linked Scatter first.
    for (const bool background : {false, true})
      for (size_t l = 0; l < plan.Lists.size(); ++l) {
        const TImportList& other = plan.Lists[l];
        if (other.Type == kSample || other.Polarization != list.Polarization ||
            (other.Type == QLatin1String("Background")) != background)
          continue;
        linked.insert(linked.end(), stored[l].begin(), stored[l].end());
      }
    result_.File = list.Files.front();
    CreateColumnDataSets(plan, list, saved, linked);
  }
}

int TImportService::StoreCurve(const TImportPlan& plan, const TImportFile& file, TCurveLayout layout,
                               int column, const QString& name, const QString& type,
                               const QString& polarization) {
  // The file is read anew for each curve, so a file of two curves is parsed twice.
  const TCurveText curve = ReadCurveText(file.Path.toStdString(), layout, column, plan.Text.Options);
  return repository_.AppendFile(FileFields(curve, name, type, polarization, plan.FilesGroup)).Take();
}

// Stores one listed file and links it; returns the ObservationID of a file of
// one curve (0 for a file of two).
int TImportService::ImportTextFile(const TImportPlan& plan, const TImportList& list, const TImportFile& file,
                                   int dataSetID) {
  const QString title = Title(file.Name);
  // The first row serves ResponseAndSample, whose lines have no time, hence columns 0 and 1. The
  // second serves TimeAndTwoCurves, where column 0 is the time: "decay" gives "decay_v" from
  // column 1 and "decay_h" from column 2.
  const struct {
    int column;
    QString suffix, type, polarization;
  } pairs[2][2] = {
      {{0, QStringLiteral("_irf/ref"), plan.Text.ResponseType, list.Polarization},
       {1, QStringLiteral("_data"), kSample, list.Polarization}},
      {{1, QStringLiteral("_v"), list.Type, QStringLiteral("Parallel")},
       {2, QStringLiteral("_h"), list.Type, QStringLiteral("Perpendicular")}},
  };
  // These kinds do not look for a stored file of the same title, so importing one again adds new
  // rows.
  if (plan.Text.Kind != TTextFileKind::OneCurve) {
    for (const auto& part : pairs[plan.Text.Kind == TTextFileKind::ResponseAndSample ? 0 : 1])
      repository_
          .Link(dataSetID, StoreCurve(plan, file, TCurveLayout::Columns, part.column, title + part.suffix,
                                      part.type, part.polarization))
          .Take();
    return 0;
  }
  const auto store = [&](const QString& name) {
    return StoreCurve(plan, file, list.Layout, 0, name, list.Type, list.Polarization);
  };
  // An id of 0 means that no file of this title and type is stored. Otherwise the stored id is
  // kept for linking unless the user chooses to import the file again.
  int id = repository_.FindStoredFile(title, list.Type).Take();
  if (id == 0) {
    id = store(title);
  } else if (!apply_to_all_) {
    const TStoredFileQuestion::TChoice choice =
        question_ ? question_->Ask(plan.Text.AskByTitle ? title : file.Name) : TStoredFileQuestion::Cancel;
    if (choice == TStoredFileQuestion::Cancel) {
      aborted_ = true;
      return 0;
    }
    // Importing again appends a row under the name the question supplies; the file found earlier
    // is not changed.
    if (choice == TStoredFileQuestion::ImportFile) id = store(question_->FileName());
    // Only a skip can be extended to the files that follow. From then on stored files are linked
    // without asking, across all lists, until the next Run.
    apply_to_all_ = choice == TStoredFileQuestion::SkipImport && question_->DoItFor();
  }
  // Unless LinkOnce is set, the link is added without checking for an existing one.
  if (!plan.Text.LinkOnce || !repository_.IsLinked(dataSetID, id).Take())
    repository_.Link(dataSetID, id).Take();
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
  // All columns are read before the first data set is made, so an unreadable file fails before any
  // row is added here.
  const std::vector<std::string> texts =
      ReadCurveColumns(file.Path.toStdString(), first, plan.Text.Options, columns, count);
  // With first = 2 and four tokens a row, k takes 2 and 3, giving "_2" from texts[0] and "_3" from
  // texts[1]. If the row has no column from first on, nothing is created.
  for (int k = first; k < columns; ++k) {
    // The curve's number: the first column of values is curve 1.
    const QString label = QString::number(k - first + 2);
    TFieldValues fields = saved;
    // Added behind the target's fields, which may hold a Name already; this relies on the later
    // entry counting.
    fields.push_back({QStringLiteral("Name"), name + QLatin1Char('_') + label});
    const int dataSetID = AppendDataSet(fields);
    const TCurveText curve{texts[static_cast<size_t>(k - first)], count};
    const int file = repository_
                         .AppendFile(FileFields(curve, title + QLatin1Char('_') + label, kSample,
                                                list.Polarization, plan.FilesGroup))
                         .Take();
    repository_.Link(dataSetID, file).Take();
    // The response and background files are shared by id among the column data sets, not copied.
    for (const int id : linked) repository_.Link(dataSetID, id).Take();
  }
}

// ---------------------------------------------------------------- PHD files

void TImportService::ImportPHDFiles(const TImportPlan& plan, int dataSetID) {
  const TPHDImport& phd = plan.PHD;
  TTargetSink target(repository_, dataSetID, result_.DataSetsWritten);
  // Writes pass from the reader to the recording sink, then to the tap if there is one, then to
  // the target. Inner must be set before the reader writes anything.
  if (tap_) tap_->Inner = &target;
  TRecordingSink sink(tap_ ? static_cast<TMeasurementSink&>(*tap_) : target);
  TIPHDPQData importer(sink);
  importer.SingleFile = phd.SingleFile;
  // A single file brings its curves together, so the separate background and scatter actions are
  // switched off for it.
  importer.BackgroundAction = phd.SingleFile ? 0 : phd.BackgroundAction;
  importer.ScatterAction = phd.SingleFile ? 0 : phd.ScatterAction;
  importer.FilesGroup = plan.FilesGroup.toStdString();
  for (const TImportList& list : plan.Lists)
    for (const TImportFile& file : list.Files) {
      result_.File = file;
      // Only the last extension is cut: "a.b.phd" becomes "a.b". A name whose only dot comes
      // first, such as ".phd", stays whole.
      const int dot = static_cast<int>(file.Name.lastIndexOf(QLatin1Char('.')));
      const QString name = dot > 0 ? file.Name.left(dot) : file.Name;
      // The reader has told the user why it refused the file.
      if (!importer.ImportFile(file.Path.toStdString(), name.toStdString(), list.Polarization.toStdString(),
                               list.Type.toStdString()))
        throw EAbort();
    }
  if (phd.SingleFile) {
    // The rows were linked as they were read; their type and polarization are the user's.
    if (importer.HasWarning) Warn(importer.WarningText);
    return;
  }
  // The steps below concern the files as a whole, so a failure in them should not point at the
  // last file read.
  result_.File.reset();

  std::vector<int> samples, shared;
  const std::vector<std::pair<int, QString>> rows = repository_.FileTypes(sink.Appended).Take();
  // Everything that is not a sample counts as shared and is later linked to each data set.
  for (const auto& [id, type] : rows) (type == kSample ? samples : shared).push_back(id);
  // The number of curves in one complete data set: polarized with response and background gives (1
  // + 1 + 1) * 2 = 6, a plain sample gives 1.
  const size_t expected =
      static_cast<size_t>((1 + (phd.Convolved ? 1 : 0) + (phd.Background ? 1 : 0)) * (phd.Polarized ? 2 : 1));
  // Summed background curves make the data set's background factors smaller.
  const auto correctFactors = [&] {
    if (!phd.Background) return;
    const TFieldValues fields = repository_.DataSetFields(dataSetID).Take();
    const double parallel = ValueOf(fields, "ParBMFactor").toDouble();
    if (parallel == importer.ParBMCorrection) return;
    const double perpendicular = ValueOf(fields, "PerpBMFactor").toDouble();
    // Both factors are scaled in one update: a factor of 2 with a correction of 0.5 is stored as
    // 1.
    repository_
        .UpdateDataSet(dataSetID,
                       {{QStringLiteral("ParBMFactor"), parallel * importer.ParBMCorrection},
                        {QStringLiteral("PerpBMFactor"), perpendicular * importer.PerpBMCorrection}})
        .Take();
    result_.DataSetsWritten = true;
  };
  // The units expected of a kind: 0 if the data set does not use it, otherwise 1, or 2 when
  // polarized.
  const auto units = [&phd](bool kind) { return kind ? (phd.Polarized ? 2 : 1) : 0; };
  // One data set suffices if the plan does not ask for more, if the curves make up exactly one
  // set, or if at most one sample unit was read.
  if (!phd.DataSetPerSample || rows.size() == expected || importer.SampleUnits <= 1) {
    // Everything goes to the one data set.
    correctFactors();
    for (const auto& row : rows) repository_.Link(dataSetID, row.first).Take();
  } else if (importer.ScatterUnits != units(phd.Convolved) ||
             importer.BackgroundUnits != units(phd.Background)) {
    // This is a warning, not an exception: the files stay stored, but this branch links them to no
    // data set.
    Warn(
        "Creation of DataSets was aborted. Wizard can not create several DataSets if a number of Scatter "
        "and/or "
        "Background data units were imported. Please create DataSets manually.");
  } else if (!samples.empty()) {
    // Must come before the fields are read below, so that the further data sets inherit the
    // corrected factors.
    correctFactors();
    const TFieldValues saved = repository_.DataSetFields(dataSetID).Take();
    const QString name = ValueOf(saved, "Name").toString();
    const bool parameters = repository_.HasParameters(dataSetID).Take();
    repository_.Link(dataSetID, samples.front()).Take();
    for (const int id : shared) repository_.Link(dataSetID, id).Take();
    // Starts at 1 because the target already took the first sample; three samples therefore add
    // two data sets.
    for (size_t n = 1; n < samples.size(); ++n) {
      TFieldValues fields = saved;
      // Named by the number of its sample curve (the first data set holds
      // curve 1), as the stored curves of a file are: "<name>.002" holds
      // "<file>.002".
      fields.push_back({QStringLiteral("Name"),
                        name + QLatin1Char('.') + QStringLiteral("%1").arg(n + 1, 3, 10, QLatin1Char('0'))});
      const int id = AppendDataSet(fields);
      // Parameters are not among the copied fields, so they are copied separately once the new row
      // has its id.
      if (parameters) repository_.CopyParameters(dataSetID, id).Take();
      repository_.Link(id, samples[n]).Take();
      for (const int s : shared) repository_.Link(id, s).Take();
    }
  }
  if (importer.HasWarning) Warn(importer.WarningText);
}

// ---------------------------------------------------------------- tables of data sets

void TImportService::ImportDataSetTable(const TImportPlan& plan, int targetID) {
  // The first data set is the target, stored already; the further ones start from its fields.
  const TFieldValues saved = repository_.DataSetFields(targetID).Take();
  for (size_t i = 0; i < plan.DataSets.size(); ++i) {
    const TTableDataSet& entry = plan.DataSets[i];
    // Kept in the result when an entry fails, so the caller can point at its place in the table.
    result_.DataSet = static_cast<int>(i);
    int dataSetID = targetID;
    // The first entry's fields are not written here, since they belong to the target; only its
    // parameters and files are added below.
    if (i > 0) {
      TFieldValues fields = saved;
      // The entry's own fields follow the inherited ones, so a name in both lists appears last
      // with the entry's value.
      fields.insert(fields.end(), entry.Fields.begin(), entry.Fields.end());
      dataSetID = AppendDataSet(fields);
    }
    for (const TParameterValue& parameter : entry.Parameters) {
      // The status is held rather than taken at once, so that a refused name can be told from
      // other failures.
      const TDbStatus added = repository_.AddParameter(dataSetID, parameter);
      // The pick list refuses the names the programs keep for themselves.
      if (!added && added.Failure().code == ecValidityCheck && parameter.Number) {
        result_.Boxes.push_back(KindBoxRequest("This is a reserved word ", "", mkError, false));
        // Run catches this and returns the box together with the failure; data sets written for
        // earlier entries are not committed either.
        throw EAbort();
      }
      added.Take();
    }
    for (const TFieldValues& file : entry.Files)
      repository_.Link(dataSetID, repository_.AppendFile(file).Take()).Take();
  }
}

}  // namespace nv
