/*
 * Checks a freshly created analysis database from two sides: what the engine's own catalog says of
 * tables, links and indexes, and how the engine answers statements that keep or break the rules.
 * The fixture creates the database anew through CreateAnalysisDatabase, and each parameterized
 * test runs on both engines, with separate catalog queries where they differ. Refusal runs a
 * statement and gives 0 if it was accepted, otherwise the error code. The test of the table list
 * needs no database, as it works on names alone.
 */
#include "analysisdb/analysisschema.h"

#include <gtest/gtest.h>

#include <QSet>
#include <map>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/databasefixture.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TFieldType;

// The schema made by the new-database command, on SQLite and on the test server.
struct AnalysisSchema : nvtest::DatabaseFixture, ::testing::WithParamInterface<nvtest::Engine> {
  // The engine is handed to the base class in the initializer list, so the database is created on
  // the right one before a test body starts. DatabaseFixture is the test class here, hence
  // WithParamInterface alone and not TestWithParam, which would bring in a second one.
  AnalysisSchema()
      : DatabaseFixture([](const QString& directory) { nv::CreateAnalysisDatabase(directory); }, GetParam()) {
  }
};
INSTANTIATE_TEST_SUITE_P(Engines, AnalysisSchema, nvtest::BothEngines(), nvtest::EngineName);

// One expected column. The size is the length of a String field and 0 for the other types.
struct Field {
  const char* name;
  TFieldType type;
  int size;
};

TEST_P(AnalysisSchema, FifteenTablesWithTheirFieldsInOrder) {
  const auto S = TFieldType::String;
  const auto M = TFieldType::Memo;
  const auto I = TFieldType::Integer;
  const auto A = TFieldType::AutoInc;
  const auto N = TFieldType::Float;
  const auto L = TFieldType::Boolean;
  const auto D = TFieldType::Date;
  const auto SI = TFieldType::SmallInt;
  // The map orders tables by name, but each vector keeps its columns in table order, and they are
  // compared by position: a column that moved fails just like one that is missing.
  const std::map<QString, std::vector<Field>> expected = {
      {"Analysis",
       {{"AnalysisID", A, 0},
        {"Name", S, 100},
        {"AnalysisDate", D, 0},
        {"CDBAlias", S, 50},
        {"Description", M, 0}}},
      {"ExpDSMod",
       {{"ID", A, 0},
        {"DataSetID", I, 0},
        {"ModelID", I, 0},
        {"AnalysisID", I, 0},
        {"DSName", S, 100},
        {"DataSetType", S, 20},
        {"Binning", SI, 0},
        {"StartAnalysisAt", SI, 0},
        {"EndAnalysisAt", SI, 0},
        {"StartConvolutionAt", I, 0},
        {"StartCriterionAt", SI, 0},
        {"CompoundShift", N, 0},
        {"GFactorSam", N, 0},
        {"GFactorScat", N, 0},
        {"ParBMFactor", N, 0},
        {"PerpBMFactor", N, 0},
        {"ParShift", N, 0},
        {"PerpShift", N, 0},
        {"ParDarkNoise", N, 0},
        {"PerpDarkNoise", N, 0},
        {"ParTUBackground", N, 0},
        {"PerpTUBackground", N, 0},
        {"ParIrfContrib", N, 0},
        {"PerpIrfContrib", N, 0},
        {"ParTheorData", M, 0},
        {"ParResiduals", M, 0},
        {"PerpTheorData", M, 0},
        {"PerpResiduals", M, 0},
        {"TotalResiduals", M, 0},
        {"AnisResiduals", M, 0}}},
      {"Models", {{"ModelID", A, 0}, {"Link", I, 0}, {"Name", S, 100}, {"Type", S, 100}, {"Class", S, 100}}},
      {"ModParams",
       {{"ParamID", A, 0},
        {"ModelID", I, 0},
        {"Name", S, 50},
        {"Value", N, 0},
        {"Fixed", L, 0},
        {"Minimum", S, 20},
        {"Maximum", S, 20},
        {"CILeft", S, 20},
        {"CIRight", S, 20},
        {"CIAnalysis", L, 0},
        {"Type", S, 20},
        {"GlobalIndex", I, 0},
        {"GroupID", I, 0},
        {"Modified", L, 0}}},
      {"OwnModPars", {{"ParamID", A, 0}, {"ModelID", I, 0}, {"Name", S, 100}, {"Value", S, 255}}},
      {"Groups",
       {{"GroupID", A, 0},
        {"AnalysisID", I, 0},
        {"Name", S, 50},
        {"Value", N, 0},
        {"Fixed", L, 0},
        {"Minimum", S, 20},
        {"Maximum", S, 20},
        {"CILeft", S, 20},
        {"CIRight", S, 20},
        {"CIAnalysis", L, 0},
        {"GlobalIndex", I, 0},
        {"Modified", L, 0}}},
      {"ExpObjects", {{"ObjectID", A, 0}, {"AnalysisID", I, 0}, {"Link", I, 0}, {"Type", S, 20}}},
      {"ExpObjProps", {{"ParamID", A, 0}, {"ObjectID", I, 0}, {"Name", S, 30}, {"Value", S, 30}}},
      {"Constraints",
       {{"ConstraintID", A, 0},
        {"ModelID", I, 0},
        {"Name", S, 100},
        {"Type", S, 100},
        {"AnalysisType", S, 20}}},
      {"ConstraintProps", {{"ID", A, 0}, {"ConstraintID", I, 0}, {"Name", S, 100}, {"Value", S, 255}}},
      {"Links", {{"LinkID", A, 0}, {"ExpDSModID", I, 0}, {"ModelID", I, 0}}},
      {"Criterion", {{"CriteriaID", A, 0}, {"ExpDSModID", I, 0}, {"Name", S, 100}, {"Type", S, 20}}},
      {"CriteriaProps",
       {{"ID", A, 0},
        {"CriteriaID", I, 0},
        {"Name", S, 100},
        {"Value", S, 255},
        {"Type", S, 20},
        {"Extension", M, 0}}},
      {"DSProp", {{"ParamID", A, 0}, {"Name", S, 100}, {"Value", S, 255}}},
      {"Templates",
       {{"TemplateID", A, 0}, {"Name", S, 50}, {"Type", S, 255}, {"Template", M, 0}, {"Description", M, 0}}},
  };
  QStringList names = nv::AnalysisDatabaseTableNames();
  ASSERT_EQ(names.size(), 15);
  // TableNames() is expected in sorted order, while the list of the schema is not, so it is sorted
  // before the comparison.
  names.sort();
  EXPECT_EQ(db.TableNames(), names);
  ASSERT_EQ(expected.size(), 15u);
  for (const auto& [table, fields] : expected) {
    SCOPED_TRACE(table.toStdString());
    const std::vector<nv::TFieldDef> defs = db.TableFields(table);
    // Stops here on a different count, as the loop below indexes defs by the length of the
    // expected list.
    ASSERT_EQ(defs.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(fields[i].name);
      EXPECT_EQ(defs[i].name, fields[i].name);
      EXPECT_EQ(defs[i].type, fields[i].type);
      EXPECT_EQ(defs[i].size, fields[i].size);
      // In each table the first column is the AutoInc key, and no other column belongs to the key.
      EXPECT_EQ(defs[i].primaryKey, i == 0);
      // No column demands a value, not even the links to a master. The test of the ids depends on
      // this when it inserts rows with DEFAULT VALUES.
      EXPECT_FALSE(defs[i].required);
    }
  }
}

TEST_P(AnalysisSchema, TwelveNamedLinksToTheMastersKey) {
  struct Link {
    const char* table;
    const char* field;
    const char* master;
    const char* masterKey;
  };
  // Dependent field, master table and the master's key, as the engine stores them.
  const std::vector<Link> expected = {
      {"ConstraintProps", "ConstraintID", "Constraints", "ConstraintID"},
      {"Constraints", "ModelID", "Models", "ModelID"},
      {"ExpDSMod", "AnalysisID", "Analysis", "AnalysisID"},
      {"ExpDSMod", "ModelID", "Models", "ModelID"},
      {"ExpObjProps", "ObjectID", "ExpObjects", "ObjectID"},
      {"ExpObjects", "AnalysisID", "Analysis", "AnalysisID"},
      {"Groups", "AnalysisID", "Analysis", "AnalysisID"},
      {"ModParams", "ModelID", "Models", "ModelID"},
      {"OwnModPars", "ModelID", "Models", "ModelID"},
      {"Links", "ExpDSModID", "ExpDSMod", "ID"},
      {"Criterion", "ExpDSModID", "ExpDSMod", "ID"},
      {"CriteriaProps", "CriteriaID", "Criterion", "CriteriaID"},
  };
  // The server keeps a refused delete as NO ACTION (checked at the end of each
  // statement like RESTRICT, but deferrable, so a transaction may empty tables
  // in any order).
  const QString restrict = IsServer() ? "NO ACTION" : "RESTRICT";
  // Both queries give the same first five columns: field, master table, master key, update rule
  // and delete rule. The server's adds the constraint name and whether it is deferrable. Its CASE
  // expressions name only the expected rule, so another rule arrives as NULL and fails the
  // comparison. Arrays start at 1 there, and conkey[1] is enough because each link has a single
  // field.
  const QString catalog =
      IsServer()
          ? "SELECT a.attname, cf.relname, af.attname, CASE c.confupdtype WHEN 'c' THEN 'CASCADE' END, "
            "CASE c.confdeltype WHEN 'a' THEN 'NO ACTION' END, c.conname, c.condeferrable "
            "FROM pg_constraint c JOIN pg_class cf ON cf.oid = c.confrelid "
            "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1] "
            "JOIN pg_attribute af ON af.attrelid = c.confrelid AND af.attnum = c.confkey[1] "
            "WHERE c.contype = 'f' AND c.conrelid = CAST(? AS regclass)"
          : "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?)";
  QStringList relations;
  int links = 0;
  for (const QString& table : nv::AnalysisDatabaseTableNames()) {
    QSqlQuery q = db.Run(catalog, {IsServer() ? nv::TDatabase::QuoteIdentifier(table) : table});
    while (q.next()) {
      ++links;
      const QString from = q.value(0).toString();
      SCOPED_TRACE((table + "." + from).toStdString());
      // Table and field together pick the entry, since ExpDSMod alone has two links.
      auto it = std::find_if(expected.begin(), expected.end(),
                             [&](const Link& l) { return table == l.table && from == l.field; });
      // Has to be an ASSERT: the lines below dereference the iterator.
      ASSERT_NE(it, expected.end());
      EXPECT_EQ(q.value(1).toString(), it->master);
      EXPECT_EQ(q.value(2).toString(), it->masterKey);
      EXPECT_EQ(q.value(3).toString(), "CASCADE");
      EXPECT_EQ(q.value(4).toString(), restrict);
      if (IsServer()) {
        relations << q.value(5).toString();
        EXPECT_TRUE(q.value(6).toBool());
      }
    }
  }
  // The lookup catches a link that is not expected; the count catches one that is missing.
  EXPECT_EQ(links, 12);

  // The relation names are kept with the table definitions.
  if (!IsServer())
    relations = QStringList{db.ExecuteScalar("SELECT group_concat(sql, ' ') FROM sqlite_master").toString()};
  for (const char* relation : {"ConstrPropsPropsRel", "ConstrAnalRel", "AnalysisRel", "ModelRel",
                               "ExpObjObjRel", "ExpObjectAnalRel", "GroupsAnalRel", "ModParamsModelsRel",
                               "OwnModParsModelsRel", "SimDSLinksRel", "CritExpDSModRel", "CritPropsRel"})
    EXPECT_TRUE(IsServer() ? relations.contains(relation)
                           : relations[0].contains(QString("CONSTRAINT \"%1\" REFERENCES").arg(relation)))
        << relation;
}

TEST_P(AnalysisSchema, IndexNamesAreUniqueAndCarryTheirTable) {
  // Leaves out the indexes the engines make by themselves: on the server those ending in _pkey,
  // with the underscore escaped because LIKE takes it for any character; on SQLite those that have
  // no SQL text.
  QSqlQuery q = db.Run(
      IsServer() ? "SELECT indexname, tablename FROM pg_indexes WHERE schemaname = 'public' AND "
                   "indexname NOT LIKE '%\\_pkey' ESCAPE '\\'"
                 : "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  QSet<QString> names;
  while (q.next()) {
    const QString name = q.value(0).toString();
    // Index names share one namespace across tables, so ModParams and OwnModPars could not both
    // have an index called ModelID; the table prefix keeps them apart.
    EXPECT_TRUE(name.startsWith(q.value(1).toString() + "_")) << name.toStdString();
    names.insert(name);
  }
  const char* named[] = {"Analysis_AscName",
                         "Analysis_DescName",
                         "Analysis_AscExperimDate",
                         "Analysis_DescExperimDate",
                         "Analysis_DescExperimID",
                         "ExpDSMod_DSInd",
                         "ExpDSMod_AnalysisID",
                         "ExpDSMod_ModelID",
                         "ModParams_ModelID",
                         "OwnModPars_ModelID",
                         "OwnModPars_AscName",
                         "OwnModPars_DescName",
                         "OwnModPars_AscValue",
                         "OwnModPars_DescValue",
                         "Groups_AnalysisID",
                         "ExpObjects_AnalysisID",
                         "ExpObjProps_ObjectID",
                         "Constraints_ModelID",
                         "ConstraintProps_ConstraintID",
                         "Links_ExpDSModID",
                         "Criterion_ExpDSModID",
                         "CriteriaProps_CriteriaID"};
  for (const char* name : named) EXPECT_TRUE(names.contains(name)) << name;
  // Besides those, the walks down the model and object trees.
  EXPECT_TRUE(names.contains("Models_Link"));
  EXPECT_TRUE(names.contains("ExpObjects_Link"));
  // The 22 names of the list and the two Link indexes make 24, so an index that is not listed here
  // fails the test.
  EXPECT_EQ(names.size(), 24);

  // Analysis names sort without regard to letter case.
  Insert("INSERT INTO Analysis (Name) VALUES ('beta')");
  Insert("INSERT INTO Analysis (Name) VALUES ('Alpha')");
  // INDEXED BY makes SQLite fail the query, and not choose another plan, if that index cannot be
  // used. PostgreSQL has no NOCASE collation of its own, so there the query also needs the
  // database to provide one.
  EXPECT_EQ(
      db.ExecuteScalar(IsServer() ? "SELECT Name FROM Analysis ORDER BY Name COLLATE NOCASE"
                                  : "SELECT Name FROM Analysis INDEXED BY Analysis_AscName ORDER BY Name "
                                    "COLLATE NOCASE")
          .toString(),
      "Alpha");
}

TEST_P(AnalysisSchema, MasterWithDetailsIsKeptAndItsKeyChangeCascades) {
  // Builds one master of each kind with details below it: the analysis has a data-set row, an
  // object and a group, and the model has the same data-set row.
  const qlonglong analysis = Insert("INSERT INTO Analysis (Name, AnalysisDate) VALUES ('a', '2006-02-01')");
  const qlonglong model = Insert("INSERT INTO Models (Name, Class) VALUES ('m', 'Estimation Model')");
  const qlonglong row =
      Insert(QString("INSERT INTO ExpDSMod (DataSetID, ModelID, AnalysisID) VALUES (7, %1, %2)")
                 .arg(model)
                 .arg(analysis));
  const qlonglong object =
      Insert(QString("INSERT INTO ExpObjects (AnalysisID, Type) VALUES (%1, 'Experiment')").arg(analysis));
  Insert(QString("INSERT INTO Groups (AnalysisID, Name) VALUES (%1, 'g')").arg(analysis));

  int native = 0;
  // Refused because three tables still refer to the analysis. The second argument receives the
  // engine's own error number, which is compared on SQLite only, as each engine has its own
  // numbering.
  EXPECT_EQ(Refusal(QString("DELETE FROM Analysis WHERE AnalysisID = %1").arg(analysis), &native),
            nv::ecMasterHasDetails);
  if (!IsServer()) {
    EXPECT_EQ(native, 1811);
  }
  EXPECT_EQ(Refusal(QString("DELETE FROM Models WHERE ModelID = %1").arg(model)), nv::ecMasterHasDetails);
  // The opposite direction: a detail may not name a master that does not exist.
  EXPECT_EQ(Refusal("INSERT INTO ExpDSMod (AnalysisID) VALUES (999)", &native), nv::ecMasterRecordMissing);
  if (!IsServer()) {
    EXPECT_EQ(native, 787);
  }
  EXPECT_EQ(Refusal("INSERT INTO Criterion (ExpDSModID) VALUES (999)"), nv::ecMasterRecordMissing);

  // Links without a rule: a model key that names nothing, a group that is gone.
  EXPECT_EQ(Refusal(QString("INSERT INTO Links (ExpDSModID, ModelID) VALUES (%1, 999)").arg(row)), 0);
  EXPECT_EQ(Refusal(QString("INSERT INTO ModParams (ModelID, GroupID) VALUES (%1, 999)").arg(model)), 0);
  EXPECT_EQ(Refusal(QString("INSERT INTO ExpObjects (AnalysisID, Link) VALUES (%1, 999)").arg(analysis)), 0);
  EXPECT_EQ(Refusal("INSERT INTO Models (Link) VALUES (999)"), 0);
  // A data-set row without a model.
  EXPECT_EQ(Refusal(QString("INSERT INTO ExpDSMod (AnalysisID) VALUES (%1)").arg(analysis)), 0);

  // The new key must reach the details by itself: the data-set row, the object and the group are
  // each looked up under 500 below, the first two through their own keys, which do not change.
  EXPECT_EQ(Refusal(QString("UPDATE Analysis SET AnalysisID = 500 WHERE AnalysisID = %1").arg(analysis)), 0);
  EXPECT_EQ(db.ExecuteScalar(QString("SELECT AnalysisID FROM ExpDSMod WHERE ID = %1").arg(row)).toInt(), 500);
  EXPECT_EQ(
      db.ExecuteScalar(QString("SELECT AnalysisID FROM ExpObjects WHERE ObjectID = %1").arg(object)).toInt(),
      500);
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM Groups WHERE AnalysisID = 500").toInt(), 1);
  EXPECT_EQ(Refusal(QString("UPDATE Models SET ModelID = 600 WHERE ModelID = %1").arg(model)), 0);
  // The row added above with the unknown group followed its model to 600; its GroupID had no part
  // in that.
  EXPECT_EQ(db.ExecuteScalar("SELECT count(*) FROM ModParams WHERE ModelID = 600").toInt(), 1);

  // Details first, then the master goes.
  for (const char* table : {"Links", "ExpDSMod", "ExpObjects", "Groups", "ModParams"})
    EXPECT_EQ(Refusal(QString("DELETE FROM %1").arg(table)), 0) << table;
  // Links had to be emptied before ExpDSMod, which it refers to. Nothing refers to Analysis or
  // Models any more, and no link joins the two, so they could go in either order.
  EXPECT_EQ(Refusal("DELETE FROM Analysis"), 0);
  EXPECT_EQ(Refusal("DELETE FROM Models"), 0);
}

TEST_P(AnalysisSchema, IdsAreNotReusedAfterADelete) {
  for (const QString& table : nv::AnalysisDatabaseTableNames()) {
    SCOPED_TRACE(table.toStdString());
    // Works for each table because no field is required. The links stay NULL, so no master row is
    // needed and the rows can be deleted again in any order of tables.
    const QString insert = QString("INSERT INTO %1 DEFAULT VALUES").arg(table);
    Insert(insert);
    const qlonglong second = Insert(insert);
    db.Execute(QString("DELETE FROM %1").arg(table));
    // With keys 1 and 2 given out and both rows deleted, the next key must be 3. A plain integer
    // key in SQLite takes one more than the largest present and would begin at 1 again, so an old
    // reference could come to point at a new record.
    EXPECT_EQ(Insert(insert), second + 1);
  }
}

TEST_P(AnalysisSchema, ValueRulesOfTheFields) {
  struct Case {
    const char* sql;
    int code;
  };
  // Code 0 means the statement is accepted. Dates pass in the form year-month-day only, and
  // Boolean fields hold 0 or 1: the number 2, the text 'True' and -1 are all refused by the
  // database itself, whatever program writes them.
  const Case cases[] = {
      {"INSERT INTO Analysis (AnalysisDate) VALUES ('2006-02-01')", 0},
      {"INSERT INTO Analysis (AnalysisDate) VALUES ('01.02.2006')", nv::ecValidityCheck},
      {"INSERT INTO Groups (Fixed, CIAnalysis, Modified) VALUES (1, 0, 1)", 0},
      {"INSERT INTO Groups (Fixed) VALUES (2)", nv::ecValidityCheck},
      {"INSERT INTO ModParams (Modified) VALUES ('True')", nv::ecValidityCheck},
      {"INSERT INTO ModParams (CIAnalysis) VALUES (-1)", nv::ecValidityCheck},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.sql), c.code) << c.sql;

  // A template text of any length, markup characters included.
  const QString text = QString("Groups{tau;}Models{Exp{Model 1;Submodels{}Properties{a>1;}}}").repeated(200);
  // Bound as values, so the braces, semicolons and the comparison sign never pass through the SQL
  // parser. The row is the only one in the table, which lets the query below do without a
  // condition.
  db.Execute("INSERT INTO Templates (Name, Type, Template) VALUES (?, ?, ?)", {"t", "Fluorescence", text});
  EXPECT_EQ(db.ExecuteScalar("SELECT Template FROM Templates").toString(), text);
}

TEST(AnalysisTableList, TheFourteenTablesTemplatesAndNoFiles) {
  // The list has 14 names and leaves out Templates, which the cases below add as the fifteenth.
  const QStringList required = nv::AnalysisTableNames();
  ASSERT_EQ(required.size(), 14);
  EXPECT_EQ(required.first(), "ModParams");
  EXPECT_EQ(required.last(), "DSProp");

  struct Case {
    const char* what;
    QStringList tables;
    bool valid;
  };
  QStringList lower;
  for (const QString& name : required + QStringList{"Templates"}) lower << name.toLower();
  // Taking Groups out leaves 14 names, and the case below adds Other to reach 15 again. The count
  // is then right, so the list can only be turned down for the table it lacks.
  QStringList withoutGroups = required + QStringList{"Templates"};
  withoutGroups.removeAll("Groups");
  // Together the cases pin the rule down: exactly 15 tables, the 14 required ones among them in
  // any letter case, and a fifteenth of any name but Files. Fourteen names are too few and sixteen
  // too many, even if all required ones are there.
  const Case cases[] = {
      {"complete", required + QStringList{"Templates"}, true},
      {"any letter case", lower, true},
      {"another fifteenth table", required + QStringList{"Other"}, true},
      {"without the fifteenth", required, false},
      {"one table more", required + QStringList{"Templates", "Other"}, false},
      {"Files instead of the fifteenth", required + QStringList{"Files"}, false},
      {"FILES besides", required + QStringList{"Templates", "FILES"}, false},
      {"a required table missing", withoutGroups + QStringList{"Other"}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(nv::IsAnalysisTableList(c.tables), c.valid) << c.what;
}

TEST_P(AnalysisSchema, TheDatabaseCheckSeesTheTables) {
  // The same rule applied to the tables a connection really has, beginning with the complete set.
  EXPECT_TRUE(nv::HoldsAnalysisTables(db));
  db.Execute("CREATE TABLE Extra (ID INTEGER)");
  EXPECT_FALSE(nv::HoldsAnalysisTables(db));
  // Extra goes first, so that the last check sees 14 tables with DSProp missing. Had it stayed,
  // there would be 15 again and the check would test a different case.
  db.Execute("DROP TABLE Extra");
  db.Execute("DROP TABLE DSProp");
  EXPECT_FALSE(nv::HoldsAnalysisTables(db));
}

}  // namespace
