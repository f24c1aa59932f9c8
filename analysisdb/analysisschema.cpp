/*
 * Holds the schema of the analysis database as constant arrays, turns it into SQL for a new
 * database and recognises an existing one by its table names. CreateAnalysisTables walks Tables in
 * order and, after each table, makes the entries of Indexes that name it, all inside one
 * transaction. Recognition takes another path: HoldsAnalysisTables hands the database's table
 * names to IsAnalysisTableList, which compares them with name lists written out apart from Tables.
 * A table added, renamed or dropped must therefore be changed both in the array and in those
 * lists, or a freshly created database is no longer recognised.
 */
#include "analysisdb/analysisschema.h"

#include <QSet>

#include "platform/database.h"
#include "platform/dberror.h"

namespace nv {
namespace {

// One table of the schema. The name does double duty: it goes into the CREATE TABLE statement and
// is the text that TIndex::table is matched against.
struct TTable {
  const char* name;
  const char* body;  // the column and constraint list of CREATE TABLE
};

// Masters come before their details. Field order is the stored order; readers
// that rely on a position (the key first, the master's key second) find it here.
const TTable Tables[] = {
    {"Analysis",
     R"("AnalysisID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Name" VARCHAR(100),
        "AnalysisDate" DATE CHECK ("AnalysisDate" IS NULL OR date("AnalysisDate") IS "AnalysisDate"),
        "CDBAlias" VARCHAR(50),
        "Description" TEXT)"},

    {"Models",
     R"("ModelID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Link" INTEGER,
        "Name" VARCHAR(100),
        "Type" VARCHAR(100),
        "Class" VARCHAR(100))"},

    {"ExpDSMod",
     R"("ID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "DataSetID" INTEGER,
        "ModelID" INTEGER CONSTRAINT "ModelRel" REFERENCES "Models" ("ModelID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "AnalysisID" INTEGER CONSTRAINT "AnalysisRel" REFERENCES "Analysis" ("AnalysisID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "DSName" VARCHAR(100),
        "DataSetType" VARCHAR(20),
        "Binning" SMALLINT,
        "StartAnalysisAt" SMALLINT,
        "EndAnalysisAt" SMALLINT,
        "StartConvolutionAt" INTEGER,
        "StartCriterionAt" SMALLINT,
        "CompoundShift" FLOAT,
        "GFactorSam" FLOAT,
        "GFactorScat" FLOAT,
        "ParBMFactor" FLOAT,
        "PerpBMFactor" FLOAT,
        "ParShift" FLOAT,
        "PerpShift" FLOAT,
        "ParDarkNoise" FLOAT,
        "PerpDarkNoise" FLOAT,
        "ParTUBackground" FLOAT,
        "PerpTUBackground" FLOAT,
        "ParIrfContrib" FLOAT,
        "PerpIrfContrib" FLOAT,
        "ParTheorData" TEXT,
        "ParResiduals" TEXT,
        "PerpTheorData" TEXT,
        "PerpResiduals" TEXT,
        "TotalResiduals" TEXT,
        "AnisResiduals" TEXT)"},

    {"Links",
     R"("LinkID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ExpDSModID" INTEGER CONSTRAINT "SimDSLinksRel" REFERENCES "ExpDSMod" ("ID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "ModelID" INTEGER)"},

    {"Criterion",
     R"("CriteriaID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ExpDSModID" INTEGER CONSTRAINT "CritExpDSModRel" REFERENCES "ExpDSMod" ("ID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(100),
        "Type" VARCHAR(20))"},

    {"CriteriaProps",
     R"("ID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "CriteriaID" INTEGER CONSTRAINT "CritPropsRel" REFERENCES "Criterion" ("CriteriaID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(100),
        "Value" VARCHAR(255),
        "Type" VARCHAR(20),
        "Extension" TEXT)"},

    {"ExpObjects",
     R"("ObjectID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "AnalysisID" INTEGER CONSTRAINT "ExpObjectAnalRel" REFERENCES "Analysis" ("AnalysisID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Link" INTEGER,
        "Type" VARCHAR(20))"},

    {"ExpObjProps",
     R"("ParamID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ObjectID" INTEGER CONSTRAINT "ExpObjObjRel" REFERENCES "ExpObjects" ("ObjectID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(30),
        "Value" VARCHAR(30))"},

    {"Groups",
     R"("GroupID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "AnalysisID" INTEGER CONSTRAINT "GroupsAnalRel" REFERENCES "Analysis" ("AnalysisID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(50),
        "Value" FLOAT,
        "Fixed" BOOLEAN CHECK ("Fixed" IN (0, 1)),
        "Minimum" VARCHAR(20),
        "Maximum" VARCHAR(20),
        "CILeft" VARCHAR(20),
        "CIRight" VARCHAR(20),
        "CIAnalysis" BOOLEAN CHECK ("CIAnalysis" IN (0, 1)),
        "GlobalIndex" INTEGER,
        "Modified" BOOLEAN CHECK ("Modified" IN (0, 1)))"},

    {"ModParams",
     R"("ParamID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ModelID" INTEGER CONSTRAINT "ModParamsModelsRel" REFERENCES "Models" ("ModelID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(50),
        "Value" FLOAT,
        "Fixed" BOOLEAN CHECK ("Fixed" IN (0, 1)),
        "Minimum" VARCHAR(20),
        "Maximum" VARCHAR(20),
        "CILeft" VARCHAR(20),
        "CIRight" VARCHAR(20),
        "CIAnalysis" BOOLEAN CHECK ("CIAnalysis" IN (0, 1)),
        "Type" VARCHAR(20),
        "GlobalIndex" INTEGER,
        "GroupID" INTEGER,
        "Modified" BOOLEAN CHECK ("Modified" IN (0, 1)))"},

    {"OwnModPars",
     R"("ParamID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ModelID" INTEGER CONSTRAINT "OwnModParsModelsRel" REFERENCES "Models" ("ModelID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(100),
        "Value" VARCHAR(255))"},

    {"Constraints",
     R"("ConstraintID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ModelID" INTEGER CONSTRAINT "ConstrAnalRel" REFERENCES "Models" ("ModelID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(100),
        "Type" VARCHAR(100),
        "AnalysisType" VARCHAR(20))"},

    {"ConstraintProps",
     R"("ID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "ConstraintID" INTEGER CONSTRAINT "ConstrPropsPropsRel" REFERENCES "Constraints" ("ConstraintID")
          ON UPDATE CASCADE ON DELETE RESTRICT,
        "Name" VARCHAR(100),
        "Value" VARCHAR(255))"},

    {"DSProp",
     R"("ParamID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Name" VARCHAR(100),
        "Value" VARCHAR(255))"},

    {"Templates",
     R"("TemplateID" INTEGER PRIMARY KEY AUTOINCREMENT,
        "Name" VARCHAR(50),
        "Type" VARCHAR(255),
        "Template" TEXT,
        "Description" TEXT)"},
};

// The secondary indexes; the primary ones are the keys. Names and texts compare
// without letter case. Models.Link and ExpObjects.Link serve the walks down the
// model and object trees.
struct TIndex {
  // Must be spelled as in Tables, letter case included: an entry that matches no table is passed
  // over without an error and its index is never made.
  const char* table;
  // Needs to be unique only within its table, since the table name is put in front: the two
  // entries "Link" become "Models_Link" and "ExpObjects_Link".
  const char* name;
  // Goes into the statement as it stands, so each column is quoted here, which leaves room for
  // COLLATE and DESC after it.
  const char* columns;
};

// Each foreign key column has an index that starts with it. SQLite searches the detail table
// whenever a master row is deleted or its key changes, and would have to scan the whole table
// without one.
const TIndex Indexes[] = {
    {"Analysis", "AscName", R"("Name" COLLATE NOCASE)"},
    {"Analysis", "DescName", R"("Name" COLLATE NOCASE DESC)"},
    {"Analysis", "AscExperimDate", R"("AnalysisDate")"},
    {"Analysis", "DescExperimDate", R"("AnalysisDate" DESC)"},
    {"Analysis", "DescExperimID", R"("AnalysisID" DESC)"},
    {"Models", "Link", R"("Link")"},
    {"ExpDSMod", "DSInd", R"("DataSetID")"},
    {"ExpDSMod", "AnalysisID", R"("AnalysisID")"},
    {"ExpDSMod", "ModelID", R"("ModelID")"},
    {"Links", "ExpDSModID", R"("ExpDSModID")"},
    {"Criterion", "ExpDSModID", R"("ExpDSModID")"},
    {"CriteriaProps", "CriteriaID", R"("CriteriaID")"},
    {"ExpObjects", "AnalysisID", R"("AnalysisID")"},
    {"ExpObjects", "Link", R"("Link")"},
    {"ExpObjProps", "ObjectID", R"("ObjectID")"},
    {"Groups", "AnalysisID", R"("AnalysisID")"},
    {"ModParams", "ModelID", R"("ModelID")"},
    {"OwnModPars", "ModelID", R"("ModelID")"},
    {"OwnModPars", "AscName", R"("ModelID", "Name" COLLATE NOCASE)"},
    {"OwnModPars", "DescName", R"("ModelID" DESC, "Name" COLLATE NOCASE DESC)"},
    {"OwnModPars", "AscValue", R"("ModelID", "Value" COLLATE NOCASE)"},
    {"OwnModPars", "DescValue", R"("ModelID" DESC, "Value" COLLATE NOCASE DESC)"},
    {"Constraints", "ModelID", R"("ModelID")"},
    {"ConstraintProps", "ConstraintID", R"("ConstraintID")"},
};

QStringList Names(std::initializer_list<const char*> names) {
  QStringList list;
  for (const char* name : names) list << QString::fromLatin1(name);
  return list;
}

// Names that differ only in letter case become one element, so a set smaller than its list reveals
// such a pair; IsAnalysisTableList relies on this.
QSet<QString> Folded(const QStringList& names) {
  QSet<QString> set;
  for (const QString& name : names) set.insert(name.toCaseFolded());
  return set;
}

}  // namespace

// Every detail table stands before its master here, for example CriteriaProps, Criterion,
// ExpDSMod, Analysis. Rows deleted table by table in this order do not run into ON DELETE
// RESTRICT; keep that when adding a table.
QStringList AnalysisTableNames() {
  return Names({"ModParams", "OwnModPars", "ExpObjProps", "ExpObjects", "ConstraintProps", "Constraints",
                "Links", "Groups", "CriteriaProps", "Criterion", "ExpDSMod", "Models", "Analysis", "DSProp"});
}

// IsAnalysisTableList takes only the number of these names, not the names themselves.
QStringList TemplateTableNames() { return Names({"Templates"}); }

QStringList ExcludedAnalysisTableNames() { return Names({"Files"}); }

// Taken from Tables itself, so it follows the creation order without a second list to maintain.
QStringList AnalysisDatabaseTableNames() {
  QStringList names;
  for (const TTable& table : Tables) names << QString::fromLatin1(table.name);
  return names;
}

bool IsAnalysisTableList(const QStringList& tableNames) {
  const QSet<QString> present = Folded(tableNames);
  // This test cannot be left to the count below: the 14 required tables plus Files make 15 names,
  // which would pass both later tests.
  for (const QString& excluded : ExcludedAnalysisTableNames())
    if (present.contains(excluded.toCaseFolded())) return false;
  const QStringList required = AnalysisTableNames();
  // The first comparison refuses names that fold together, such as "Models" and "models"; the
  // second demands 14 + 1 = 15 tables.
  if (present.size() != tableNames.size() ||
      tableNames.size() != required.size() + TemplateTableNames().size())
    return false;
  // With 15 distinct names and all 14 required ones among them, exactly one is left over, and that
  // one may have any name but an excluded one.
  for (const QString& name : required)
    if (!present.contains(name.toCaseFolded())) return false;
  return true;
}

// Only names are compared, so a table with other columns still counts as present.
bool HoldsAnalysisTables(const TDatabase& database) { return IsAnalysisTableList(database.TableNames()); }

void CreateAnalysisTables(TDatabase& database,
                          const std::function<void(const QString& table)>& tableCreated) {
  // SQLite runs CREATE TABLE and CREATE INDEX inside transactions, so leaving by an exception
  // before Commit undoes the tables already made.
  TTransaction transaction(database);
  for (const TTable& table : Tables) {
    const QString name = QString::fromLatin1(table.name);
    // There is no IF NOT EXISTS: a table that is already there makes the creation fail.
    // simplified() turns the line breaks of the body into single blanks, so an SQL "--" comment in
    // a body would swallow everything after it.
    database.Execute(QStringLiteral("CREATE TABLE %1 (%2)")
                         .arg(TDatabase::QuoteIdentifier(name), QString::fromUtf8(table.body).simplified()));
    for (const TIndex& index : Indexes) {
      // Compares the characters, because equal literals in the two arrays need not share an
      // address.
      if (qstrcmp(index.table, table.name) != 0) continue;
      // SQLite index names share one namespace across the database, and "ModelID" alone serves
      // four tables, hence names such as "ModParams_ModelID".
      database.Execute(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                           .arg(TDatabase::QuoteIdentifier(
                                    QStringLiteral("%1_%2").arg(name, QString::fromLatin1(index.name))),
                                TDatabase::QuoteIdentifier(name), QString::fromUtf8(index.columns)));
    }
    // Called once the table and its indexes exist but before the commit, so a reported table can
    // still vanish if a later step fails. The test is needed because calling an empty
    // std::function throws.
    if (tableCreated) tableCreated(name);
  }
  transaction.Commit();
}

}  // namespace nv
