// The curve-file and polarization operations of the data module.
#include <cmath>
#include <memory>

#include "dbcomponents/datasource.h"
#include "framework/curvehelpers.h"
#include "halyard/dbmodule.h"
#include "measurementdb/curvefile.h"
#include "measurementdb/measurementrepository.h"
#include "syslib/curvememo.h"
#include "readers/filedataloader.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv::halyard {

// A remembered row: every column of a table row but its counter.
struct TDBModule::TRow {
  // The two lists run in parallel: names[i] is the column of values[i]. Rows are filled through
  // Set, which keeps a name from appearing twice, so Get can stop at the first match.
  QStringList names;
  QVariantList values;

  TRow() = default;
  explicit TRow(const TFieldValues& fields) {
    for (const TFieldValue& f : fields) Set(f.Name, f.Value);
  }
  TFieldValues Fields() const {
    TFieldValues fields;
    for (int i = 0; i < names.size(); ++i) fields.push_back({names[i], values[i]});
    return fields;
  }

  // A column the row lacks gives an invalid QVariant, which reads as an empty text, 0 or false.
  // The callers below convert without testing for it; a file without ResField1, for instance,
  // reads as 0 and so does not count as a total.
  QVariant Get(const QString& name) const {
    const int i = names.indexOf(name);
    return i >= 0 ? values[i] : QVariant();
  }
  QString Text(const char* name) const { return Get(QLatin1String(name)).toString(); }
  // Overwrites a known column in place and appends an unknown one, so a copied row can be changed
  // before it is inserted without naming a column twice. Names are compared with case.
  void Set(const QString& name, const QVariant& value) {
    const int i = names.indexOf(name);
    if (i >= 0)
      values[i] = value;
    else {
      names << name;
      values << value;
    }
  }
};

// What one component of a split writes.
struct TDBModule::TComponentCopy {
  int dataSetID;
  // Matched as a part of the stored polarization: "Par" is found in "Parallel" and "Perp" in
  // "Perpendicular".
  QString component;  // "Par" or "Perp"
  bool withTotal;
  // Both sums are borrowed from the split, hold n values each and are null when no total was asked
  // for.
  const double* parallel;
  const double* perpendicular;
  long n;
  double shift;
  int dimension;
  double gFactor;
};

namespace {

void BoxNoIcon(const std::string& text, const char* caption) {
  TBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.icon = TBoxIcon::kInformation;
  Host().ShowBox(request);
}

void DatabaseError(const QString& text) {
  Host().MessageBox(text.toStdString(), "Database Error", mkError, false);
}

void ConversionWarning(const char* text) {
  Host().MessageBox(std::string("Could not convert the selected Datasets. ") + text, "Convertion warning",
                    mkWarning, false);
}

// A response file is recognised by a part of its type text, with case, so longer type names
// containing either word count too.
bool IsIrf(const QString& type) {
  return type.contains(QLatin1String("Reference")) || type.contains(QLatin1String("Scatter"));
}

// An array of AllocDoubleArray, freed on every path.
class TDoubleArray {
 public:
  ~TDoubleArray() { FreeDoubleArray(data_); }
  bool Alloc(long n) { return AllocDoubleArray(data_, n); }
  double* Data() const { return data_; }

 private:
  double* data_ = nullptr;
};

// Displays of the data sets stay suspended while the rows are written.
class TSuspend {
 public:
  // The destructor turns the displays on again, so early returns and exceptions need no code of
  // their own for it. The data sets must outlive this object.
  explicit TSuspend(std::initializer_list<TDataSet*> dataSets) : data_sets_(dataSets) {
    for (TDataSet* d : data_sets_) d->DisableControls();
  }
  ~TSuspend() {
    for (TDataSet* d : data_sets_) d->EnableControls();
  }

 private:
  std::vector<TDataSet*> data_sets_;
};

}  // namespace

// ---------------------------------------------------------------- rows

TDBModule::TRow TDBModule::ReadDataSetRow(int dataSetID) {
  return TRow(repository_->DataSetFields(dataSetID).Take());
}

std::vector<TDBModule::TRow> TDBModule::LinkedFiles(int dataSetID) {
  const std::vector<TFieldValues> files = repository_->LinkedFiles(dataSetID).Take();
  std::vector<TRow> rows;
  for (const TFieldValues& file : files) rows.emplace_back(file);
  return rows;
}

int TDBModule::InsertDataSet(const TRow& row, const QString& name, bool polarized) {
  // Through the table, so the checks before a post and the change message apply.
  DataSets->Append();
  // Columns the table does not have are skipped. The name and the polarization flag are set after
  // this loop so that they win over the copied values.
  for (int i = 0; i < row.names.size(); ++i)
    if (TField* f = DataSets->FindField(row.names[i])) f->SetValue(row.values[i]);
  DataSets->FieldByName(QStringLiteral("Name"))->SetValue(name);
  DataSets->FieldByName(QStringLiteral("IsPolarization"))->SetAsBoolean(polarized);
  DataSets->Post();
  // The key is asked for directly after the post; another append in between would make this the
  // key of a different row.
  return repository_->LastAppendedID().Take();
}

int TDBModule::InsertObservation(const TRow& row) { return repository_->AppendFile(row.Fields()).Take(); }

// ---------------------------------------------------------------- curve files

void TDBModule::LoadCurveFile(const QString& filePath, TDataSource* source, int columnIndex, int readerKind,
                              bool commaSeparatesColumns, int headerRows, bool skipLineAfterMarker,
                              bool inFileOrder, const QString& storedName) {
  // 0 and 1 choose the first two layouts; any other number means separate columns.
  const TCurveLayout layout = readerKind == 0   ? TCurveLayout::Values
                              : readerKind == 1 ? TCurveLayout::TimeAndValue
                                                : TCurveLayout::Columns;
  // The file is read before any field is touched, so an exception here leaves the row as it was.
  // The fields are only set, and posting is left to the caller.
  const TCurveText curve =
      ReadCurveText(filePath.toStdString(), layout, columnIndex,
                    {commaSeparatesColumns, headerRows, skipLineAfterMarker, inFileOrder});
  TDataSet* d = source->DataSet();
  d->FieldByName(QStringLiteral("File"))->SetValue(QString::fromStdString(curve.Text));
  d->FieldByName(QStringLiteral("FileName"))->SetValue(storedName);
  d->FieldByName(QStringLiteral("NumChannels"))->SetAsInteger(curve.Count);
}

double TDBModule::ReadTimeStep(const QString& filePath, bool inFileOrder, bool commaSeparatesColumns,
                               int headerRows, bool skipLineAfterMarker) {
  return ReadCurveTimeStep(filePath.toStdString(),
                           {commaSeparatesColumns, headerRows, skipLineAfterMarker, inFileOrder});
}

void TDBModule::ReadTimeStepAndChannels(const QString& filePath, TDataSource* source) {
  const TFileDataLoader file(filePath.toStdString());
  std::string line = file.LineCount() > 0 ? file.GetLine(0) : std::string();
  // The cast matters where char is signed: bytes above 127 would otherwise be negative and pass as
  // blanks. Kept in the line, they are refused by the character check below.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  size_t first = 0;
  while (first < line.size() && blank(line[first])) ++first;
  line.erase(0, first);
  // The whole line is checked before a field is set, so a bad character anywhere leaves all three
  // fields alone. Tabs are trimmed at the ends but refused between numbers.
  for (char c : line) {
    if ((c >= '0' && c <= '9') || c == ' ' || c == 'E' || c == 'e' || c == '-' || c == '+' || c == '.' ||
        c == ',')
      continue;
    BoxNoIcon("Could not read Time Step, Start and End channels. First row does not contain valid data.",
              "Warning");
    return;
  }
  TStringDataLoader numbers(line);
  TDataSet* d = source->DataSet();
  // A value that does not convert is reported and its field stays unchanged, while the remaining
  // fields are still tried.
  const auto next = [&numbers](double& value) {
    try {
      value = numbers.GetNextValue();
      return true;
    } catch (const EConvertError& e) {
      BoxNoIcon(e.what(), "Error");
      return false;
    }
  };
  double value = 0;
  if (next(value)) d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(value);
  for (const char* name : {"StartChannel", "EndChannel"}) {
    if (!next(value)) continue;
    // The fraction is dropped towards zero before the range check: 12.9 becomes 12 and 32767.9 is
    // accepted as 32767, but 32768 is refused. The check must come before the cast to int, which
    // is undefined for NaN and for values an int cannot hold.
    const double channel = std::trunc(value);
    // A channel field holds a 16-bit number; anything else is that field's conversion error.
    if (!std::isfinite(channel) || channel < -32768 || channel > 32767) {
      BoxNoIcon("'" + FloatToStr(value) + "' is not a valid value for field '" + name +
                    "'. The allowed range is -32768 to 32767.",
                "Error");
      continue;
    }
    d->FieldByName(QLatin1String(name))->SetAsInteger(static_cast<int>(channel));
  }
}

void TDBModule::AddCurveText(double* array, long n, const std::string& memo) {
  const std::vector<double> values = ReadCurveMemo(memo);
  // The shorter side sets the limit. With n = 1024 and 1000 stored values the last 24 elements
  // keep what they had; values beyond n are ignored.
  const long count = std::min<long>(n, static_cast<long>(values.size()));
  for (long i = 0; i < count; ++i) array[i] += values[static_cast<size_t>(i)];
}

std::string TDBModule::BuildTotalCurveText(double* parallel, double* perpendicular, double shift,
                                           int dimension, double gFactor, bool shiftParallel, long n) {
  // Moving the parallel curve by -shift or the perpendicular one by +shift gives the same offset
  // between the two. The choice decides which curve keeps its place and thus whose channel
  // positions the total follows.
  if (shiftParallel)
    ShiftCurve(parallel, -shift, n);
  else
    ShiftCurve(perpendicular, shift, n);
  std::string text;
  for (long i = 0; i < n; ++i) {
    // With dimension 3, gFactor 0.5, parallel 10 and perpendicular 4 the channel gets 10 + 2 * 0.5
    // * 4 = 14.
    text += FloatToStrWithPoint(parallel[i] + (dimension - 1) * gFactor * perpendicular[i]);
    text += ' ';
  }
  return text;
}

// ---------------------------------------------------------------- split

void TDBModule::CopyComponentFiles(const std::vector<TRow>& files, const TComponentCopy& copy) {
  const TRow* templateRow = nullptr;
  for (const TRow& file : files) {
    const bool irf = IsIrf(file.Text("Type"));
    if (!file.Text("Polarization").contains(copy.component)) continue;
    // The first response file of this component becomes the model for the total. It has to be
    // noted before the next line skips it. The pointer stays valid because files is not changed
    // during the call.
    if (irf && !templateRow) templateRow = &file;
    // With a total, the component's own response files are left out, and the single total row
    // written below takes their place.
    if (copy.withTotal && irf) continue;
    TRow row = file;
    row.Set(QStringLiteral("FileName"), file.Text("FileName") + QStringLiteral("_copy"));
    row.Set(QStringLiteral("Polarization"), QStringLiteral("Not Polarized"));
    InsertRelation(copy.dataSetID, InsertObservation(row));
  }
  if (!copy.withTotal || !templateRow) return;
  // BuildTotalCurveText shifts its arrays in place, and the same sums serve both components.
  // Without these copies the second component would start from curves already shifted for the
  // first.
  std::vector<double> parallel(copy.parallel, copy.parallel + copy.n);
  std::vector<double> perpendicular(copy.perpendicular, copy.perpendicular + copy.n);
  // The parallel data set gets a total with the perpendicular curve shifted, the perpendicular
  // data set one with the parallel curve shifted, so each total lines up with its own component.
  const std::string text =
      BuildTotalCurveText(parallel.data(), perpendicular.data(), copy.shift, copy.dimension, copy.gFactor,
                          copy.component.contains(QLatin1String("Perp")), copy.n);
  TRow row = *templateRow;
  row.Set(QStringLiteral("FileName"), templateRow->Text("FileName") + QStringLiteral("_total"));
  row.Set(QStringLiteral("Polarization"), QStringLiteral("Not Polarized"));
  row.Set(QStringLiteral("File"), QString::fromStdString(text));
  // Marks the row as a total. JoinToPolarizedDataSet looks for this -1 and refuses such a data
  // set, because the sum cannot be taken apart again.
  row.Set(QStringLiteral("ResField1"), -1.0);
  InsertRelation(copy.dataSetID, InsertObservation(row));
}

bool TDBModule::SplitPolarizedDataSet(bool withTotal) {
  if (!DataSets->Active() || DataSets->IsEmpty()) return false;
  // A pending edit has to be settled first, because the source row and its files are then read
  // from the repository and not from the table's edit buffer.
  DataSets->CheckBrowseMode();
  const int sourceID = DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  const std::vector<TRow> files = LinkedFiles(sourceID);
  // Both exact polarization names must occur. This also guarantees that files is not empty when
  // files.front() is used further down.
  bool parallel = false, perpendicular = false;
  for (const TRow& file : files) {
    parallel = parallel || file.Text("Polarization") == QLatin1String("Parallel");
    perpendicular = perpendicular || file.Text("Polarization") == QLatin1String("Perpendicular");
  }
  if (!parallel || !perpendicular) {
    DatabaseError(QStringLiteral("The Dataset is not valid. It does not has the ") +
                  (parallel ? QString() : QStringLiteral("parallel data ")) +
                  (perpendicular ? QString() : QStringLiteral("perpendicular data")) + QStringLiteral("."));
    return false;
  }

  TSuspend suspend{DataSets, Observations};
  // The new data sets are appended through DataSets, so the table has to be the shown data set and
  // not the sorted query.
  if (ShownDataSet() == SortQuery) SetShownDataSet(DataSets);
  const TRow source = ReadDataSetRow(sourceID);
  // Neighbours are compared, so 1024 followed by 512 is refused. A first count of 0 is not
  // compared with its successor and makes n 0, which the range check below refuses when a total is
  // wanted.
  for (size_t i = 1; i < files.size(); ++i) {
    const int before = files[i - 1].Get(QStringLiteral("NumChannels")).toInt();
    if (before >= 1 && files[i].Get(QStringLiteral("NumChannels")).toInt() != before) {
      DatabaseError(QStringLiteral("Dataset is invalid. Number of channels is varying from curve to curve."));
      return false;
    }
  }
  const long n = files.front().Get(QStringLiteral("NumChannels")).toLongLong();
  const int dimension = source.Get(QStringLiteral("Dimension")).toInt();
  const double gFactor = source.Get(QStringLiteral("IsReference")).toBool()
                             ? source.Get(QStringLiteral("GFactorSam")).toDouble()
                             : source.Get(QStringLiteral("GFactorScat")).toDouble();
  // Declared outside the try block and filled only for a total; otherwise the pointers stay null,
  // and CopyComponentFiles returns before using them.
  TDoubleArray parallelSum, perpendicularSum;
  double shift = 0;
  try {
    if (withTotal) {
      // Each component's total response is modelled on one of its own response files.
      for (const char* component : {"Par", "Perp"}) {
        bool found = false;
        for (const TRow& file : files)
          found = found ||
                  (IsIrf(file.Text("Type")) && file.Text("Polarization").contains(QLatin1String(component)));
        if (!found) {
          DatabaseError(
              QStringLiteral("The Dataset is not valid. The %1 data have no instrument response file.")
                  .arg(QLatin1String(component[1] == 'a' ? "parallel" : "perpendicular")));
          return false;
        }
      }
      // Checked before the arrays are allocated, since n is both their size and the bound of the
      // loops over them.
      if (n < 1 || n > 65536) {
        DatabaseError(
            QStringLiteral("The Dataset is not valid. The number of channels must be between 1 and 65536."));
        return false;
      }
      if (!parallelSum.Alloc(n) || !perpendicularSum.Alloc(n)) {
        DatabaseError(QStringLiteral("Not enough memory to build the total instrument response."));
        return false;
      }
      // Several response files of one component are added channel by channel: 3 and 5 in the same
      // channel give 8.
      for (const TRow& file : files) {
        if (!IsIrf(file.Text("Type"))) continue;
        double* sum = file.Text("Polarization").contains(QLatin1String("Par")) ? parallelSum.Data()
                                                                               : perpendicularSum.Data();
        AddCurveText(sum, n, file.Text("File").toStdString());
      }
      // The dialog runs before the transaction is opened, so the database is not held while the
      // user decides.
      if (ShiftDialog)
        shift = ShiftDialog->ChooseShift(n, dimension, gFactor, parallelSum.Data(), perpendicularSum.Data());
    }

    // Both data sets are written in one transaction. If anything throws before the commit,
    // unwinding destroys this object and rolls back before a catch block below shows its message,
    // so no half of a split remains.
    TModuleTransaction transaction(*this);
    const QString name = source.Text("Name");
    const struct {
      const char* suffix;
      double angle;
      const char* component;
    } parts[] = {{"_parallel", 0.0, "Par"}, {"_perpendicular", 90.0, "Perp"}};
    // A source named "Sample" gives "Sample_parallel" with angle 0 and "Sample_perpendicular" with
    // angle 90.
    for (const auto& part : parts) {
      const int id = InsertDataSet(source, name + QLatin1String(part.suffix), false);
      CopyParameters(sourceID, id);
      // Set after the parameters were copied, so that this angle replaces one that came from the
      // source.
      repository_->SetExternalParameter(id, QStringLiteral("Polarization angle"), part.angle).Take();
      CopyComponentFiles(files, {id, QLatin1String(part.component), withTotal, parallelSum.Data(),
                                 perpendicularSum.Data(), n, shift, dimension, gFactor});
    }
    transaction.Commit();
  } catch (const EAbort&) {
    return false;  // a check before a post has told the user already
  } catch (const std::exception& e) {
    DatabaseError(QString::fromUtf8(e.what()));
    return false;
  }
  // Files, links and parameters were written past the open tables, so these must be read again to
  // show them.
  RefreshOpenTables();
  return true;
}

// ---------------------------------------------------------------- join

bool TDBModule::JoinToPolarizedDataSet(int parallelID, int perpendicularID) {
  if (!DataSets->Active()) return false;
  DataSets->CheckBrowseMode();
  TSuspend suspend{DataSets, Observations};
  SetShownDataSet(DataSets);
  const auto hasTotal = [](const std::vector<TRow>& files) {
    for (const TRow& file : files)
      if (file.Get(QStringLiteral("ResField1")).toDouble() == -1) return true;
    return false;
  };
  const char* const totalText =
      "The Dataset you try to convert contains Total Irf/Ref which can not be converted back into Parallel "
      "and "
      "Perpendicular components.";
  if (!DataSets->Locate(QStringLiteral("DataSetID"), parallelID)) {
    ConversionWarning("The parallel dataset was not located.");
    return false;
  }
  // The joined data set takes its columns and parameters from the parallel one; the perpendicular
  // data set contributes only its files.
  const TRow parallel = ReadDataSetRow(parallelID);
  const std::vector<TRow> parallelFiles = LinkedFiles(parallelID);
  // Both sources are tested before anything is written, so a refusal stores nothing, though the
  // current row of DataSets may have moved.
  if (hasTotal(parallelFiles)) {
    ConversionWarning(totalText);
    return false;
  }
  if (!DataSets->Locate(QStringLiteral("DataSetID"), perpendicularID)) {
    ConversionWarning("The perpendicular dataset was not located.");
    return false;
  }
  const std::vector<TRow> perpendicularFiles = LinkedFiles(perpendicularID);
  if (hasTotal(perpendicularFiles)) {
    ConversionWarning(totalText);
    return false;
  }

  QString name = parallel.Text("Name");
  // The numbers are the lengths of the endings. "Sample_parallel" loses 9 characters and becomes
  // "Sample_polarized"; a name without either ending just gets the new one added.
  if (name.endsWith(QLatin1String("_parallel"))) name.chop(9);
  if (name.endsWith(QLatin1String("_perpendicular"))) name.chop(14);
  name += QStringLiteral("_polarized");
  {
    // Unlike in the split, exceptions are not caught here: they roll the transaction back and go
    // on to the caller.
    TModuleTransaction transaction(*this);
    const int id = InsertDataSet(parallel, name, true);
    CopyParameters(parallelID, id);
    // The copied parameters can include the angle of the parallel component, which does not hold
    // for the joined data set, so it is removed after the copy.
    repository_->RemoveExternalParameter(id, QStringLiteral("Polarization angle")).Take();
    // The polarization written depends on which source the file came from, not on what the file
    // row says. This restores the names that a split replaced by "Not Polarized" and that a later
    // split requires.
    const auto copy = [this, id](const std::vector<TRow>& files, const char* polarization) {
      for (const TRow& file : files) {
        TRow row = file;
        row.Set(QStringLiteral("FileName"), file.Text("FileName") + QStringLiteral("_copy"));
        row.Set(QStringLiteral("Polarization"), QLatin1String(polarization));
        InsertRelation(id, InsertObservation(row));
      }
    };
    copy(parallelFiles, "Parallel");
    copy(perpendicularFiles, "Perpendicular");
    transaction.Commit();
  }
  RefreshOpenTables();
  return true;
}

}  // namespace nv::halyard
