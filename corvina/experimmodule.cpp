/*
 * Connects the program to its two kinds of database, analyses and measurements, and turns failed
 * saves into readable messages. The shared module keeps one long-lived connection of each kind: an
 * alias is chosen first, then the tables are opened for reading, and CloseTables ends the round.
 * Saves and digests go through a short-lived connection that borrows just the alias file from the
 * shared one, so they leave the browsed tables alone. The configuration dialog's module has a
 * further connection, on which Connect must succeed before observations can be shown; moving
 * through its data sets then drives the observations query.
 */
#include "corvina/experimmodule.h"

#include <QSqlQuery>
#include <utility>

#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysiswriter.h"
#include "platform/dberror.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

const QString kProgramKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");

}  // namespace

TExperimDBModule::TExperimDBModule() {
  ExperimDatabase.SetDatabaseName(QStringLiteral("ExperimPrivateAlias"));
  MeasurementsDatabase.SetDatabaseName(QStringLiteral("MeasurePrivateAlias"));
  // Both tables are tied to the analysis connection here but stay closed; OpenTables later opens
  // tbExperims and leaves tbTemplates to its users.
  for (auto [table, name] : {std::pair{&tbExperims, "Analysis"}, std::pair{&tbTemplates, "Templates"}}) {
    table->SetDatabase(&ExperimDatabase);
    table->SetTableName(QString::fromLatin1(name));
  }
}

// The body runs before the members are destroyed, so the tables and both connections still exist
// while they are being closed.
TExperimDBModule::~TExperimDBModule() { CloseTables(); }

// A given alias skips both the check and the user's setting. Without one, the check runs first,
// and a refusal returns before the connection's alias is touched.
bool TExperimDBModule::SelectAnalysisAlias(const QString& given) {
  QString alias = given;
  if (alias.isEmpty()) {
    if (CheckAnalysisAlias && !CheckAnalysisAlias()) return false;
    alias = ReadAnalysisAlias ? ReadAnalysisAlias()
                              : ReadRegString(TRegRoot::CurrentUser, kProgramKey,
                                              QStringLiteral("CurrentAnalysisAlias"), QString());
  }
  if (alias.isEmpty())
    Host().MessageBox("Connection to the DataBase has failed.\nThe tables location is missing or incorrect!",
                      "", mkError, true);
  // SetAliasName closes a connection whose alias changes.
  if (ExperimDatabase.AliasName() != alias) ExperimDatabase.SetAliasName(alias);
  return true;
}

bool TExperimDBModule::OpenTables(const QString& alias) {
  if (!SelectAnalysisAlias(alias)) return false;
  try {
    const struct {
      const char* name;
      QString* value;
    } directories[] = {{"HlyNetFileDir", &HlyNetFileDir},
                       {"HlyPrivateDir", &HlyPrivateDir},
                       {"BrwNetFileDir", &BrwNetFileDir},
                       {"BrwPrivateDir", &BrwPrivateDir}};
    // A setting that is absent is skipped, so its member keeps the value of an earlier call
    // instead of becoming empty.
    for (const auto& d : directories)
      if (RegValueExists(TRegRoot::CurrentUser, kProgramKey, QString::fromLatin1(d.name)))
        *d.value = ReadRegString(TRegRoot::CurrentUser, kProgramKey, QString::fromLatin1(d.name), QString());
    if (!tbExperims.Active()) tbExperims.Open();
    // A missing table is told here, before any row is read.
    for (const QString& table : AnalysisDatabaseTableNames())
      if (ExperimDatabase.FindTable(table).isEmpty())
        throw MakeEngineError(ecTableNotFound, QStringLiteral("Table does not exist: %1").arg(table), {});
  } catch (const EDatabaseError& error) {
    // Nothing is closed on this path: if the failure came after tbExperims was opened, it stays
    // open until the caller runs CloseTables.
    Host().MessageBox(error.what(), "Open Database Error", mkWarning, true);
    return false;
  }
  return true;
}

// Data sets are closed before the connections they read through.
void TExperimDBModule::CloseTables() {
  MeasurementsDatabase.CloseDataSets();
  ExperimDatabase.CloseDataSets();
  MeasurementsDatabase.Close();
  ExperimDatabase.Close();
}

// Trimming serves the blank test alone: two spaces fall back to the user's alias, while " Lab " is
// used with its spaces. An unchanged alias is not set again, which leaves an open connection open.
void TExperimDBModule::SelectMeasurementsAlias(const std::string& stored) {
  QString alias = QString::fromStdString(stored);
  // A blank alias is the user's current measurements database.
  if (alias.trimmed().isEmpty())
    alias = ReadMeasurementsAlias ? ReadMeasurementsAlias()
                                  : ReadRegString(TRegRoot::CurrentUser, kProgramKey,
                                                  QStringLiteral("CurrentAlias"), QString());
  if (MeasurementsDatabase.AliasName() != alias) MeasurementsDatabase.SetAliasName(alias);
}

namespace {

// Opens the analysis database of an alias on a connection of its own.
void OpenAlias(TDatabase& database, const TAliasFile& aliases, const QString& alias) {
  database.SetAliasFile(aliases);
  database.SetAliasName(alias);
  database.Open();
}

// The causes of a failed write, by SQLite's primary result code.
struct TWriteFailure {
  int code;
  const char* cause;
};
// The search stops at the first matching code. The entry at index 2 is also used directly by
// SaveFailureText for the engine's own lock error, so inserting a line above it would change that
// message.
const TWriteFailure kWriteFailures[] = {
    {13, "the disk is full"},
    {10, "the database file could not be written; the disk may be full"},
    {5, "another program holds the analysis database locked"},
    {6, "another program holds the analysis database locked"},
    {8, "the analysis database is read-only"},
    {14, "the analysis database cannot be opened"},
    {11, "the analysis database is damaged"},
    {26, "the analysis database is damaged"},
};

}  // namespace

std::string SaveFailureText(const std::string& experiment, const std::exception& error) {
  std::string cause = error.what();
  // This cause replaces the exception's own text entirely, while the table's causes keep the
  // engine's text in parentheses.
  if (dynamic_cast<const EStoredAnalysisChanged*>(&error) != nullptr) {
    cause = "another program changed the analysis while it was being saved";
  } else if (const auto* engine = dynamic_cast<const EDBEngineError*>(&error)) {
    // SQLite's extended codes carry the primary code in their low byte: 778 is 3 * 256 + 10, so it
    // gives 10, the failed write.
    const int primary = engine->NativeCode() & 0xff;
    for (const TWriteFailure& failure : kWriteFailures)
      if (engine->NativeCode() != 0 && failure.code == primary) {
        cause = std::string(failure.cause) + " (" + error.what() + ")";
        break;
      }
    // A lock reported without an SQLite code gets the same wording as code 5. The loop needs a
    // nonzero code and this test a zero one, so the cause is extended at most once.
    if (engine->ErrorCode() == ecDatabaseLocked && engine->NativeCode() == 0)
      cause = std::string(kWriteFailures[2].cause) + " (" + error.what() + ")";
  }
  return "The experiment \"" + experiment + "\" was not saved: " + cause + ".";
}

TSavedAnalysis TExperimDBModule::SaveAnalysis(const TAnalysisTarget& target,
                                              const TStoredAnalysis& analysis) {
  TDatabase database;
  OpenAlias(database, ExperimDatabase.AliasFile(), target.alias);
  TSavedAnalysis saved;
  {
    // The block ends the writer's life before the digest is read over the same connection.
    TStoredAnalysisWriter writer(database);
    // The ID is taken from the writer in both cases, and the digest below uses that ID, not the
    // target's.
    saved.analysisId = target.analysisId == 0 ? writer.Write(analysis)
                                              : writer.Replace(target.analysisId, analysis, target.expected);
  }
  // The digest comes from the stored rows, not from the analysis in memory, so a later save can
  // pass it as the expected value and have it compared with like.
  saved.fingerprint = StoredAnalysisFingerprint(database, saved.analysisId);
  database.Close();
  return saved;
}

// The alias is used as given, with no fallback to the user's setting; the shared connection need
// not be open.
std::uint64_t TExperimDBModule::AnalysisFingerprint(const QString& alias, qlonglong analysisId) {
  TDatabase database;
  OpenAlias(database, ExperimDatabase.AliasFile(), alias);
  const std::uint64_t fingerprint = StoredAnalysisFingerprint(database, analysisId);
  database.Close();
  return fingerprint;
}

namespace {
// A plain pointer without ownership: setting another module deletes nothing, so whoever owns the
// module must reset this before destroying it.
TExperimDBModule* g_experim_module = nullptr;
}  // namespace

TExperimDBModule* ExperimDBModule() { return g_experim_module; }
void SetExperimDBModule(TExperimDBModule* module) { g_experim_module = module; }

namespace {

// The measured data sets in DataSetID order; byGroup binds :GroupName.
QString MeasuredDataSetsSql(bool byGroup = false) {
  // The text ends in a space so that either ending can follow directly.
  const QString columns = QStringLiteral(
      "SELECT DataSetID, Name, ObservDate, GroupName, IsPolarization, IsConvolution, IsReference, "
      "IsBackground, IsMultiExcitation FROM DataSets ");
  // The group is a bound value, never part of the statement.
  return columns + (byGroup ? QStringLiteral("WHERE GroupName = :GroupName ORDER BY DataSetID")
                            : QStringLiteral("ORDER BY DataSetID"));
}

// The observations of :DataSetID as the source page lists them.
QString DataSetObservationsSql() {
  // ObservationID exists in both joined tables, so it is qualified and then given back its plain
  // name. An observation related to several data sets is listed under each.
  return QStringLiteral(
      "SELECT Observations.ObservationID AS ObservationID, FileName, Type, Polarization, DataSetID FROM "
      "Observations INNER "
      "JOIN Relation ON "
      "(Relation.ObservationID = Observations.ObservationID) WHERE DataSetID=:DataSetID ORDER "
      "BY ObservationID");
}

}  // namespace

TConfigDataModule::TConfigDataModule(const TAliasFile& aliases, QObject* owner)
    : QObject(owner),
      database_(new TDatabase(this)),
      data_sets_(new TQuery(this)),
      observations_(new TQuery(this)),
      data_set_rows_(new TTable(this)),
      parameter_names_(new TTable(this)) {
  database_->SetDatabaseName(QStringLiteral("CorvinaExCnfDlgInternalAlias"));
  database_->SetAliasFile(aliases);
  data_set_rows_->SetTableName(QStringLiteral("DataSets"));
  parameter_names_->SetTableName(QStringLiteral("PNames"));
  // The first statement covers every group and has no parameter, so it can be opened without
  // binding anything.
  data_sets_->SetSQL(MeasuredDataSetsSql());
  observations_->SetSQL(DataSetObservationsSql());
  for (TDataSet* dataSet :
       std::initializer_list<TDataSet*>{data_set_rows_, parameter_names_, observations_, data_sets_})
    dataSet->SetDatabase(database_);
}

// Disconnecting first drops the statement prepared for the previous connection. "LAB" and "lab"
// count as the same alias, and the earlier spelling then stays. Preparing comes last because it
// needs the open connection.
void TConfigDataModule::Connect(const QString& alias) {
  Disconnect();
  if (database_->AliasName().compare(alias, Qt::CaseInsensitive) != 0) database_->SetAliasName(alias);
  database_->Open();
  observations_->Prepare();
}

// Each step tests its own state, so this may be called repeatedly or after a Connect that failed
// halfway.
void TConfigDataModule::Disconnect() {
  if (database_->Connected()) database_->Close();
  if (observations_->Prepared()) observations_->Unprepare();
}

// Both tests are needed: the connection may have opened and preparing the statement then failed.
bool TConfigDataModule::ObservationsReady() const {
  return database_->Connected() && observations_->Prepared();
}

// Having a value decides, not its text: an empty name still filters, and nullopt lists every
// group. The parameter is bound after the statement is set, since just the filtered statement
// contains it.
void TConfigDataModule::ShowGroup(const std::optional<QString>& group) {
  if (data_sets_->Active()) data_sets_->Close();
  data_sets_->SetSQL(MeasuredDataSetsSql(group.has_value()));
  if (group) data_sets_->SetParamValue(QStringLiteral("GroupName"), *group);
  // Opening moves to the first row, which re-reads the observations.
  data_sets_->Open();
}

// The early return lets row changes arrive before Connect without an error. The open result
// belongs to the previous ID, so it is closed before the new one is bound; a null ID equals no row
// in SQL and gives an empty list.
void TConfigDataModule::ShowObservations(const QVariant& dataSetId) {
  if (!ObservationsReady()) return;
  if (observations_->Active()) observations_->Close();
  observations_->SetParamValue(QStringLiteral("DataSetID"), dataSetId);
  observations_->Open();
}

// The DataSetID bound last stays in force, so the same data set is read again.
void TConfigDataModule::RefreshObservations() {
  if (observations_->Active()) observations_->Refresh();
}

// Needs an open connection. DISTINCT folds the rows without a group into one entry, which toString
// turns into an empty string and SQLite sorts first.
QStringList TConfigDataModule::GroupNames() {
  QStringList names;
  QSqlQuery groups =
      database_->Run(QStringLiteral("SELECT DISTINCT GroupName FROM DataSets ORDER BY GroupName"));
  while (groups.next()) names << groups.value(0).toString();
  return names;
}

}  // namespace nv
