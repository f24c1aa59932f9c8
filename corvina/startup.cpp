/*
 * Gets the two databases ready at program start and checks that each holds the tables the program
 * needs. PrepareDefaultDatabases makes what is missing and leaves the alias names in the registry;
 * CheckStartupDatabases reads the names from there, opens each database through the alias file and
 * compares its tables with the required lists. CreateRequiredTableLists has to run before that
 * check, which dereferences the lists. Failures reach the user as boxes from the host services.
 */
#include "corvina/startup.h"

#include <QDir>
#include <QStandardPaths>
#include <exception>

#include <malloc.h>

#include "analysisdb/newanalysisdb.h"
#include "measurementdb/measurementschema.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "platform/registry.h"
#include "syslib/deviates.h"
#include "syslib/hostservices.h"

namespace nv {

QStringList* MeasurementTables = nullptr;
QStringList* AnalysisTables = nullptr;
std::vector<TChartSettingsEntry>* DefaultChartSettings = nullptr;

namespace {

void ShowError(const QString& text) { Host().MessageBox(text.toStdString(), "", mkError, true); }

QString DefaultFailure(const QString& alias) {
  return "Connection to default database (Alias: " + alias +
         ") has failed.\nThe tables are missing or incorrect!";
}

// ValueName and DefaultAlias refer to the header's constants and copy nothing, so whatever an
// entry names must outlive the table.
struct TDatabaseKindInfo {
  TDatabaseKind Kind;
  const QString& ValueName;
  const QString& DefaultAlias;
  const char* Folder;
};

const TDatabaseKindInfo kKinds[] = {
    {TDatabaseKind::Measurements, kCurrentAliasValue, kDefaultMeasurementsAlias, "Measurements"},
    {TDatabaseKind::Analysis, kCurrentAnalysisAliasValue, kDefaultAnalysisAlias, "Analysis"},
};

// Makes the empty database of the kind in directory, making the directory when
// missing (a server address names a schema, made by the creation). Raises with
// the message the user is shown.
void CreateDatabaseOfKind(TDatabaseKind kind, const QString& directory) {
  // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
  // raises.
  if (!TDatabase::IsServerLocation(directory) && !QDir().mkpath(directory))
    throw std::runtime_error(("Cannot create the folder " + directory + ".").toStdString());
  if (kind == TDatabaseKind::Measurements)
    CreateMeasurementsDatabase(directory);
  else
    CreateAnalysisDatabase(directory);
}

QString ExceptionText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// First start of one database: no user and no machine value.
bool CreateFirstDatabase(const TDatabaseKindInfo& info, const TAliasFile& aliases) {
  const QString folder = DefaultDatabaseFolder(info.Kind);
  // Noted before anything changes, so that a failure removes only an alias that was not there
  // before this call.
  const bool aliasExisted = aliases.Exists(info.DefaultAlias);
  try {
    // A folder that already holds a database keeps it; then only the alias and the user's value
    // are set.
    if (!DirectoryHoldsDatabase(folder)) CreateDatabaseOfKind(info.Kind, folder);
    TAliasFile(aliases).SetAlias(info.DefaultAlias, folder, TAliasScope::User);
    // The user's value is stored last: if a step before it fails, the value stays empty and the
    // next start comes through here again.
    if (!WriteRegString(TRegRoot::CurrentUser, kProgramKey, info.ValueName, info.DefaultAlias))
      throw std::runtime_error(("Cannot write the setting \"" + info.ValueName + "\".").toStdString());
  } catch (const std::exception& e) {
    if (!aliasExisted) TAliasFile(aliases).RemoveAlias(info.DefaultAlias, TAliasScope::User);
    ShowError(ExceptionText(e));
    return false;
  }
  return true;
}

// A stored alias whose folder holds no database gets an empty one of the kind.
void CompleteAliasFolder(const TDatabaseKindInfo& info, const QString& alias, const TAliasFile& aliases) {
  const QString folder = aliases.Path(alias);
  // An alias without a path gives no place to create anything, so it is left to the later checks.
  if (folder.isEmpty() || DirectoryHoldsDatabase(folder)) return;
  try {
    CreateDatabaseOfKind(info.Kind, folder);
  } catch (const std::exception& e) {
    ShowError(ExceptionText(e));
  }
}

}  // namespace

void KeepFreedMemoryForCurves() {
  // 32 << 20 is 32 * 1,048,576 = 33,554,432 bytes. Setting these limits also stops glibc from
  // adjusting the mmap threshold by itself while the program runs.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Allocates new lists without looking at the old pointers, so each call needs its own
// FreeRequiredTableLists before the next.
void CreateRequiredTableLists() {
  NoiseGeneratorState = 123;
  MeasurementTables =
      new QStringList{"DataSets.DB",   "DefTemplates.DB", "ExtParameters.DB", "Guests.DB", "Observations.DB",
                      "Parameters.DB", "PNames.DB",       "Relation.DB",      "Samples.DB"};
  AnalysisTables = new QStringList{
      "Analysis.DB", "ConstraintProps.DB", "Constraints.DB", "CriteriaProps.DB", "Criterion.DB",
      "DSProp.DB",   "ExpDSMod.DB",        "ExpObjects.DB",  "ExpObjProps.DB",   "Groups.DB",
      "Links.DB",    "Models.DB",          "ModParams.DB",   "OwnModPars.DB",    "Templates.DB"};
  DefaultChartSettings = new std::vector<TChartSettingsEntry>();
}

// The pointers are reset to null, so a second call deletes nothing.
void FreeRequiredTableLists() {
  delete MeasurementTables;
  MeasurementTables = nullptr;
  delete AnalysisTables;
  AnalysisTables = nullptr;
  delete DefaultChartSettings;
  DefaultChartSettings = nullptr;
}

bool CheckStartupDatabases(const TAliasFile& aliases) {
  CreateRegKey(TRegRoot::CurrentUser, kProgramKey);
  return CheckDatabaseAlias(kProgramKey, kCurrentAliasValue, *MeasurementTables, aliases) &&
         CheckDatabaseAlias(kProgramKey, kCurrentAnalysisAliasValue, *AnalysisTables, aliases);
}

bool CheckDatabaseAlias(const QString& key, const QString& valueName, const QStringList& requiredTables,
                        const TAliasFile& aliases) {
  const QString defaultAlias = ReadRegString(TRegRoot::LocalMachine, key, valueName, QString());
  // Only an absent value is filled in; one that exists but is empty stays as it is. Without a
  // machine default, an empty string is stored, which PrepareDefaultDatabases treats as no value.
  if (!RegValueExists(TRegRoot::CurrentUser, key, valueName))
    WriteRegString(TRegRoot::CurrentUser, key, valueName, defaultAlias);
  const QString current = ReadRegString(TRegRoot::CurrentUser, key, valueName, QString());
  if (AliasHasTables(key, current, requiredTables, aliases)) return true;
  // With the default itself failing there is nothing to switch to, so no question is asked. Two
  // empty names end here too.
  if (current == defaultAlias) {
    ShowError(DefaultFailure(defaultAlias));
    return false;
  }
  TBoxRequest question;
  question.text =
      ("Connection to current database (Alias: " + current +
       ") has failed.\nThe tables are missing or incorrect!\nDo you want to switch to default database?")
          .toStdString();
  question.icon = TBoxIcon::kQuestion;
  question.buttons = bbYes | bbNo;
  question.defaultButton = mrYes;
  question.beep = TBoxBeep::kIcon;
  if (Host().ShowBox(question) == mrYes) {
    // Stored before the default is tested, so the switch remains even when the default fails as
    // well.
    WriteRegString(TRegRoot::CurrentUser, key, valueName, defaultAlias);
    if (AliasHasTables(key, defaultAlias, requiredTables, aliases)) return true;
    ShowError(DefaultFailure(defaultAlias));
    return false;
  }
  ShowError("Cannot connect to database (Alias: " + current + ").");
  return false;
}

QString ReadCurrentAlias(const QString& key, const QString& valueName) {
  const QString alias = ReadRegString(TRegRoot::CurrentUser, key, valueName, QString());
  if (alias.isEmpty())
    ShowError("Connection to the DataBase has failed.\nThe tables location is missing or incorrect!");
  return alias;
}

bool AliasHasTables(const QString& /*key*/, const QString& alias, const QStringList& requiredTables,
                    const TAliasFile& aliases) {
  if (alias.isEmpty()) return false;
  QStringList present;
  try {
    TDatabase database;
    database.SetAliasFile(aliases);
    database.SetAliasName(alias);
    database.Open();
    present = database.TableNames();
    database.Close();
  } catch (const EDBEngineError&) {
    return false;
  }
  for (const QString& required : requiredTables) {
    QString name = required;
    // "DataSets.DB" loses its last three characters and is looked up as "DataSets", which a table
    // named "datasets" also satisfies. An empty required list accepts any database that opens.
    if (name.endsWith(".DB", Qt::CaseInsensitive)) name.chop(3);
    if (!present.contains(name, Qt::CaseInsensitive)) return false;
  }
  return true;
}

QString DefaultDatabaseFolder(TDatabaseKind kind) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  for (const TDatabaseKindInfo& info : kKinds)
    if (info.Kind == kind) return data + "/Zentrik/Norv Data Processor Advanced/" + info.Folder;
  // Reached only for a kind that has no entry in kKinds.
  return QString();
}

bool PrepareDefaultDatabases(const TAliasFile& aliases) {
  CreateRegKey(TRegRoot::CurrentUser, kProgramKey);
  // Measurements come first; if their first creation fails, the analysis database is not touched.
  for (const TDatabaseKindInfo& info : kKinds) {
    // An empty value counts as none: the other programs of the suite store one when they start
    // first on an empty home, and the defaults must still be made then.
    QString alias = ReadRegString(TRegRoot::CurrentUser, kProgramKey, info.ValueName, QString());
    if (alias.isEmpty())
      alias = ReadRegString(TRegRoot::LocalMachine, kProgramKey, info.ValueName, QString());
    if (alias.isEmpty()) {
      if (!CreateFirstDatabase(info, aliases)) return false;
      continue;
    }
    // An alias found only in the machine scope is used here but not stored for the user;
    // CheckDatabaseAlias copies it later if the user has no value.
    CompleteAliasFolder(info, alias, aliases);
  }
  return true;
}

}  // namespace nv
