#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/aliasfile.h"

namespace nv {

// The program key shared by the suite's programs, and the two alias values of it.
inline const QString kProgramKey = "Software\\Zentrik\\Norv Data Processor Advanced";
inline const QString kCurrentAliasValue = "CurrentAlias";
inline const QString kCurrentAnalysisAliasValue = "CurrentAnalysisAlias";
// The aliases that first start adds for the databases it creates: the names the
// database programs fall back to.
inline const QString kDefaultMeasurementsAlias = "NorvMeasurementsDataBaseAdv";
inline const QString kDefaultAnalysisAlias = "NorvAnalysisDatabaseAdv";

// One designed chart's settings: the chart name and its Key=Value lines.
struct TChartSettingsEntry {
  QString Name;
  std::unique_ptr<QStringList> Settings;
};

// Process-wide lists made at start-up and freed at the end: the tables each
// database must hold, and the cache of designed chart settings (filled by the
// chart-settings code of the experiment window's graphs).
extern QStringList* MeasurementTables;
extern QStringList* AnalysisTables;
extern std::vector<TChartSettingsEntry>* DefaultChartSettings;

// Keeps freed heap memory with the process: opening an analysis makes and
// frees tens of megabytes of curve arrays and texts one after the other, and
// memory given back to the system is faulted in anew (zeroed page by page) at
// the next. Blocks up to 32 MB come from the heap, and up to 256 MB free at its
// top stay there. Called once at start, before the first window.
void KeepFreedMemoryForCurves();

// Sets the noise generator's state to 123 and makes and fills the three lists.
void CreateRequiredTableLists();
void FreeRequiredTableLists();

// Makes the program key in the user scope, then checks the measurements
// database and, only when it passed, the analysis database.
bool CheckStartupDatabases(const TAliasFile& aliases = TAliasFile());

// Checks the database the user's value names, offering the machine's default
// when it is unusable. True when the user's value now names a database holding
// every required table. Every box goes through the host services.
bool CheckDatabaseAlias(const QString& key, const QString& valueName, const QStringList& requiredTables,
                        const TAliasFile& aliases = TAliasFile());

// The user's value; an empty one is reported in an error box and returned all the same.
QString ReadCurrentAlias(const QString& key, const QString& valueName);

// True when the alias's database opens and holds every required table (".DB"
// dropped, any letter case). An unknown alias, a missing file or a file that is
// no database give false without a message. The key is not used.
bool AliasHasTables(const QString& key, const QString& alias, const QStringList& requiredTables,
                    const TAliasFile& aliases = TAliasFile());

// The kinds of database the program needs.
enum class TDatabaseKind { Measurements, Analysis };

// The folder first start makes a database of the kind in, under the user's data folder.
QString DefaultDatabaseFolder(TDatabaseKind kind);

// Prepares the databases before the checks. With neither a user nor a machine
// value, makes an empty database in DefaultDatabaseFolder, adds its default
// alias and stores it as the user's value; a failure is shown and the result is
// false (the program ends; no alias is left behind). With a value whose alias
// names a folder that holds no database, makes the database of the kind there;
// a failure is shown and the checks meet the alias as it is.
bool PrepareDefaultDatabases(const TAliasFile& aliases = TAliasFile());

}  // namespace nv
