/*
 * Ties the tables of one measurement database to each other and to the views that show them, and
 * keeps those views in step with the stored rows. One data source decides which list of data sets
 * is current, the plain table or a sort query; links and parameters follow its current row, and
 * the links are turned into the filter of the file list. Posts and deletes pass through handlers
 * that check the row, ask the user and settle what happens to linked files. Changes are announced
 * by a broadcast message, which waits for the outermost commit while a transaction is open.
 * Construction only wires the objects and restores saved filters; OpenTables reads the rows, and
 * must run again after the database is closed.
 */
#include "halyard/dbmodule.h"

#include <QDate>
#include <cmath>
#include <cstring>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbmaintenance.h"
#include "measurementdb/measurementrepository.h"
#include "measurementdb/measurementsql.h"
#include "platform/database.h"
#include "platform/messagebus.h"
#include "platform/querysort.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/scopeguard.h"

namespace nv::halyard {

const char* const HalyardFiltersKey = "Software\\Zentrik\\Norv Data Processor Advanced\\Filters";
const char* const DSChangeDataMessage = "Halyard_DSChangeDataEvent";

TShiftDialogService::~TShiftDialogService() = default;

namespace {

const char* const DeleteQuestion =
    "Data Set contains links to Observation files.\nThese files may be linked to another DataSet(s). If you "
    "answer Yes these Observation files will be deleted if they are not linked to other DataSet(s). If you "
    "answer No the only links to these files will be removed.\nDelete files?";

void Warn(const QString& text, const char* caption) {
  Host().MessageBox(text.toStdString(), caption, mkWarning, false);
}

void Error(const QString& text, const char* caption) {
  Host().MessageBox(text.toStdString(), caption, mkError, false);
}

}  // namespace

// ---------------------------------------------------------------- transactions

TModuleTransaction::TModuleTransaction(TDBModule& module)
    : module_(module), transaction_(module.Repository().Begin()), held_before_(module.change_held_) {
  // Counted only once Begin has succeeded: if it throws, no destructor runs to take the depth down
  // again. held_before_ remembers whether a change was already waiting, so a rollback forgets only
  // what was raised inside this transaction.
  ++module_.transaction_depth_;
}

// Without a Commit this undoes the work. The database transaction is ended before the tables are
// refreshed, so they read the rows that remain after it.
TModuleTransaction::~TModuleTransaction() {
  if (done_) return;
  transaction_.reset();
  --module_.transaction_depth_;
  // An inner rollback restores the outer state: with an outer change waiting, depth goes from 2 to
  // 1 and the flag stays true. When the outermost one fails, depth is 0 and the flag is cleared,
  // so no message goes out.
  module_.change_held_ = module_.transaction_depth_ > 0 && held_before_;
  try {
    module_.RefreshOpenTables();
  } catch (...) {
    // The tables show old rows until they are read again; nothing more to do here.
  }
}

// done_ is set only after the database has committed; if that throws, the destructor still takes
// the rollback path and lowers the depth.
void TModuleTransaction::Commit() {
  transaction_->Commit();
  done_ = true;
  // An inner commit leaves the flag set for the outer transaction to deal with. The flag is
  // cleared before sending, so it cannot leak into the next transaction.
  if (--module_.transaction_depth_ == 0 && module_.change_held_) {
    module_.change_held_ = false;
    module_.SendChangeMessage();
  }
}

// ---------------------------------------------------------------- fields of the tables

namespace {

// The display digits of the schema for the fields of a data set over `table`.
// A file's start time is the second it was recorded (seconds since 1970, as the
// PHD files give it): it is shown as a date and time.
void ApplyDisplayDigits(TDataSet* dataSet, const char* table) {
  // Columns that the data set does not carry are skipped, so the same list serves a table and a
  // query that selects only some of its columns.
  for (const TColumnDisplay& c : MeasurementDisplayDigits())
    if (std::strcmp(c.table, table) == 0)
      if (TField* f = dataSet->FindField(QLatin1String(c.column))) f->SetPrecision(c.digits);
  if (std::strcmp(table, "Observations") == 0)
    if (TField* f = dataSet->FindField(QStringLiteral("StartTime"))) f->SetShowsDateTime(true);
}

// The fields of DataSets (or a query over it): shown at the schema's digits;
// Dimension required, though the table fills it in when a new row leaves it out.
void PrepareDataSetFields(TDataSet* dataSet) {
  ApplyDisplayDigits(dataSet, "DataSets");
  if (TField* f = dataSet->FindField(QStringLiteral("Dimension"))) f->SetRequired(true);
}

// A new row of a data set over `table` starts at the schema's defaults.
void ApplyDefaults(TDataSet* dataSet, const char* table) {
  // Only fields that are still null get a default; a value already put into the new row is kept.
  for (const TColumnDefault& c : MeasurementDefaults())
    if (std::strcmp(c.table, table) == 0)
      if (TField* f = dataSet->FindField(QLatin1String(c.column)); f && f->IsNull())
        f->SetAsString(QLatin1String(c.value));
}

}  // namespace

// ---------------------------------------------------------------- creation

TDBModule::TDBModule(QObject* owner)
    : QObject(owner), repository_(std::make_unique<TMeasurementRepository>()) {
  CurrentDatabase = &repository_->Database();
  CurrentDatabase->SetDatabaseName(QStringLiteral("CurrentNorvDataBase"));

  // Each table gets the module as its QObject parent, which deletes it; the plain pointers kept in
  // the members do not own anything.
  auto table = [this](const char* name) {
    auto* t = new TTable(this);
    t->SetDatabase(CurrentDatabase);
    t->SetTableName(QLatin1String(name));
    return t;
  };
  auto source = [this](TDataSet* dataSet, bool autoEdit) {
    auto* s = new TDataSource(dataSet, this);
    s->SetAutoEdit(autoEdit);
    return s;
  };

  DataSets = table("DataSets.DB");
  DataSets->AddLookupField(QStringLiteral("LookupGuest"), QStringLiteral("GuestID"), QStringLiteral("Guests"),
                           QStringLiteral("GuestID"), QStringLiteral("Guest"));
  DataSets->AddLookupField(QStringLiteral("LookupSample"), QStringLiteral("SampleID"),
                           QStringLiteral("Samples"), QStringLiteral("SampleID"), QStringLiteral("Sample"));
  SourceDataSets = source(DataSets, false);
  Guests = table("Guests.DB");
  SourceGuests = source(Guests, false);
  Samples = table("Samples.DB");
  SourceSamples = source(Samples, false);
  Relation = table("Relation.DB");
  ObservationsTable = table("Observations.DB");
  SourceObservTable = source(ObservationsTable, false);
  Observations = table("Observations.DB");
  // Starts with the same filter RelationRead uses for a data set without links, so no files are
  // listed before the links have been read.
  Observations->SetFilter(QStringLiteral("ObservationID=0"));
  Observations->SetFiltered(true);
  SourceObservations = source(Observations, false);
  Parameters = table("Parameters.DB");
  ExtParameters = table("ExtParameters.DB");
  ExtParameters->AddLookupField(QStringLiteral("LookupName"), QStringLiteral("Name"),
                                QStringLiteral("PNames"), QStringLiteral("Name"), QStringLiteral("Name"));
  PNames = table("PNames.DB");
  DefTemplatesTable = table("DefTemplates.DB");
  TemplateDataSource = source(DefTemplatesTable, true);
  // The second form of the data set list, shown in place of DataSets while sorting by SQL. It
  // repeats the lookup columns of the table so that views find the same fields in either one.
  SortQuery = new TQuery(this);
  SortQuery->SetDatabase(CurrentDatabase);
  SortQuery->SetSQL(TMeasurementRepository::DataSetListSql(QString(), false));
  SortQuery->SetUpdateTable(QStringLiteral("DataSets"));
  SortQuery->AddLookupField(QStringLiteral("LookupGuest"), QStringLiteral("GuestID"),
                            QStringLiteral("Guests"), QStringLiteral("GuestID"), QStringLiteral("Guest"));
  SortQuery->AddLookupField(QStringLiteral("LookupSample"), QStringLiteral("SampleID"),
                            QStringLiteral("Samples"), QStringLiteral("SampleID"), QStringLiteral("Sample"));
  // SourceDataSets already points to DataSets, but Relation has no master yet, so this call does
  // not return early and attaches the detail tables.
  SetShownDataSet(DataSets);

  DataSets->OnNewRecord = [](TDataSet* d) { ApplyDefaults(d, "DataSets"); };
  SortQuery->OnNewRecord = [](TDataSet* d) { ApplyDefaults(d, "DataSets"); };
  SortQuery->AfterOpen = [](TDataSet* d) { PrepareDataSetFields(d); };
  DataSets->BeforePost = [this](TDataSet* d) { DataSetsBeforePost(d); };
  DataSets->AfterPost = [this](TDataSet* d) { DataSetsAfterPost(d); };
  DataSets->BeforeDelete = [this](TDataSet* d) { DataSetsBeforeDelete(d); };
  DataSets->AfterDelete = [this](TDataSet* d) { DataSetsAfterDelete(d); };
  Observations->BeforeDelete = [this](TDataSet* d) { ObservationsBeforeDelete(d); };
  Observations->AfterDelete = [this](TDataSet* d) { ObservationsAfterDelete(d); };
  Observations->OnDeleteError = [this](TDataSet* d, const EDatabaseError& e, TDataAction& a) {
    ObservationsDeleteError(d, e, a);
  };
  ObservationsTable->OnDeleteError = [this](TDataSet* d, const EDatabaseError& e, TDataAction& a) {
    ObservationsTableDeleteError(d, e, a);
  };
  // Only a validity check failure gets this wording; any other error leaves the action as it came
  // and is reported in the usual way.
  PNames->OnPostError = [](TDataSet*, const EDatabaseError& e, TDataAction& action) {
    const auto* engine = dynamic_cast<const EDBEngineError*>(&e);
    if (!engine || engine->ErrorCode() != ecValidityCheck) return;
    Host().MessageBox("This is a reserved word ", "", mkError, false);
    action = TDataAction::Abort;
  };
  // The files of the shown data set follow its links whenever they are read.
  connect(Relation, &TDataSet::RowsReset, this, [this] { RelationRead(); });

  TableFiles << QStringLiteral("Parameters.DB") << QStringLiteral("ExtParameters.DB")
             << QStringLiteral("Relation.DB") << QStringLiteral("Observations.DB")
             << QStringLiteral("DataSets.DB") << QStringLiteral("Guests.DB") << QStringLiteral("Samples.DB")
             << QStringLiteral("PNames.DB") << QStringLiteral("DefTemplates.DB");
  // The keys also name the tables in the warning of OpenTables, which drops a bad filter only for
  // a table listed here. Observations stays out because RelationRead writes its filter from the
  // links.
  NamedDataSets.Add(QStringLiteral("DataSets"), DataSets);
  NamedDataSets.Add(QStringLiteral("ObservationsTable"), ObservationsTable);
  NamedDataSets.Add(QStringLiteral("Guests"), Guests);
  NamedDataSets.Add(QStringLiteral("Samples"), Samples);
  NamedDataSets.Add(QStringLiteral("Parameters"), Parameters);
  NamedDataSets.Add(QStringLiteral("ExtParameters"), ExtParameters);

  // The message number is captured by value, so the function needs nothing from the module when it
  // is called.
  const unsigned message = RegisterMessage(QLatin1String(DSChangeDataMessage));
  SendChangeMessage = [message] { BroadcastMessage(message); };

  // Must follow the filling of NamedDataSets, which says what table each saved filter belongs to.
  // The tables are still closed here, so a filter that does not fit shows up only when OpenTables
  // opens its table.
  RestoreDataSetFilters(NamedDataSets, QLatin1String(HalyardFiltersKey));
}

TDBModule::~TDBModule() {
  // Cut first, so that closing the database cannot call RelationRead on a module that is being
  // destroyed.
  disconnect(Relation, nullptr, this, nullptr);
  CurrentDatabase->Close();
}

// The data source is the only record of which list is current, DataSets or SortQuery; there is no
// separate flag to keep in step.
TDataSet* TDBModule::ShownDataSet() const { return SourceDataSets->DataSet(); }

void TDBModule::SetShownDataSet(TDataSet* dataSet) {
  // Both the source and the master of Relation must match before the call is skipped, otherwise
  // the detail tables could stay tied to the previous list.
  if (SourceDataSets->DataSet() == dataSet && Relation->MasterSource() == dataSet) return;
  SourceDataSets->SetDataSet(dataSet);
  // The details move together with the source, so that links and parameters belong to the current
  // row of the list the user sees.
  for (TDataSet* detail : {static_cast<TDataSet*>(Relation), static_cast<TDataSet*>(Parameters),
                           static_cast<TDataSet*>(ExtParameters)})
    detail->SetMasterSource(dataSet, QStringLiteral("DataSetID"), QStringLiteral("DataSetID"));
}

// ---------------------------------------------------------------- change message

void TDBModule::RaiseChange() {
  // Inside a transaction the change is only noted, however often this runs: three posts before one
  // commit give one message, and a rollback of the outermost transaction gives none.
  if (transaction_depth_ > 0)
    change_held_ = true;
  else if (SendChangeMessage)
    SendChangeMessage();
}

void TDBModule::NotifyDataSetsChanged() { RaiseChange(); }
void TDBModule::DataSetsAfterPost(TDataSet*) { RaiseChange(); }
void TDBModule::DataSetsAfterDelete(TDataSet*) { RaiseChange(); }

// ---------------------------------------------------------------- opening

void TDBModule::OpenTables() {
  // A saved filter that names a field the table lacks is refused only here: it
  // is dropped with a warning, so it cannot stop every start.
  const auto open = [this](TDataSet* dataSet) {
    // Rethrows unless the engine complained about the filter syntax, the table is in NamedDataSets
    // and it really has a filter. After dropping the filter it opens once more, and a second
    // failure goes to the caller.
    try {
      dataSet->Open();
    } catch (const EDBEngineError& e) {
      int index = -1;
      for (int i = 0; i < NamedDataSets.Count(); ++i)
        if (NamedDataSets.GetValue(i) == dataSet) index = i;
      if (e.ErrorCode() != ecFilterSyntax || index < 0 || dataSet->Filter().isEmpty()) throw;
      Warn(QStringLiteral("The saved filter of \"%1\" could not be used and was dropped.\n%2")
               .arg(NamedDataSets.GetKey(index), e.Message()),
           "Warning");
      dataSet->SetFiltered(false);
      dataSet->SetFilter(QString());
      dataSet->Open();
    }
  };
  // The views of the tables whose numbers have display settings hear of the
  // opened rows only once those are set: a form filled before would keep the
  // time step 0.0199999995529652 that the file's 0.02 is as a double.
  TDataSet* const displayed[] = {Observations, ObservationsTable, DataSets};
  for (TDataSet* d : displayed) d->DisableControls();
  // Balances the disabling above on every way out, also when one of the tables fails to open.
  const auto shown = OnScopeExit([&displayed] {
    for (TDataSet* d : displayed) d->EnableControls();
  });
  // Guests and Samples come before DataSets, whose lookup columns take their names from them.
  open(Samples);
  open(Guests);
  Relation->Open();
  Observations->Open();
  open(ObservationsTable);
  open(DataSets);
  open(Parameters);
  // The lookup column of ExtParameters reads PNames.
  PNames->Open();
  open(ExtParameters);
  DefTemplatesTable->Open();
  for (TDataSet* files : {static_cast<TDataSet*>(ObservationsTable), static_cast<TDataSet*>(Observations)})
    ApplyDisplayDigits(files, "Observations");
  PrepareDataSetFields(DataSets);
  // Relation was opened before its master DataSets, so the file filter is built once more from the
  // links as they stand with every table open.
  RelationRead();
}

// Returns true when a database ends up open with its tables, which may be the old one after a
// failed switch; it does not by itself mean that the new alias is in use. The current alias, in
// any letter case, returns at once without reopening.
bool TDBModule::SwitchAlias(const QString& alias) {
  if (alias.compare(CurrentDatabase->AliasName(), Qt::CaseInsensitive) == 0) return true;
  // Taken before the attempt, since the way back needs the old alias and must know whether there
  // was a connection to restore.
  const QString oldAlias = CurrentDatabase->AliasName();
  const bool wasConnected = CurrentDatabase->Connected();
  CurrentDatabase->Close();
  const auto open = [this] { OpenTables(); };
  if (OpenDatabase(CurrentDatabase, alias, open)) return true;
  Error(QString::fromStdString(GetLibErrorMessage(false, true)) +
            QStringLiteral("\n\nThe application will restore old connection."),
        "Database Error");
  // Clears whatever the failed attempt left open before the old alias is tried. If nothing was
  // connected earlier, the module simply stays closed.
  CurrentDatabase->Close();
  if (!wasConnected) return false;
  if (OpenDatabase(CurrentDatabase, oldAlias, open)) return true;
  Host().MessageBox(GetLibErrorMessage(false, true), "", mkError, true);
  return false;
}

// Closes the database and reads everything again, keeping the user's place. The places are
// remembered as key values, because the rows themselves do not survive the close.
void TDBModule::ReopenTables() {
  TDataSet* shown = ShownDataSet();
  const QVariant dataSetID = shown->Active() && !shown->IsEmpty()
                                 ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                                 : QVariant();
  const QVariant observationID = Observations->Active() && !Observations->IsEmpty()
                                     ? Observations->FieldByName(QStringLiteral("ObservationID"))->Value()
                                     : QVariant();
  const bool queryShown = shown == SortQuery;
  Observations->DisableControls();
  DataSets->DisableControls();
  try {
    CurrentDatabase->Close();
    OpenTables();
    // OpenTables does not open SortQuery, so it has to be opened here when it is the list being
    // shown.
    if (queryShown) SortQuery->Open();
    // The order matters: first the data set is found again, then the file list is filtered by its
    // links, and only then can the file be looked up among the rows that are left.
    if (!dataSetID.isNull()) shown->Locate(QStringLiteral("DataSetID"), dataSetID);
    DataSets->EnableControls();
    FilterObservationsByRelation();
    if (!observationID.isNull()) Observations->Locate(QStringLiteral("ObservationID"), observationID);
    Observations->EnableControls();
  } catch (const std::exception& e) {
    // The failure may come before or after either EnableControls above, so each is undone only if
    // it is still in force.
    if (DataSets->ControlsDisabled()) DataSets->EnableControls();
    if (Observations->ControlsDisabled()) Observations->EnableControls();
    // Without its tables the program must not offer the commands that use them.
    Error(QString::fromUtf8(e.what()), "Database Error");
    CurrentDatabase->Close();
    if (OnTablesLost) OnTablesLost();
  }
}

// Reads again every table that is open and leaves closed ones closed. Relation and Observations
// are not in the list because FilterObservationsByRelation at the end reads the links and resets
// the file filter.
void TDBModule::RefreshOpenTables() {
  for (TDataSet* d :
       {static_cast<TDataSet*>(DataSets), static_cast<TDataSet*>(SortQuery), static_cast<TDataSet*>(Guests),
        static_cast<TDataSet*>(Samples), static_cast<TDataSet*>(ObservationsTable),
        static_cast<TDataSet*>(Parameters), static_cast<TDataSet*>(ExtParameters),
        static_cast<TDataSet*>(PNames), static_cast<TDataSet*>(DefTemplatesTable)}) {
    if (!d->Active()) continue;
    // An edit that has not been posted is given up here, so callers must expect to lose it; a
    // refresh needs the table out of edit mode.
    d->Cancel();
    d->Refresh();
  }
  FilterObservationsByRelation();
}

// ---------------------------------------------------------------- sorting

void TDBModule::SortDataSets(bool byTable, const QString& fieldName, bool descending) {
  // DataSetListSql doubles as the test of whether a field can be sorted by: an empty result
  // refuses it. Sorting by table makes the same test, though it does not run the statement.
  const QString sortSql =
      fieldName.isEmpty() ? QString() : TMeasurementRepository::DataSetListSql(fieldName, descending);
  if (sortSql.isEmpty()) {
    Warn(QStringLiteral("Can not sort by selected field. Please select another field."), "Warning");
    return;
  }
  if (byTable) {
    // Going back from the query to the table carries the user's filter along. One that mentions
    // the joined names cannot be applied to the table, so it is dropped and the user is told.
    if (ShownDataSet() == SortQuery) {
      const QString filter = SortQuery->Filter();
      bool allowed = true;
      for (const char* joined : {"Sample", "Guest", "Address", "Organization"})
        if (filter.contains(QLatin1String(joined), Qt::CaseSensitive)) allowed = false;
      if (allowed) {
        DataSets->SetFilter(filter);
        DataSets->SetFilterOptions(SortQuery->FilterOptions());
        DataSets->SetFiltered(SortQuery->Filtered());
      } else {
        Error(
            QStringLiteral("This filter is not allowed here.\nFilter with fields 'Guest', 'Address', "
                           "'Organization', 'Sample' can be applied only while sorting by fields 'Guest' or "
                           "'Sample' or while creating the Reports."),
            "Error");
        DataSets->SetFiltered(false);
        DataSets->SetFilter(QString());
        DataSets->SetFilterOptions(0);
      }
      SetShownDataSet(DataSets);
    }
    DataSets->DisableControls();
    SortTables(DataSets, fieldName, descending ? 1 : 0);
    DataSets->EnableControls();
    // The outcome of SortTables is read from LibErrorCode afterwards, once the controls are
    // enabled again, so the views are live when the message appears.
    if (LibErrorCode != 0) Error(QString::fromStdString(GetLibErrorMessage(false, true)), "Error");
    return;
  }
  // Kept in a variable because ShownDataSet() may name SortQuery by the end, while the controls
  // were disabled on this one and must be enabled on the same object.
  TDataSet* shown = ShownDataSet();
  shown->DisableControls();
  const QVariant id = shown->Active() && !shown->IsEmpty()
                          ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                          : QVariant();
  TWaitCursor wait;
  try {
    SortQuery->Close();
    SortQuery->SetSQL(sortSql);
    // Only the other list has to hand over its filter; when SortQuery is already shown it keeps
    // its own through the close.
    if (shown != SortQuery) {
      SortQuery->SetFilter(shown->Filter());
      SortQuery->SetFilterOptions(shown->FilterOptions());
      SortQuery->SetFiltered(shown->Filtered());
    }
    SortQuery->Open();
    SetShownDataSet(SortQuery);
    // The locate is skipped when the query already stands on the wanted row, or has no rows at
    // all.
    if (!id.isNull() && !SortQuery->IsEmpty() &&
        SortQuery->FieldByName(QStringLiteral("DataSetID"))->Value() != id)
      SortQuery->Locate(QStringLiteral("DataSetID"), id);
  } catch (...) {
    shown->EnableControls();
    throw;
  }
  shown->EnableControls();
}

void TDBModule::SortDataSetsByParameter(bool descending, TDataSet* parameterTable) {
  // Only the two parameter tables are accepted, since the choice between them also picks the SQL
  // below. Any other table, a closed or empty one, or an empty name ends the call without a
  // change.
  if (parameterTable != Parameters && parameterTable != ExtParameters) return;
  if (!parameterTable->Active() || parameterTable->IsEmpty()) return;
  // Copied before SortQuery closes: the parameter table is a detail of the shown list, and its
  // current row may change when that list goes away.
  const QString name = parameterTable->FieldByName(QStringLiteral("Name"))->AsString();
  if (name.isEmpty()) return;
  TDataSet* shown = ShownDataSet();
  const QVariant id = shown->Active() && !shown->IsEmpty()
                          ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                          : QVariant();
  // Counted before the query is replaced. If 12 data sets were listed and 9 have the parameter, 9
  // differs from 12 and the warning below explains where the other 3 went.
  const int count = shown->Active() ? shown->RecordCount() : 0;
  const QString filter = shown->Filter();
  const TFilterOptions options = shown->FilterOptions();
  const bool filtered = shown->Filtered();
  TWaitCursor wait;
  SortQuery->Close();
  SortQuery->SetSQL(
      TMeasurementRepository::DataSetListByParameterSql(parameterTable == ExtParameters, descending));
  SortQuery->SetParamValue(QStringLiteral("PName"), name);
  SortQuery->SetFilter(filter);
  SortQuery->SetFilterOptions(options);
  SortQuery->SetFiltered(filtered);
  SortQuery->Open();
  SetShownDataSet(SortQuery);
  if (!id.isNull()) SortQuery->Locate(QStringLiteral("DataSetID"), id);
  if (SortQuery->RecordCount() != count)
    Warn(
        QStringLiteral("DataSets, which do not contain the sorting parameter, were removed from the DataSets "
                       "list. To display them, please sort the DataSets table by any field."),
        "Warning");
}

// Puts the list selected by this key into SortQuery and shows it, with the filter of the previous
// list carried over. The filter is copied first because the previous list may be SortQuery itself.
void TDBModule::ShowDataSetsQuery(int dataSetID) {
  TDataSet* shown = ShownDataSet();
  const QVariant id = shown->Active() && !shown->IsEmpty()
                          ? shown->FieldByName(QStringLiteral("DataSetID"))->Value()
                          : QVariant();
  const QString filter = shown->Filter();
  const TFilterOptions options = shown->FilterOptions();
  const bool filtered = shown->Filtered();
  Observations->DisableControls();
  DataSets->DisableControls();
  // Enables both tables again when the function is left, also by an exception from opening the
  // query.
  struct TResume {
    TDBModule* m;
    ~TResume() {
      m->DataSets->EnableControls();
      m->Observations->EnableControls();
    }
  } resume{this};
  SortQuery->Close();
  SortQuery->SetSQL(TMeasurementRepository::DataSetListByKeySql(dataSetID));
  SortQuery->SetFilter(filter);
  SortQuery->SetFilterOptions(options);
  SortQuery->SetFiltered(filtered);
  SortQuery->Open();
  SetShownDataSet(SortQuery);
  if (!id.isNull()) SortQuery->Locate(QStringLiteral("DataSetID"), id);
}

// Picks the sorter by the real class of the rows; a data set that is neither a table nor a query
// is left as it is.
void SortRecords(TDataSet* rows, const QString& fieldName, bool descending) {
  if (auto* table = qobject_cast<TTable*>(rows))
    SortTables(table, fieldName, descending ? 1 : 0);
  else if (auto* query = qobject_cast<TQuery*>(rows))
    SortQueries(query, fieldName, QString(), descending);
}

// ---------------------------------------------------------------- links and files

void TDBModule::RelationRead() {
  // Set while FilterObservationsByRelation refreshes Relation, whose RowsReset signal leads back
  // here; that caller runs this function itself once the refresh is complete.
  if (reading_relation_) return;
  QString text;
  if (Relation->Active() && !Relation->IsEmpty()) {
    const int column = Relation->FieldByName(QStringLiteral("ObservationID"))->Index();
    QStringList terms;
    terms.reserve(Relation->RecordCount());
    // Links to files 4 and 7 give "ObservationID=4 Or ObservationID=7". Values are read by row
    // number, which does not move the current row of Relation.
    for (int row = 0; row < Relation->RecordCount(); ++row)
      terms << QStringLiteral("ObservationID=") +
                   QString::number(Relation->ValueAt(row, column).toLongLong());
    text = terms.join(QStringLiteral(" Or "));
  } else {
    // No links must mean no files. An empty filter text would let every file through, so a
    // condition on the key 0 stands in for it.
    text = QStringLiteral("ObservationID=0");
  }
  Observations->SetFilter(text);
}

// Reads the links again and then rebuilds the file filter from them. Use this after a change to
// the links in the database; RelationRead alone works on the rows Relation already holds.
void TDBModule::FilterObservationsByRelation() {
  if (Relation->Active()) {
    reading_relation_ = true;
    try {
      Relation->Refresh();
    } catch (...) {
      reading_relation_ = false;
      throw;
    }
    // Has to be cleared before the call below, which would otherwise return without setting the
    // filter.
    reading_relation_ = false;
  }
  RelationRead();
}

// Links a file to the current data set and reports engine errors to the user instead of passing
// them on; InsertRelation makes the same link but lets errors reach its caller. The file list is
// read again even when the link was refused.
void TDBModule::LinkObservation(int observationID) {
  TDataSet* shown = ShownDataSet();
  try {
    repository_->Link(shown->FieldByName(QStringLiteral("DataSetID"))->AsInteger(), observationID).Take();
  } catch (const EDBEngineError& e) {
    if (e.ErrorCode() == ecKeyViolation)
      Warn(QStringLiteral("This Observation File is olready related to the Data Set."), "Insert Error");
    else
      Warn(e.Message(), "BDE Error");
  }
  FilterObservationsByRelation();
}

std::vector<int> TDBModule::DataSetIDsOf(const QString& selection) {
  return repository_->DataSetIDsOf(selection).Take();
}

bool TDBModule::HasFiles(int dataSetID) { return repository_->HasFiles(dataSetID).Take(); }

bool TDBModule::HasParameters(int dataSetID) { return repository_->HasParameters(dataSetID).Take(); }

int TDBModule::FirstDataSetOf(int observationID) { return repository_->FirstDataSetOf(observationID).Take(); }

// The target is the current row of the shown list. CopyParameters changes only the database, so
// the open parameter tables are refreshed here to show the copied rows.
void TDBModule::CopyDataSetParameters(int sourceDataSetID) {
  CopyParameters(sourceDataSetID, ShownDataSet()->FieldByName(QStringLiteral("DataSetID"))->AsInteger());
  if (Parameters->Active()) Parameters->Refresh();
  if (ExtParameters->Active()) ExtParameters->Refresh();
}

void TDBModule::CopyParameters(int sourceID, int targetID) {
  repository_->CopyParameters(sourceID, targetID).Take();
}

void TDBModule::InsertRelation(int dataSetID, int observationID) {
  repository_->Link(dataSetID, observationID).Take();
}

// ---------------------------------------------------------------- deletes

bool TDBModule::DeleteDataSet(bool withoutAsking) {
  if (!DataSets->Active() || DataSets->IsEmpty()) return false;
  // A row that was never posted has no links or files to remove, so giving up the insert is
  // enough; false tells the caller that no data set was deleted.
  if (DataSets->State() == TDataSetState::Insert) {
    DataSets->Cancel();
    return false;
  }
  const int id = DataSets->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
  // Read before DetachDataSet removes the links, after which nothing would tell which files
  // belonged to this data set.
  const std::vector<int> files = repository_->LinkedFileIDs(id).Take();
  const bool asking = !withoutAsking;
  // Without a question the files are deleted as well, apart from those another data set still
  // uses. Any answer other than Yes or No leaves everything as it is.
  bool deleteFiles = true;
  if (!files.empty() && asking) {
    const int answer = AskYesNoCancel(DeleteQuestion, "Confirmation");
    if (answer != mrYes && answer != mrNo) return false;
    deleteFiles = answer == mrYes;
  }
  TWaitCursor wait;
  try {
    TModuleTransaction transaction(*this);
    // The data set's own links go first. A file that then still reports ecMasterHasDetails must be
    // linked elsewhere: with files 4 and 7, and 7 also used by another data set, 4 is deleted, 7
    // stays, and the data set goes all the same.
    repository_->DetachDataSet(id).Take();
    if (deleteFiles) {
      for (const int file : files) {
        try {
          repository_->DeleteFile(file).Take();
        } catch (const EDBEngineError& e) {
          if (e.ErrorCode() != ecMasterHasDetails) {
            Warn(e.Message() +
                     QStringLiteral(" Try to pack (Tolls/Pack menu item) corrupted table then delete "
                                    "this DataSet again."),
                 "Error");
            // Leaving without Commit lets the transaction's destructor bring back the links and
            // files removed so far.
            return false;
          }
          if (asking)
            Warn(QStringLiteral(
                     "Can not delete the Observation file because it is linked to another Data Set.\n"
                     "Only link to the current Data Set will be removed.\nTo delete the file you "
                     "should remove all links from other Data Sets and then delete it."),
                 "Delete Error");
        }
      }
    }
    // Lets DataSetsBeforeDelete pass this delete through; without the flag it would start
    // DeleteDataSet again. It is cleared on an exception too, so the next delete from a view is
    // handled in full.
    deleting_data_set_ = true;
    try {
      DataSets->Delete();
    } catch (...) {
      deleting_data_set_ = false;
      throw;
    }
    deleting_data_set_ = false;
    // The delete above raised a change that was held; this commit sends it, unless a surrounding
    // transaction is still open.
    transaction.Commit();
  } catch (const EAbort&) {
    return false;
  } catch (const EDatabaseError& e) {
    Warn(e.Message(), "Error");
    return false;
  }
  // Runs after the commit so that the tables show the final state. On the failing paths the
  // transaction's destructor does the same refresh.
  RefreshOpenTables();
  return true;
}

void TDBModule::DataSetsBeforeDelete(TDataSet*) {
  // Makes the next DataSetsBeforePost that reaches the file checks pass over them once.
  SkipNextFileCheck = true;
  if (deleting_data_set_) return;
  // A delete from a view removes the data set with everything it owns; the row
  // is then gone already, so the view's own delete stops here.
  DeleteDataSet(false);
  Abort();
}

void TDBModule::ObservationsBeforeDelete(TDataSet* dataSet) {
  const int answer = AskYesNoCancel(
      "Observation file is linked to the DataSet. You can either delete the Observation file or remove the "
      "link "
      "to the DataSet.\nIf you answer Yes the Observation file will be deleted if it is not linked to other "
      "DataSet(s). If you answer No the link to the DataSet will be removed.\nDelete record?",
      "Confirmation");
  // Abort throws, so a cancelled question leaves before the link is touched.
  if (answer != mrYes && answer != mrNo) Abort();
  // The link is removed for both answers. For Yes this must come before the delete, or the file
  // would be refused because of the very link the user is giving up.
  try {
    repository_
        ->Unlink(ShownDataSet()->FieldByName(QStringLiteral("DataSetID"))->AsInteger(),
                 dataSet->FieldByName(QStringLiteral("ObservationID"))->AsInteger())
        .Take();
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), "", mkError, false);
  }
  // For No the link was all there was to remove: the list is read again, and Abort then stops the
  // delete of the file row itself.
  if (answer == mrNo) {
    FilterObservationsByRelation();
    Abort();
  }
  // Yes: the file row goes; the file list is read again after the delete (or its
  // refusal), so the row being deleted stays current until then.
}

void TDBModule::ObservationsAfterDelete(TDataSet*) {
  FilterObservationsByRelation();
  // ObservationsTable is a second view of the same table and does not notice the delete made
  // through Observations.
  if (ObservationsTable->Active()) ObservationsTable->Refresh();
}

void TDBModule::ObservationsDeleteError(TDataSet*, const EDatabaseError& error, TDataAction& action) {
  const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
  if (engine && engine->ErrorCode() == ecMasterHasDetails)
    Warn(QStringLiteral(
             "Can not delete this file because it is linked to another Data Set.\nThe only link with "
             "current Data Set will be removed.\nTo delete this file you should remove all links from "
             "other Data Sets and then delete it."),
         "Delete Error");
  else
    Warn(error.Message(), "Error");
  action = TDataAction::Abort;
  // The link was already removed before the delete was tried, so the file leaves this list
  // although its row stays in the table.
  FilterObservationsByRelation();
}

// A delete from the full file table removes no links beforehand, so a file that any data set uses
// is refused and its links stay.
void TDBModule::ObservationsTableDeleteError(TDataSet*, const EDatabaseError& error, TDataAction& action) {
  const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
  if (engine && engine->ErrorCode() == ecMasterHasDetails)
    Warn(QStringLiteral(
             "Observation File is linked to one or more Data Sets.\nYou must remove the links of this "
             "file to any Data Sets and then delete it."),
         "Delete Error");
  else
    Warn(error.Message(), "Error");
  action = TDataAction::Abort;
}

// ---------------------------------------------------------------- validation

void TDBModule::DataSetsBeforePost(TDataSet* d) {
  const bool inserting = d->State() == TDataSetState::Insert;
  // Abort throws, so each refusal ends the post there and the checks after it can rely on the ones
  // before.
  const auto refuse = [](const char* text, const char* caption) {
    Warn(QLatin1String(text), caption);
    Abort();
  };
  // The table refuses any other Dimension in its own words; say it in the user's.
  const TField* dimension = d->FieldByName(QStringLiteral("Dimension"));
  if (!dimension->IsNull() && dimension->AsInteger() != 2 && dimension->AsInteger() != 3)
    refuse("Field 'Dimension' must be 2 or 3.", "Database Error");
  // A new row with no files listed is held only to the Dimension rule; the channel, lifetime and
  // file checks do not apply to it.
  if (inserting && (!Observations->Active() || Observations->IsEmpty())) return;
  const TField* start = d->FieldByName(QStringLiteral("StartChannel"));
  const TField* end = d->FieldByName(QStringLiteral("EndChannel"));
  // Zero is accepted and only negative channels are refused; an empty channel passes as well.
  if (!start->IsNull() && start->AsInteger() < 0)
    refuse("'StartChannel' must be positive value", "Database Error");
  if (!end->IsNull() && end->AsInteger() < 0) refuse("'EndChannel' must be positive value", "Database Error");
  // Equal channels pass: 10 to 10 gives 0, while 10 to 9 gives -1 and is refused. With either end
  // empty there is nothing to compare.
  if (!start->IsNull() && !end->IsNull() && end->AsInteger() - start->AsInteger() < 0)
    refuse("'EndChannel' must be more then 'StartChannel'", "Database Error");
  if (d->FieldByName(QStringLiteral("IsReference"))->AsBoolean() &&
      d->FieldByName(QStringLiteral("RefLifeTime"))->IsNull())
    refuse("Field 'RefLifeTime' is required", "Database Error");

  // The file checks: only for a data set that has links.
  if (d->RecordCount() == 0 || !Relation->Active() || Relation->IsEmpty()) return;
  const QVariant own = d->FieldByName(QStringLiteral("DataSetID"))->Value();
  // The listed files say something about this row only if Relation stands on the same data set. A
  // row without a key, or with links of another data set showing, is posted without the file
  // checks.
  if (own.isNull() || Relation->FieldByName(QStringLiteral("DataSetID"))->Value() != own) return;
  // The flag is used up here, so the following post is checked again.
  if (SkipNextFileCheck) {
    SkipNextFileCheck = false;
    return;
  }
  const int typeColumn = Observations->FieldByName(QStringLiteral("Type"))->Index();
  const int polarizationColumn = Observations->FieldByName(QStringLiteral("Polarization"))->Index();
  bool background = false, convolution = false, polarization = false, reference = false;
  for (int row = 0; row < Observations->RecordCount(); ++row) {
    const QString type = Observations->ValueAt(row, typeColumn).toString();
    const QString pol = Observations->ValueAt(row, polarizationColumn).toString();
    // A single listed file without a type or polarization refuses the post, since the comparison
    // below would rest on incomplete information.
    if (type.isEmpty() || pol.isEmpty())
      refuse(
          "The type and/or Polarization fields of the Observation files are empty. Please enter the "
          "information.",
          "Data Set Error");
    background = background || type == QLatin1String("Background");
    // Scatter and Reference files both call for convolution, but only Reference also calls for the
    // reference flag. A set with one Scatter file therefore needs IsConvolution on and IsReference
    // off.
    convolution = convolution || type == QLatin1String("Scatter") || type == QLatin1String("Reference");
    reference = reference || type == QLatin1String("Reference");
    polarization = polarization || pol == QLatin1String("Parallel") || pol == QLatin1String("Perpendicular");
  }
  const auto flag = [d](const char* name) { return d->FieldByName(QLatin1String(name))->AsBoolean(); };
  // Compared both ways: a flag without a matching file is refused just like a file without its
  // flag.
  const bool backgroundOk = flag("IsBackground") == background;
  const bool convolutionOk = flag("IsConvolution") == convolution;
  const bool polarizationOk = flag("IsPolarization") == polarization;
  const bool referenceOk = flag("IsReference") == reference;
  if (backgroundOk && convolutionOk && polarizationOk && referenceOk) return;
  QString text = QStringLiteral(
      "The set of files is invalid.\nThe types of Observations do not correspond to the Data Set type.");
  if (!polarizationOk) text += QStringLiteral("\nPolarization does not correspond.");
  // The two results together choose one line. Both flags set with only a Scatter file gives the
  // Reference line; IsConvolution alone with neither file gives the Reference or Scatter line;
  // both flags set with neither file gives the Scatter line.
  if (convolutionOk && !referenceOk) text += QStringLiteral("\nReference Type does not correspond.");
  if (!convolutionOk && referenceOk)
    text += QStringLiteral("\nReference or Scatter Type does not correspond.");
  if (!convolutionOk && !referenceOk) text += QStringLiteral("\nScatter Type does not correspond.");
  if (!backgroundOk) text += QStringLiteral("\nBackground Type does not correspond.");
  // Every mismatch has been collected by now, so the user sees them in one message before Abort
  // stops the post.
  Warn(text, "Data Set Error");
  Abort();
}

}  // namespace nv::halyard
