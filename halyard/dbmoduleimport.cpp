// The imports of the module: the target goes through the data-set table, the
// rest of a plan through the import service on the module's repository, in
// one transaction.
#include <memory>

#include "halyard/dbmodule.h"
#include "measurementdb/importservice.h"
#include "measurementdb/measurementrepository.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/scopeguard.h"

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
// stored one current).
class TModuleImport {
 public:
  explicit TModuleImport(TDBModule& module) : module_(module), files_(module.ObservationsTable) {
    TDataSet* d = module.DataSets;
    d->UpdateRecord();
    inserting_ = d->State() == TDataSetState::Insert;
    editing_ = d->State() == TDataSetState::Edit;
    if (!inserting_ && !d->IsEmpty()) id_ = d->FieldByName(QStringLiteral("DataSetID"))->Value();
    for (const TField* f : d->Fields())
      if (IsCopied(f)) values_.emplace_back(f->FieldName(), f->Value());
    transaction_ = std::make_unique<TModuleTransaction>(module);
  }

  ~TModuleImport() {
    try {
      if (transaction_) Rollback();
    } catch (...) {
      // The rows are taken back; only the caller's row could not be given again.
    }
  }
  TModuleImport(const TModuleImport&) = delete;
  TModuleImport& operator=(const TModuleImport&) = delete;

  void Commit() {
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
  std::unique_ptr<TModuleTransaction> transaction_;
  bool inserting_ = false;
  bool editing_ = false;
  QVariant id_;
  std::vector<std::pair<QString, QVariant>> values_;
};

}  // namespace

// The target of an import: the data set being entered or shown gets the
// plan's fields through the table, so its checks before a post, its defaults
// and the change message apply.
int TDBModule::StoreImportTarget(const TImportPlan& plan) {
  TDataSet* d = DataSets;
  TImportTarget target = plan.Target;
  if (plan.Format == TImportFormat::DataSetTable && !plan.DataSets.empty()) {
    const TFieldValues& first = plan.DataSets.front().Fields;
    target.Fields.insert(target.Fields.end(), first.begin(), first.end());
  }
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
    d->DisableControls();
    const auto shown = OnScopeExit([d] { d->EnableControls(); });
    store();
  } else {
    store();
  }
  return d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
}

TImportResult TDBModule::Import(const TImportPlan& plan, TStoredFileQuestion* question, TPassingSink* tap,
                                int& targetID) {
  TImportResult result;
  targetID = 0;
  {
    TModuleImport scope(*this);
    try {
      try {
        targetID = StoreImportTarget(plan);
      } catch (...) {
        // The first entry of a table of data sets is the target's.
        if (plan.Format == TImportFormat::DataSetTable && !plan.DataSets.empty()) result.DataSet = 0;
        throw;
      }
      TImportService service(*repository_, question, tap);
      service.Split = [this](int, bool withTotal) {
        FilterObservationsByRelation();
        SplitPolarizedDataSet(withTotal);
      };
      result = service.Run(plan, targetID);
      if (!result.Failure) {
        if (result.DataSetsWritten) RaiseChange();
        scope.Commit();
      }
    } catch (...) {
      result.Failure = std::current_exception();
    }
  }
  if (result.Failure) return result;
  // The views read the rows the import wrote; the last data set it added, or
  // its target, is the current one. A target the import leaves being edited
  // keeps its typed values.
  for (TDataSet* d : {static_cast<TDataSet*>(ObservationsTable), static_cast<TDataSet*>(Parameters),
                      static_cast<TDataSet*>(ExtParameters), static_cast<TDataSet*>(PNames)})
    if (d->Active() && !Editing(d)) d->Refresh();
  if (!Editing(DataSets)) {
    DataSets->Refresh();
    if (ShownDataSet() == SortQuery && SortQuery->Active()) SortQuery->Refresh();
    ShownDataSet()->Locate(QStringLiteral("DataSetID"),
                           result.LastDataSetID ? result.LastDataSetID : targetID);
  }
  FilterObservationsByRelation();
  // The files of a single PHD file take their type and polarization from the user.
  if (plan.Format == TImportFormat::PHDFiles && plan.PHD.SingleFile) DataSets->Edit();
  return result;
}

}  // namespace nv::halyard
