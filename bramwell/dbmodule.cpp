/*
 * Holds the browser's database connection and the tables and queries behind its views. The
 * constructor builds and links them; OpenTables opens them for an alias and CloseTables undoes
 * that before a switch. The data-set list is joined with a second, attached measurements database
 * when that works and opened without it otherwise, and MeasurementsJoined and DataSetFound tell
 * later steps which case holds. The analysis type read with the object properties selects the
 * parameter queries. Deleting an analysis that still has details runs through three handlers of
 * tbExperims sharing one transaction, cascade_tx_.
 */
#include "bramwell/dbmodule.h"

#include <QGuiApplication>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cmath>
#include <optional>

#include "analysisdb/analysisbrowse.h"
#include "analysisdb/analysisrepository.h"
#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysiswriter.h"
#include "dbcomponents/bdetools.h"
#include "dbcomponents/datasource.h"
#include "dbcomponents/dbmaintenance.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/messagebus.h"
#include "platform/programapplication.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/curvememo.h"
#include "syslib/numtext.h"
#include "ui/datasetfilters.h"

namespace nv::bramwell {
namespace {

// kFiltersKey is built from kKey during start-up, so kKey has to stay above it.
const QString kKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");
const QString kFiltersKey = kKey + QStringLiteral("\\Filters");
const char* const kChangeMessage = "Bramwell_ExperimentsDataChangeEvent";

// The settings of a data-set row shown as its properties, in order.
const char* const kDataSetSettings[] = {"DataSetID",         "DataSetType",     "Binning",
                                        "StartAnalysisAt",   "EndAnalysisAt",   "StartConvolutionAt",
                                        "StartCriterionAt",  "CompoundShift",   "GFactorSam",
                                        "GFactorScat",       "ParBMFactor",     "PerpBMFactor",
                                        "ParShift",          "PerpShift",       "ParDarkNoise",
                                        "PerpDarkNoise",     "ParTUBackground", "PerpTUBackground",
                                        "ParIrfContrib",     "PerpIrfContrib",  "IsPolarization",
                                        "IsConvolution",     "IsReference",     "IsBackground",
                                        "IsMultiExcitation", "TimeStep"};

// A column the data set doesn't have reads as empty text, the same as an empty value, so callers
// can ask for columns that only some of the queries return.
QString Field(const TDataSet* dataSet, const char* name) {
  const TField* f = dataSet->FindField(QString::fromLatin1(name));
  return f ? f->AsString() : QString();
}

void ShowError(const QString& text, const QString& caption = QString()) {
  Host().MessageBox(text.toStdString(), caption.toStdString(), mkError, false);
}

}  // namespace

// A failure marked as lost is passed over without a message; for the others the stored cause is
// shown.
void ShowReadFailure(const TDbFailure& failure) {
  if (!failure.lost) ShowEscapedException(failure.cause);
}

// A flag may be stored as a boolean, a number or text. Numbers count as set when not 0; text is
// judged by its first letter after trimming, so "True", " yes" and "1" are set while "False", "0",
// blank text and NULL are not.
bool StoredFlag(const QVariant& value) {
  if (value.isNull()) return false;
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      return value.toDouble() != 0;
    default: {
      const QString text = value.toString().trimmed();
      return !text.isEmpty() && QStringLiteral("TtYy1").contains(text.front());
    }
  }
}

// The current data-set row as the stored data-set rebuild reads it.
class TDBModule::TRow : public TStoredDataSetRow {
 public:
  // Nothing is copied from the row: each call reads the module's queries as they stand, so their
  // current row must not move while a data set is being rebuilt.
  explicit TRow(TDBModule& module) : m_(module) {}
  // The model used by StoredParameter when the row has no ModelID of its own; BuildStoredDataSet
  // sets it before each rebuild.
  qlonglong modelId = 0;

  double Number(const std::string& field) const override {
    const TField* f = m_.FilesModelsQuery->FindField(QString::fromStdString(field));
    if (!f) return 0;
    const QVariant v = f->Value();
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A missing column, NULL, text that is no number, NaN and infinity all become 0, so the
    // rebuild gets finite numbers only.
    return ok && std::isfinite(d) ? d : 0;
  }
  bool Flag(const std::string& field) const override {
    const TField* f = m_.FilesModelsQuery->FindField(QString::fromStdString(field));
    return f && StoredFlag(f->Value());
  }
  std::string Memo(const std::string& field) const override {
    const TField* f = m_.FilesModelsQuery->FindField(QString::fromStdString(field));
    return f ? f->AsString().toStdString() : std::string();
  }
  std::string AnalysisType() const override { return m_.analysis_type_.value_or(QString()).toStdString(); }
  bool ModelModified() const override { return m_.IsModelModified(); }
  // Both are needed: the join can succeed and still find no measured data set for the row.
  bool MeasurementsFound() const override { return m_.MeasurementsJoined && m_.DataSetFound; }
  std::vector<TMeasuredObservation> Observations() const override {
    std::vector<TMeasuredObservation> observations;
    TQuery* q = m_.FilesQuery;
    // OpenDataSetFiles leaves the query closed when there are no measurements, which gives an
    // empty list here and not an error.
    if (!q->Active()) return observations;
    const TField* type = q->FieldByName(QStringLiteral("Type"));
    const TField* polarization = q->FieldByName(QStringLiteral("Polarization"));
    const TField* file = q->FieldByName(QStringLiteral("File"));
    for (int row = 0; row < q->RecordCount(); ++row) {
      TMeasuredObservation& o = observations.emplace_back();
      o.type = q->ValueAt(row, type->Index()).toString().toStdString();
      o.polarization = q->ValueAt(row, polarization->Index()).toString().toStdString();
      o.counts = ReadCurveMemo(q->ValueAt(row, file->Index()).toString().toStdString());
    }
    return observations;
  }
  std::optional<double> StoredParameter(const std::string& name) const override {
    // Number gives 0 for a missing or NULL ModelID, so 0 means none: with modelId 7 such a row
    // looks its parameter up in model 7.
    const qlonglong model = Number("ModelID") != 0 ? qlonglong(Number("ModelID")) : modelId;
    return ParameterValue(*m_.CurrentDatabase, model, QString::fromStdString(name));
  }

 private:
  TDBModule& m_;
};

// A master has to be created before its details, since SetMasterSource takes the pointer. The
// chain runs from FilesModelsQuery through tbCriterion to tbCriteriaProps, so moving to another
// data-set row also changes the criterion and its properties.
TDBModule::TDBModule(QObject* parent) : QObject(parent), row_(std::make_unique<TRow>(*this)) {
  CurrentDatabase = new TDatabase(this);
  CurrentDatabase->SetDatabaseName(QStringLiteral("CurrentNorvBrwAlias"));
  CurrentDatabase->SetAliasName(QStringLiteral("NorvAnalysisDatabaseAdv"));

  const auto table = [this](const char* name) {
    auto* t = new TTable(this);
    t->SetDatabase(CurrentDatabase);
    t->SetTableName(QString::fromLatin1(name));
    return t;
  };
  const auto query = [this](const QString& sql) {
    auto* q = new TQuery(this);
    q->SetDatabase(CurrentDatabase);
    q->SetSQL(sql);
    return q;
  };
  const auto source = [this](TDataSet* d) {
    auto* s = new TDataSource(d, this);
    s->SetAutoEdit(false);
    return s;
  };

  tbExperims = table("Analysis");
  dsExperims = source(tbExperims);
  tbExpDSMod = table("ExpDSMod");
  tbExpDSMod->SetMasterSource(tbExperims, QStringLiteral("AnalysisID"), QStringLiteral("AnalysisID"));
  // The SQL is set at opening time, when it is known whether the measurements database can be
  // joined.
  FilesModelsQuery = query(QString());
  dsFilesModels = source(FilesModelsQuery);
  tbLinks = table("Links");
  tbLinks->SetMasterSource(FilesModelsQuery, QStringLiteral("ID"), QStringLiteral("ExpDSModID"));
  tbCriterion = table("Criterion");
  tbCriterion->SetMasterSource(FilesModelsQuery, QStringLiteral("ID"), QStringLiteral("ExpDSModID"));
  dsCriterion = source(tbCriterion);
  tbCriteriaProps = table("CriteriaProps");
  tbCriteriaProps->SetMasterSource(tbCriterion, QStringLiteral("CriteriaID"), QStringLiteral("CriteriaID"));
  tbModels = table("Models");
  // This SQL also waits until opening, as it depends on the type of the analysis.
  ModParsQuery = query(QString());
  ModParsQuery->AddCalculatedField(QStringLiteral("Owner"), TFieldType::String, 100);
  dsModPars = source(ModParsQuery);
  tbGroups = query(analysisquery::Groups());
  dsGroups = source(tbGroups);
  LinksQuery = query(analysisquery::GroupMembers());
  tbExpObjProps = query(analysisquery::ObjectProperties());
  dsExpObjProps = source(tbExpObjProps);
  IsModifiedQuery = query(analysisquery::ModelModified());
  tbOwnModPars = query(analysisquery::AllModelProperties());
  dsOwnModPars = source(tbOwnModPars);
  FilesQuery = query(QString());
  ExpPropertiesQuery = query(analysisquery::ExperimentProperties());
  TextCriteriaQuery = query(analysisquery::TextCriterionValues());

  // Owner names the top model, not the submodel the parameter is stored under, in the form "Model
  // 1 (Exponential)". FindTopModel leaves tbModels on that model, and both parts are read from
  // there; each calculated row therefore moves the current row of tbModels.
  ModParsQuery->OnCalcFields = [this](TDataSet* d) {
    const qlonglong id = d->FieldByName(QStringLiteral("ModelID"))->Value().toLongLong();
    QString owner;
    if (FindTopModel(id))
      owner = Field(tbModels, "Name") + QStringLiteral(" (") + Field(tbModels, "Type") + QStringLiteral(")");
    d->FieldByName(QStringLiteral("Owner"))->SetValue(owner);
  };

  tbExperims->AfterInsert = [this](TDataSet*) { Broadcast(); };
  tbExperims->AfterPost = [this](TDataSet*) { Broadcast(); };
  // A transaction left over from an earlier delete is rolled back, so that the error handler takes
  // the first failure of this delete for a first failure.
  tbExperims->BeforeDelete = [this](TDataSet*) { cascade_tx_.reset(); };
  tbExperims->AfterDelete = [this](TDataSet*) {
    // Set only when the details had to be deleted first; an analysis without details goes in a
    // plain delete. Moving it out empties the member even if the commit throws.
    if (cascade_tx_) {
      std::unique_ptr<TTransaction> tx = std::move(cascade_tx_);
      try {
        tx->Commit();
      } catch (...) {
        // The rollback comes before the refresh, so that the table is read with the analysis back
        // in place; the error then goes on to the caller.
        tx.reset();
        tbExperims->Refresh();
        throw;
      }
    }
    Broadcast();
  };
  tbExperims->OnDeleteError = [this](TDataSet* d, const EDatabaseError& e, TDataAction& action) {
    tbExperimsDeleteError(d, e, action);
  };

  BroadcastChange = [] { BroadcastMessage(RegisterMessage(QString::fromLatin1(kChangeMessage))); };

  AnalysisTables = AnalysisTableNames();
  TemplateTables = TemplateTableNames();
  ExcludedTables = ExcludedAnalysisTableNames();
  // The filters are saved under these names, so renaming one loses what was stored for it.
  // RestoreFilters works through the registry and therefore comes after the last Add.
  FilterRegistry.Add(QStringLiteral("FilesModelsQuery"), FilesModelsQuery);
  FilterRegistry.Add(QStringLiteral("ModParsQuery"), ModParsQuery);
  FilterRegistry.Add(QStringLiteral("tbExperims"), tbExperims);
  FilterRegistry.Add(QStringLiteral("tbGroups"), tbGroups);
  FilterRegistry.Add(QStringLiteral("tbOwnModPars"), tbOwnModPars);
  RestoreFilters();
}

// An unfinished cascade is rolled back while the connection still exists; that is a child object,
// destroyed later by QObject.
TDBModule::~TDBModule() { cascade_tx_.reset(); }

// Made on first use and dropped by CloseTables, so a reference to it must not be kept across a
// change of alias.
TAnalysisRepository& TDBModule::Repository() {
  if (!repository_) repository_ = std::make_unique<TAnalysisRepository>(*CurrentDatabase);
  return *repository_;
}

void TDBModule::Broadcast() {
  if (BroadcastChange) BroadcastChange();
}

void TDBModule::RestoreFilters() { RestoreDataSetFilters(FilterRegistry, kFiltersKey); }

// The result tells whether the key exists after saving.
bool TDBModule::SaveFilters() {
  SaveDataSetFilters(FilterRegistry, kFiltersKey);
  return RegKeyExists(TRegRoot::CurrentUser, kFiltersKey);
}

void TDBModule::OpenTables() {
  // The data-set property list is a scratch table the program fills; on a
  // database opened read-only it is the connection's own temporary one.
  if (CurrentDatabase->ReadOnly())
    CurrentDatabase->Execute(QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS DSProp (\"ParamID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
        "\"Name\" VARCHAR(100), \"Value\" VARCHAR(255))"));
  // These are only prepared here; they are opened later, once the key of the selected object is
  // known.
  for (TQuery* q : {tbExpObjProps, tbGroups, LinksQuery, IsModifiedQuery}) q->Prepare();
  for (TDataSet* d : std::initializer_list<TDataSet*>{tbExpDSMod, tbLinks, tbCriterion, tbCriteriaProps})
    d->Open();
  // tbExperims is opened at the end of this method. Unless it is active already, the default alias
  // therefore comes from the user's settings.
  DefaultMeasurementsAlias = tbExperims->Active() ? Field(tbExperims, "CDBAlias") : QString();
  if (DefaultMeasurementsAlias.trimmed().isEmpty())
    DefaultMeasurementsAlias =
        ReadRegString(TRegRoot::CurrentUser, kKey, QStringLiteral("CurrentAlias"), QString());
  tbModels->Open();
  tbExperims->Open();
}

void TDBModule::CloseTables() {
  // Both belong to the database being left; the next use makes or reads them anew.
  repository_.reset();
  analysis_type_.reset();
  try {
    tbExperims->Close();
    FilesModelsQuery->Close();
    for (TQuery* q : {tbGroups, tbExpObjProps, LinksQuery, IsModifiedQuery}) {
      q->Close();
      q->Unprepare();
    }
    for (TDataSet* d : std::initializer_list<TDataSet*>{FilesQuery, tbModels, tbExpDSMod, tbLinks,
                                                        tbOwnModPars, tbCriterion, tbCriteriaProps,
                                                        ModParsQuery, ExpPropertiesQuery, TextCriteriaQuery})
      d->Close();
    // Detaching comes after the queries are closed, since SQLite refuses to detach a database that
    // is still being read.
    DetachMeasurements();
  } catch (const EDatabaseError& e) {
    // After a failed close the connection drops its data sets all at once and the attached alias
    // is forgotten. The error is shown and not passed on, so SwitchAlias can go on to open the
    // next database.
    CurrentDatabase->CloseDataSets();
    attached_alias_.clear();
    Host().MessageBox(e.Message().toStdString(), "Database Error", mkWarning, false);
  }
}

// True means that the wanted alias is open. When it can't be opened, the old one is opened again
// if it was connected before, and the result is false even if that succeeds.
bool TDBModule::SwitchAlias(const QString& alias) {
  const QString old = CurrentDatabase->AliasName();
  const bool wasConnected = CurrentDatabase->Connected();
  // The open alias stays; one that failed to open is tried again.
  if (alias.compare(old, Qt::CaseInsensitive) == 0 && wasConnected) return true;
  CloseTables();
  if (OpenDatabase(CurrentDatabase, alias, [this] { OpenTables(); })) return true;
  ShowError(QString::fromStdString(GetLibErrorMessage(false, true)) +
                QStringLiteral("\n\nThe application will restore old connection."),
            QStringLiteral("Database Error"));
  // The failed attempt may have opened some of the tables, so they are closed before the old alias
  // is tried.
  CloseTables();
  if (wasConnected && !OpenDatabase(CurrentDatabase, old, [this] { OpenTables(); }))
    ShowError(QString::fromStdString(GetLibErrorMessage(false, true)));
  return false;
}

// The alias stored with the current analysis goes first; a blank one, or no analysis at all, gives
// the default.
QString TDBModule::MeasurementsAlias() const {
  const QString alias =
      tbExperims->Active() && !tbExperims->IsEmpty() ? Field(tbExperims, "CDBAlias") : QString();
  return alias.trimmed().isEmpty() ? DefaultMeasurementsAlias : alias.trimmed();
}

void TDBModule::DetachMeasurements() {
  // On a closed connection nothing is attached any more, so only the remembered name has to go.
  if (attached_alias_.isEmpty() || !CurrentDatabase->Connected()) {
    attached_alias_.clear();
    return;
  }
  attached_alias_.clear();
  CurrentDatabase->DetachAlias(QString::fromLatin1(kMeasurementsSchema));
}

// Attaches the measurements database of the alias (read-only, by the alias
// file, never created) and checks that it holds the data sets. The name never
// enters SQL. Attaching is refused inside a transaction, so it is not tried there.
bool TDBModule::AttachMeasurements(const QString& alias) {
  const QString schema = QString::fromLatin1(kMeasurementsSchema);
  try {
    // The connection itself is asked, since an attachment ends with the connection while
    // attached_alias_ could still name it. Column 1 of the answer is the schema name.
    QSqlQuery list = CurrentDatabase->Run(QStringLiteral("PRAGMA database_list"));
    bool present = false;
    while (list.next()) present = present || list.value(1).toString() == schema;
    list.finish();
    // This test stands before the one for a transaction, so a database that is already attached
    // stays usable inside one.
    if (present && attached_alias_ == alias) return true;
    if (CurrentDatabase->InTransaction()) return false;
    if (present) CurrentDatabase->DetachAlias(schema);
    attached_alias_.clear();
    if (alias.trimmed().isEmpty()) return false;
    CurrentDatabase->AttachAlias(alias, schema);
    attached_alias_ = alias;
    CurrentDatabase->ExecuteScalar(QStringLiteral("SELECT 1 FROM ") + schema +
                                   QStringLiteral(".DataSets LIMIT 1"));
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

// The list without measurements. Both flags are cleared, so OpenDataSetFiles opens nothing and the
// rebuild is told that no measurements were found. An analysisId of 0 is passed when there is no
// analysis.
void TDBModule::OpenBlankDataSetList(qlonglong analysisId) {
  FilesModelsQuery->Close();
  FilesModelsQuery->SetSQL(analysisquery::DataSetRows());
  FilesModelsQuery->SetParamValue(QStringLiteral("AnalysisID"), analysisId);
  FilesModelsQuery->Open();
  MeasurementsJoined = false;
  DataSetFound = false;
}

void TDBModule::OpenDataSetList() {
  const auto reopen = [](TQuery* q, const char* param, const QVariant& value) {
    q->Close();
    q->SetParamValue(QString::fromLatin1(param), value);
    q->Open();
  };
  if (!tbExperims->Active()) {
    OpenBlankDataSetList(0);
    reopen(tbGroups, "AnalysisID", 0);
    return;
  }
  const qlonglong a =
      tbExperims->IsEmpty() ? 0 : tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
  const QString m = MeasurementsAlias();
  bool joined = false;
  // The joined list is tried first. If its query fails, joined stays false and
  // OpenBlankDataSetList replaces the query and clears both flags, so the data sets are still
  // listed.
  if (AttachMeasurements(m)) {
    try {
      FilesModelsQuery->Close();
      FilesModelsQuery->SetSQL(
          analysisquery::DataSetRowsWithMeasurements(QString::fromLatin1(kMeasurementsSchema)));
      FilesModelsQuery->SetParamValue(QStringLiteral("AnalysisID"), a);
      FilesModelsQuery->Open();
      MeasurementsJoined = true;
      // Judged by the row the list opens on: a join that ran but brought no name counts as not
      // found.
      DataSetFound = !FilesModelsQuery->IsEmpty() && !Field(FilesModelsQuery, "Name").isEmpty();
      joined = true;
    } catch (const EDatabaseError&) {
      joined = false;
    }
  }
  if (!joined) OpenBlankDataSetList(a);
  reopen(tbGroups, "AnalysisID", a);
}

void TDBModule::FillGroupTree(QTreeWidget* tree) {
  tree->setUpdatesEnabled(false);
  // The loop walks tbGroups itself, so bound views are held still meanwhile; afterwards the table
  // is put back on its first row.
  tbGroups->DisableControls();
  tree->clear();
  if (tbGroups->Active() && !tbGroups->IsEmpty()) {
    for (tbGroups->First(); !tbGroups->Eof(); tbGroups->Next()) {
      const QVariant groupId = tbGroups->FieldByName(QStringLiteral("GroupID"))->Value();
      auto* group = new QTreeWidgetItem(tree, QStringList(Field(tbGroups, "Name")));
      // A group node carries its GroupID and image 0; a member node carries its ParamID and image
      // 2 for fluorescence or 3 for any other type. The same number can therefore mean a group or
      // a parameter, depending on the level.
      group->setData(0, kNodeDataRole, groupId);
      group->setData(0, kNodeImageRole, 0);
      for (const TGroupMember& member : ValueOrShown(Repository().GroupMembers(groupId.toLongLong()))) {
        // A member reads like "tau (Model 1: Exponential)", or "tau ()" when no top model was
        // found.
        const QString owner = member.topModel
                                  ? member.topModel->name + QStringLiteral(": ") + member.topModel->type
                                  : QString();
        auto* item = new QTreeWidgetItem(
            group, QStringList(member.name + QStringLiteral(" (") + owner + QStringLiteral(")")));
        item->setData(0, kNodeDataRole, member.paramId);
        item->setData(0, kNodeImageRole, member.type == QLatin1String("Fluorescence") ? 2 : 3);
      }
    }
    tbGroups->First();
  }
  tbGroups->EnableControls();
  tree->setUpdatesEnabled(true);
}

// The pair of kind and tab selects the query: kinds 2 to 6 on tab 0 list model properties, kind 2
// on tab 1 its parameters, kind 0 on tab 0 the settings of a data set, kind 7 on tab 0 a
// constraint. Kind 1, an id of 0 and tab 1 of the other kinds show an empty list.
void TDBModule::ShowObjectProperties(qlonglong id, int kind, int tab) {
  if (!tbExperims->Active()) return;
  tbOwnModPars->DisableControls();
  struct TEnable {
    TQuery* q;
    // Runs on every way out, exceptions included, so a failed query can't leave the list frozen.
    ~TEnable() { q->EnableControls(); }
  } enable{tbOwnModPars};
  const bool anisotropy = IsAnisotropy();
  const auto open = [this](const QString& sql, const QString& updateTable, const QVariant& key) {
    tbOwnModPars->Close();
    tbOwnModPars->SetUpdateTable(updateTable);
    tbOwnModPars->SetSQL(sql);
    // The DSProp queries have no ID parameter and pass an invalid key to skip this.
    if (key.isValid()) tbOwnModPars->SetParamValue(QStringLiteral("ID"), key);
    tbOwnModPars->Open();
  };
  if (id != 0) {
    if (kind >= 2 && kind <= 6 && tab == 0) {
      open(analysisquery::ModelProperties(), QString(), id);
    } else if (kind == 2 && tab == 1) {
      open(analysisquery::ModelParameters(anisotropy), QString(), id);
      // The third column holds the value. Its format is set after opening, when the fields of the
      // new query exist.
      TField* value = tbOwnModPars->Fields()[2];
      value->SetPrecision(4);
      value->SetAlignment(Qt::AlignLeft);
    } else if (kind == 0 && tab == 0 && FilesModelsQuery->Active()) {
      // DSProp is shared scratch space, so the rows of the data set shown before go first. It is
      // also named as the update table, because the rows below are appended through this same
      // query.
      CurrentDatabase->Execute(QStringLiteral("DELETE FROM DSProp"));
      open(QStringLiteral("SELECT ParamID, Name, DSProp.\"Value\" FROM DSProp"), QStringLiteral("DSProp"),
           QVariant());
      // This makes the shown data set the current row of FilesModelsQuery, and the tables linked
      // to that query follow it.
      if (FilesModelsQuery->Locate(QStringLiteral("ID"), id)) {
        for (const char* name : kDataSetSettings) {
          const TField* f = FilesModelsQuery->FindField(QString::fromLatin1(name));
          // A setting for which the query has no column gets no row in the list.
          if (!f) continue;
          QString value = f->AsString();
          if (f->DataType() == TFieldType::Float)
            value = QString::fromStdString(FormatNumberText(value.toStdString(), 3));
          tbOwnModPars->Append();
          tbOwnModPars->FieldByName(QStringLiteral("Name"))->SetValue(QString::fromLatin1(name));
          tbOwnModPars->FieldByName(QStringLiteral("Value"))->SetValue(value);
          tbOwnModPars->Post();
        }
      }
      tbOwnModPars->First();
    } else if (kind == 7 && tab == 0) {
      open(analysisquery::ConstraintProperties(), QString(), id);
    }
  }
  if (kind == 1 || id == 0 || (tab == 1 && kind != 2 && kind != 1)) {
    CurrentDatabase->Execute(QStringLiteral("DELETE FROM DSProp"));
    open(QStringLiteral("SELECT ParamID, Name, DSProp.\"Value\" FROM DSProp"), QString(), QVariant());
  }
}

std::vector<qlonglong> TDBModule::ModelRows(qlonglong modelId) {
  return ModelAndSubModels(*CurrentDatabase, modelId);
}

void TDBModule::OpenParameterList() {
  // The type has to be read before, by OpenObjectProperties; until then the list is opened as for
  // an analysis that is not anisotropy.
  const bool anisotropy = IsAnisotropy();
  const qlonglong a = tbExperims->Active() && !tbExperims->IsEmpty()
                          ? tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong()
                          : 0;
  ModParsQuery->Close();
  ModParsQuery->SetSQL(analysisquery::UngroupedParameters(anisotropy));
  ModParsQuery->SetParamValue(QStringLiteral("AnalysisID"), a);
  ModParsQuery->Open();
  if (TField* value = ModParsQuery->FindField(QStringLiteral("Value"))) value->SetPrecision(4);
}

// Leaves tbModels on the top model, where callers read its name and type. With row 12 linked to 7
// and row 7 without a link, asking for 12 ends on 7. False means that modelId itself was not
// found; a link to a missing row just ends the walk. The number of rows limits the steps.
bool TDBModule::FindTopModel(qlonglong modelId) {
  if (!tbModels->Active()) tbModels->Open();
  if (!tbModels->Locate(QStringLiteral("ModelID"), modelId)) return false;
  // A Link that leads back to a row already passed ends the walk.
  for (int steps = tbModels->RecordCount(); steps > 0; --steps) {
    const QVariant link = tbModels->FieldByName(QStringLiteral("Link"))->Value();
    if (link.isNull() || !tbModels->Locate(QStringLiteral("ModelID"), link)) break;
  }
  return true;
}

// A type that was not read compares as unequal, so it counts as no anisotropy.
bool TDBModule::IsAnisotropy() const { return analysis_type_ == QLatin1String("Anisotropy"); }

namespace {

void Reopen(TQuery* query, const char* param, const QVariant& value) {
  query->Close();
  query->SetParamValue(QString::fromLatin1(param), value);
  query->Open();
}

}  // namespace

void TDBModule::ReadAnalysisType(const QVariant& analysisId) {
  // Cleared first, so that a read that throws can't leave the type of the previous analysis
  // behind.
  analysis_type_.reset();
  analysis_type_ = ValueOrShown(Repository().AnalysisType(analysisId.toLongLong()));
}

void TDBModule::OpenObjectProperties(const QVariant& objectId) {
  tbExpObjProps->Close();
  tbExpObjProps->SetParamValue(QStringLiteral("Par"), objectId);
  analysis_type_.reset();
  // Without a connection the list stays closed and the type unset, but the parameter is already in
  // place.
  if (!CurrentDatabase->Connected()) return;
  tbExpObjProps->Open();
  ReadAnalysisType(tbExperims->Active() && !tbExperims->IsEmpty()
                       ? tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value()
                       : QVariant(0));
}

void TDBModule::OpenExperimentProperties(const QVariant& analysisId) {
  Reopen(ExpPropertiesQuery, "Par", analysisId);
}

void TDBModule::OpenTextCriteria(const QVariant& rowId) { Reopen(TextCriteriaQuery, "Par", rowId); }

void TDBModule::OpenGroupMembers(const QVariant& groupId) { Reopen(LinksQuery, "GroupID", groupId); }

void TDBModule::CloseReportLists() {
  for (TQuery* q : {LinksQuery, FilesQuery, IsModifiedQuery, ExpPropertiesQuery, TextCriteriaQuery})
    q->Close();
}

bool TDBModule::IsModelModified() const {
  // A closed or empty query counts as modified. This also holds after CloseReportLists, which
  // closes it.
  if (!IsModifiedQuery->Active() || IsModifiedQuery->IsEmpty()) return true;
  return StoredFlag(IsModifiedQuery->Fields()[0]->Value());
}

void TDBModule::OpenDataSetFiles() {
  FilesQuery->Close();
  if (!MeasurementsJoined || !DataSetFound) return;
  // OpenDataSetList has normally attached the database already, and then this call only confirms
  // it; it fails if the attachment is gone and can't be made again.
  if (!AttachMeasurements(MeasurementsAlias())) return;
  const QString s = QString::fromLatin1(kMeasurementsSchema);
  // Relation ties data sets to observations, so one data set can bring several files. Only the
  // constant schema name is put into the text; the id is bound as a parameter.
  FilesQuery->SetSQL(
      QStringLiteral("SELECT Observations.ObservationID, FileName, Type, Polarization, NumChannels, "
                     "Observations.\"File\" FROM ") +
      s + QStringLiteral(".Observations Observations INNER JOIN ") + s +
      QStringLiteral(".Relation Relation ON (Observations.ObservationID = Relation.ObservationID) "
                     "WHERE Relation.DataSetID = :DataSetID"));
  FilesQuery->SetParamValue(QStringLiteral("DataSetID"),
                            FilesModelsQuery->FieldByName(QStringLiteral("DataSetID"))->Value());
  FilesQuery->Open();
}

// Rebuilds from the current row of FilesModelsQuery. The counts come from FilesQuery, so
// OpenDataSetFiles has to run before when they are wanted. Errors are shown here and not passed
// on, so the caller has to check slot.
void TDBModule::BuildStoredDataSet(std::unique_ptr<TDS>& slot, qlonglong modelId) {
  try {
    // Opened before the rebuild, because the row's ModelModified answers from this query.
    IsModifiedQuery->Close();
    IsModifiedQuery->SetParamValue(QStringLiteral("Par"), modelId);
    IsModifiedQuery->Open();
    // The old data set goes before the new one is made, so a rebuild that can't be constructed
    // leaves slot empty and not filled with another row's curves.
    slot.reset();
    row_->modelId = modelId;
    const double end = row_->Number("EndAnalysisAt");
    // The end channel is included, so 1023 gives 1024 points, and a missing value, read as 0,
    // gives 1. The limits are applied before the cast, which keeps a huge stored number within the
    // range of int.
    slot = std::make_unique<TDS>(static_cast<int>(std::clamp(end + 1, -1.0, 65536.0)), *row_);
    slot->Rebuild();
  } catch (const EDatabaseError& e) {
    ShowError(e.Message());
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

double TDBModule::ChannelToX(int channel, int mode, double timeStep) {
  return mode == 0 ? channel : channel * timeStep;
}

// In logarithmic modes 1000 becomes 3 and 0.1 becomes -1. Zero and negative values have no
// logarithm and are drawn at 0, the same height as 1.
double TDBModule::ScaleY(int mode, double y) {
  if (mode == 0) return y;
  return y > 0 ? std::log10(y) : 0;
}

void TDBModule::DeleteAnalysisDetails(qlonglong a) {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  nv::DeleteAnalysisDetails(*CurrentDatabase, a);
  CurrentDatabase->Execute(QStringLiteral("DELETE FROM DSProp"));
}

// Called once or twice for a delete. The first time, if the analysis still has details, they are
// deleted and a retry is requested; if the retry fails too, cascade_tx_ is set and the second call
// undoes everything. Other errors are left to the usual handling.
void TDBModule::tbExperimsDeleteError(TDataSet*, const EDatabaseError& error, TDataAction& action) {
  if (cascade_tx_) {
    // The delete failed again after the cascade: nothing of it stays.
    cascade_tx_.reset();
    return;
  }
  const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
  if (!engine || engine->ErrorCode() != ecMasterHasDetails) return;
  TWaitCursor wait;
  const qlonglong a = tbExperims->FieldByName(QStringLiteral("AnalysisID"))->Value().toLongLong();
  try {
    // The transaction stays local until the details are gone. If deleting them throws, it is
    // rolled back on the way out, cascade_tx_ stays empty and no retry is requested.
    auto tx = std::make_unique<TTransaction>(*CurrentDatabase);
    DeleteAnalysisDetails(a);
    // The analysis row goes in the retried delete, inside the same
    // transaction, which commits after it (AfterDelete).
    cascade_tx_ = std::move(tx);
    action = TDataAction::Retry;
  } catch (const EDatabaseError& e) {
    ShowError(e.Message());
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

// The text has no condition of its own; DataSetID has to stay among the columns because
// NewDataSetFilesList links on it.
QString DataSetFilesSql() {
  return QStringLiteral(
      "SELECT Relation.DataSetID, Observations.ObservationID, Observations.FileName, Observations.Type, "
      "Observations.Polarization, Observations.FilesGroupName FROM Observations INNER JOIN Relation "
      "ON (Observations.ObservationID = Relation.ObservationID)");
}

// The list is returned without being opened here, belongs to owner, and is limited to the files of
// the master's current data set.
TDataSet* NewDataSetFilesList(QObject* owner, TDatabase* database, TDataSet* master) {
  auto* files = new TQuery(owner);
  files->SetDatabase(database);
  files->SetSQL(DataSetFilesSql());
  files->SetMasterSource(master, QStringLiteral("DataSetID"), QStringLiteral("DataSetID"));
  return files;
}

}  // namespace nv::bramwell
