// Where imports write: the data module as the store of the import service and
// the sink of the file readers. The rows go through the module's tables, so
// their checks before a post, their defaults and the change message apply.
#include <QDate>
#include <QSqlQuery>
#include <cmath>
#include <memory>

#include "halyard/dbmodule.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/filterexpr.h"
#include "dbcomponents/filtertext.h"

namespace nv::halyard {

namespace {

bool Editing(const TDataSet* d) {
  return d->State() == TDataSetState::Edit || d->State() == TDataSetState::Insert;
}

// The fields a copy of a data set takes: all but its key and the columns read
// from other tables.
bool IsCopied(const TField* f) {
  return !f->Lookup() && !f->Calculated() &&
         f->FieldName().compare(QLatin1String("DataSetID"), Qt::CaseInsensitive) != 0;
}

void Set(TDataSet* d, const TFieldValue& value) {
  TField* f = d->FieldByName(value.Name);
  if (value.Text)
    f->SetAsString(value.Value.toString());
  else
    f->SetValue(value.Value);
}

// One import's writes. Ended uncommitted, it takes every write back and gives
// the data set being entered or edited its typed values again (or leaves the
// stored one current); either way the stored files' table gets back the filter
// that the look-ups of stored files changed.
class TModuleImport : public TImportTransaction {
 public:
  explicit TModuleImport(TDBModule& module)
      : module_(module),
        files_(module.ObservationsTable),
        filter_(files_->Filter()),
        filtered_(files_->Filtered()) {
    TDataSet* d = module.DataSets;
    d->UpdateRecord();
    inserting_ = d->State() == TDataSetState::Insert;
    editing_ = d->State() == TDataSetState::Edit;
    if (!inserting_ && !d->IsEmpty()) id_ = d->FieldByName(QStringLiteral("DataSetID"))->Value();
    for (const TField* f : d->Fields())
      if (IsCopied(f)) values_.emplace_back(f->FieldName(), f->Value());
    transaction_ = std::make_unique<TModuleTransaction>(module);
  }

  ~TModuleImport() override {
    try {
      if (transaction_) Rollback();
    } catch (...) {
      // The rows are taken back; only the caller's row could not be given again.
    }
    try {
      if (Editing(files_)) files_->Cancel();
      files_->SetFilter(filter_);
      files_->SetFiltered(filtered_);
    } catch (...) {
      // The filter was accepted before; what is being reported is the import's.
    }
  }

  void Commit() override {
    transaction_->Commit();
    transaction_.reset();
    module_.FilterObservationsByRelation();
  }

 private:
  void Rollback() {
    if (Editing(files_)) files_->Cancel();
    // Ending the transaction uncommitted takes every write back and reads the tables again.
    transaction_.reset();
    TDataSet* d = module_.DataSets;
    if (inserting_) {
      d->Append();
    } else {
      if (id_.isNull() || !d->Locate(QStringLiteral("DataSetID"), id_) || !editing_) return;
      d->Edit();
    }
    for (const auto& [name, value] : values_) d->FieldByName(name)->SetValue(value);
  }

  TDBModule& module_;
  TDataSet* files_;
  QString filter_;
  bool filtered_;
  std::unique_ptr<TModuleTransaction> transaction_;
  bool inserting_ = false;
  bool editing_ = false;
  QVariant id_;
  std::vector<std::pair<QString, QVariant>> values_;
};

}  // namespace

class TDBModule::TImportWriter : public TImportStore {
 public:
  explicit TImportWriter(TDBModule& module) : m_(module) {}

  // ---------------------------------------------------------------- the readers' sink

  std::string DataSetDescription() override {
    return m_.DataSets->FieldByName(QStringLiteral("Description"))->AsString().toStdString();
  }
  double DataSetTimeStep() override {
    return m_.DataSets->FieldByName(QStringLiteral("TimeStep"))->AsFloat();
  }

  void PostDataSetFields(const TDataSetImportFields& fields) override {
    TDataSet* d = m_.DataSets;
    d->Edit();
    try {
      TField* date = d->FieldByName(QStringLiteral("ObservDate"));
      if (fields.ObservDate)
        date->SetAsDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(*fields.ObservDate))));
      else
        date->Clear();
      d->FieldByName(QStringLiteral("Description"))->SetValue(QString::fromStdString(fields.Description));
      d->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(fields.TimeStep);
      d->FieldByName(QStringLiteral("GroupName"))->SetValue(QString::fromStdString(fields.GroupName));
      d->Post();
    } catch (...) {
      d->Cancel();
      throw;
    }
  }

  int32_t AppendObservation(const TObservationRecord& r) override {
    TDataSet* o = m_.ObservationsTable;
    o->Append();
    try {
      auto text = [o](const char* name, const std::optional<std::string>& value) {
        if (value) o->FieldByName(QLatin1String(name))->SetValue(QString::fromStdString(*value));
      };
      auto number = [o](const char* name, const std::optional<double>& value) {
        if (value) o->FieldByName(QLatin1String(name))->SetAsFloat(*value);
      };
      o->FieldByName(QStringLiteral("FileName"))->SetValue(QString::fromStdString(r.FileName));
      text("FilesGroupName", r.FilesGroupName);
      o->FieldByName(QStringLiteral("NumChannels"))->SetAsInteger(r.NumChannels);
      text("Type", r.Type);
      text("Polarization", r.Polarization);
      o->FieldByName(QStringLiteral("File"))->SetValue(QString::fromStdString(r.File));
      number("StartTime", r.StartTime);
      number("DetectionRate", r.DetectionRate);
      number("Duration", r.Duration);
      text("Range", r.Range);
      o->Post();
    } catch (...) {
      o->Cancel();
      throw;
    }
    return m_.CurrentDatabase->ExecuteScalar(QStringLiteral("SELECT last_insert_rowid()")).toInt();
  }

  void LinkObservation(int32_t observationID) override {
    m_.InsertRelation(m_.DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger(), observationID);
    m_.FilterObservationsByRelation();
  }

  // ---------------------------------------------------------------- data sets

  std::unique_ptr<TImportTransaction> BeginImport() override { return std::make_unique<TModuleImport>(m_); }

  int StoreTarget(const TImportTarget& target) override {
    TDataSet* d = m_.DataSets;
    const auto store = [&] {
      for (const TFieldValue& value : target.Fields) {
        if (target.OnlyRaiseFlags && (!value.Value.toBool() || d->FieldByName(value.Name)->AsBoolean()))
          continue;
        if (!Editing(d)) d->Edit();
        Set(d, value);
      }
      if (target.DefaultTimeStep) {
        d->UpdateRecord();
        TField* step = d->FieldByName(QStringLiteral("TimeStep"));
        if (step->IsNull()) {
          if (d->State() == TDataSetState::Browse) d->Edit();
          step->SetAsFloat(1);
        }
      }
      if (target.StoreEdited ? Editing(d) : d->State() == TDataSetState::Insert) d->Post();
    };
    if (target.OnlyRaiseFlags) {
      // A shown data set gets its flags together.
      HoldDisplays(true);
      try {
        store();
      } catch (...) {
        HoldDisplays(false);
        throw;
      }
      HoldDisplays(false);
    } else {
      store();
    }
    return CurrentID();
  }

  TFieldValues CurrentDataSetFields() override {
    TFieldValues fields;
    for (const TField* f : m_.DataSets->Fields())
      if (IsCopied(f)) fields.push_back({f->FieldName(), f->Value()});
    return fields;
  }

  int AppendDataSet(const TFieldValues& fields) override {
    TDataSet* d = m_.DataSets;
    d->Append();
    try {
      for (const TFieldValue& value : fields) Set(d, value);
      d->Post();
    } catch (...) {
      if (d->State() != TDataSetState::Browse) d->Cancel();
      throw;
    }
    return CurrentID();
  }

  void UpdateDataSet(const TFieldValues& fields) override {
    TDataSet* d = m_.DataSets;
    if (!Editing(d)) d->Edit();
    for (const TFieldValue& value : fields) Set(d, value);
    d->Post();
  }

  void EditDataSet() override { m_.DataSets->Edit(); }

  void HoldDisplays(bool hold) override {
    if (hold)
      m_.DataSets->DisableControls();
    else
      m_.DataSets->EnableControls();
  }

  // ---------------------------------------------------------------- stored files and links

  int FindStoredFile(const QString& fileName, const QString& type) override {
    TDataSet* o = m_.ObservationsTable;
    o->SetFilter(QStringLiteral("FileName=") + FilterTextLiteral(fileName) + QStringLiteral(" And Type=") +
                 FilterTextLiteral(type));
    const TFilterOptions options = o->FilterOptions();
    o->SetFilterOptions(options | foNoPartialCompare);
    bool found = false;
    try {
      found = o->FindFirst();
    } catch (...) {
      o->SetFilterOptions(options);
      throw;
    }
    o->SetFilterOptions(options);
    return found ? o->FieldByName(QStringLiteral("ObservationID"))->AsInteger() : 0;
  }

  int AppendFile(const TFieldValues& fields) override {
    TDataSet* o = m_.ObservationsTable;
    o->Append();
    try {
      for (const TFieldValue& value : fields) Set(o, value);
      o->Post();
    } catch (...) {
      o->Cancel();
      throw;
    }
    return o->FieldByName(QStringLiteral("ObservationID"))->AsInteger();
  }

  void Link(int dataSetID, int observationID) override { m_.InsertRelation(dataSetID, observationID); }

  bool IsLinked(int dataSetID, int observationID) override {
    return m_.CurrentDatabase
               ->ExecuteScalar(
                   QStringLiteral("SELECT COUNT(*) FROM Relation WHERE DataSetID = ? AND ObservationID = ?"),
                   {dataSetID, observationID})
               .toInt() > 0;
  }

  std::vector<std::pair<int, QString>> FileTypes(const std::vector<int>& observationIDs) override {
    std::vector<std::pair<int, QString>> types;
    if (observationIDs.empty()) return types;
    QStringList marks;
    QVariantList ids;
    for (const int id : observationIDs) {
      marks << QStringLiteral("?");
      ids << id;
    }
    QSqlQuery q = m_.CurrentDatabase->Run(
        QStringLiteral("SELECT ObservationID, Type FROM Observations WHERE ObservationID IN (") +
            marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY ObservationID"),
        ids);
    while (q.next()) types.emplace_back(q.value(0).toInt(), q.value(1).toString());
    return types;
  }

  // ---------------------------------------------------------------- parameters

  bool HasParameters(int dataSetID) override { return m_.HasParameters(dataSetID); }

  void CopyParameters(int fromDataSetID) override { m_.CopyDataSetParameters(fromDataSetID); }

  void AddParameter(const TParameterValue& parameter) override {
    if (!parameter.Number) {
      Append(m_.Parameters, parameter.Name, parameter.Text);
      return;
    }
    // An external parameter's name is one of the pick list.
    if (m_.CurrentDatabase
            ->ExecuteScalar(QStringLiteral("SELECT COUNT(*) FROM PNames WHERE Name = ?"), {parameter.Name})
            .toInt() == 0) {
      TDataSet* names = m_.PNames;
      names->Append();
      names->FieldByName(QStringLiteral("Name"))->SetValue(parameter.Name);
      names->Post();
    }
    Append(m_.ExtParameters, parameter.Name, *parameter.Number);
  }

  void SplitPolarized(bool withTotal) override {
    m_.FilterObservationsByRelation();
    m_.SplitPolarizedDataSet(withTotal);
  }

 private:
  int CurrentID() { return m_.DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger(); }

  // A row of a parameter table of the current data set.
  static void Append(TDataSet* table, const QString& name, const QVariant& value) {
    table->Append();
    table->FieldByName(QStringLiteral("Name"))->SetValue(name);
    table->FieldByName(QStringLiteral("Value"))->SetValue(value);
    table->Post();
  }

  TDBModule& m_;
};

std::unique_ptr<TImportStore> TDBModule::MakeImportStore(TDBModule& module) {
  return std::make_unique<TImportWriter>(module);
}

}  // namespace nv::halyard
