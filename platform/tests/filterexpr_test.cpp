/*
 * Checks how filter texts are parsed, checked against a table's fields and turned into SQL
 * conditions. Most tests go through nv::TTable: they open a table, set options and text, switch
 * filtering on and compare the keys or the record count. The parameterized ones run once for each
 * engine, the others on the default test database. Refusals are expected as nv::EDBEngineError,
 * and the last test calls the translator and the parser directly, without a table.
 */
#include "platform/filterexpr.h"

#include <gtest/gtest.h>

#include "platform/tests/fixtures/dbfixture.h"
#include "platform/dataset.h"

namespace {

// The keys of the rows a filter keeps, in table order.
std::vector<int> Keep(nv::TTable& table, const QString& filter, nv::TFilterOptions options = 0) {
  // Options go in before the text and filtering comes on last, so the text takes effect under the
  // options of its own case. The table is left filtered and at its end.
  table.SetFilterOptions(options);
  table.SetFilter(filter);
  table.SetFiltered(true);
  std::vector<int> keys;
  for (table.First(); !table.Eof(); table.Next()) keys.push_back(table.Fields()[0]->AsInteger());
  return keys;
}

struct Case {
  const char* table;
  const char* filter;
  nv::TFilterOptions options;
  std::vector<int> keys;
};

}  // namespace

// Each case runs on SQLite and on the test server.
class FilterOnTable : public ::testing::TestWithParam<nvtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, FilterOnTable, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(FilterOnTable, MatchesRowsOfARealTable) {
  nvtest::TestDatabase t(GetParam());
  const nv::TFilterOptions ci = nv::foCaseInsensitive;
  const nv::TFilterOptions whole = nv::foNoPartialCompare;
  // A trailing * matches by prefix: 'E*' finds row 2, but with foNoPartialCompare the star is an
  // ordinary character and finds nothing. The LIKE signs % and _ stand for themselves, so 'a_*'
  // finds row 5 alone. Field names ignore case even without foCaseInsensitive, a decimal comma
  // works as a point (0,2), and = NULL selects the rows without a value.
  const Case cases[] = {
      {"Samples", "Sample = 'Water'", 0, {1}},
      {"Samples", "Sample = 'water'", 0, {}},
      {"Samples", "Sample = 'water'", ci, {1}},
      {"Samples", "sample <> 'Water'", 0, {2, 3, 4, 5, 6, 7, 8}},
      {"Samples", "Sample = 'äpfel'", ci, {7, 8}},
      {"Samples", "Sample = 'E*'", 0, {2}},
      {"Samples", "Sample = 'e*'", ci, {2}},
      {"Samples", "Sample = 'E*'", whole, {}},
      {"Samples", "Sample <> 'O*'", 0, {1, 2, 4, 5, 6, 7, 8}},
      // Hostile values are matched literally and change nothing.
      {"Samples", "Sample = 'O''Brien''s dye'", 0, {3}},
      {"Samples", "Sample = '1; DROP TABLE Samples'", 0, {6}},
      {"Samples", "Sample = '100%'", 0, {4}},
      {"Samples", "Sample = '%'", 0, {}},
      {"Samples", "Sample = '_'", 0, {}},
      {"Samples", "Sample = 'a_b'", 0, {5}},
      {"Samples", "Sample = '%*'", 0, {}},
      {"Samples", "Sample = 'a_*'", 0, {5}},
      {"Samples", "Sample = 'x'' OR ''1''=''1'", 0, {}},
      {"DataSets", "TimeStep >= 0.05 And TimeStep < 0,2", 0, {1, 2}},
      {"DataSets", "0.05 <= TimeStep", 0, {1, 2, 4}},
      {"DataSets", "IsPolarization = True", 0, {1, 3}},
      {"DataSets", "IsPolarization = 0", 0, {2, 4}},
      {"DataSets", "ObservDate >= '2003-02-01'", 0, {2, 3}},
      {"DataSets", "ObservDate = NULL", 0, {4}},
      {"DataSets", "ObservDate IS NOT NULL And Not (Dimension = 3)", 0, {1, 3}},
      {"DataSets", "(Name = 'Alpha') And GuestID = 1", 0, {1}},
      {"DataSets", "Name = 'alpha'\nOr\nName = 'GAMMA' or DataSetID=4", ci, {1, 3, 4}},
      {"DataSets", "[Name] = 'beta' OR \"Name\" = 'delta'", 0, {2, 4}},
      {"DataSets", "SampleID = ''", 0, {3}},
      {"DataSets", "SampleID <> ''", 0, {1, 2, 4}},
      {"DataSets", "Description = ''", 0, {3}},
      {"DataSets", "Description <> ''", 0, {1, 2, 4}},
  };
  // A new table for each case keeps the filter and options of one from reaching the next.
  for (const Case& c : cases) {
    nv::TTable table;
    table.SetDatabase(&t.db);
    table.SetTableName(QString::fromUtf8(c.table));
    table.Open();
    EXPECT_EQ(Keep(table, QString::fromUtf8(c.filter), c.options), c.keys) << c.filter;
  }
  // The values that contain SQL were compared as data: all 8 samples and all 4 tables are still
  // there.
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT count(*) FROM Samples")).toInt(), 8);
  EXPECT_EQ(t.db.TableNames().size(), 4);
}

TEST(FilterExpression, RefusesBadTextsAndUnknownFields) {
  nvtest::TestDatabase t;
  nv::TTable table;
  table.SetDatabase(&t.db);
  table.SetTableName(QStringLiteral("DataSets"));
  table.Open();
  // A valid filter is in force first, so that the checks after the loop can show that a refusal
  // does not replace it.
  table.SetFilter(QStringLiteral("Name = 'Alpha'"));
  table.SetFiltered(true);
  // Besides broken syntax, the list holds well-formed texts that fail on meaning: an unknown
  // field, a value that does not convert to the field's type (1.5 for DataSetID), two fields or
  // two constants compared, and an ordering against NULL.
  const char* refused[] = {
      "Name = 1; DROP TABLE Samples",
      "Name = 'open",
      "Nope = 1",
      "Name",
      "Name = ",
      "(Name = 'a'",
      "Name = 'a')",
      "TimeStep = 'fast'",
      "ObservDate = 'not a date'",
      "ObservDate = '2005-07-03 and more'",
      "IsPolarization = 'maybe'",
      "DataSetID = 1.5",
      "Name = Name",
      "'a' = 'b'",
      "Name > NULL",
      "Name = 'a' And",
      "Name = 'a' ; Name = 'b'",
  };
  for (const char* text : refused) {
    try {
      table.SetFilter(QString::fromUtf8(text));
      ADD_FAILURE() << "accepted: " << text;
    } catch (const nv::EDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), nv::ecFilterSyntax) << text;
    }
  }
  // The refused texts left the filter as it was.
  EXPECT_EQ(table.Filter(), QStringLiteral("Name = 'Alpha'"));
  EXPECT_EQ(table.RecordCount(), 1);

  // A text stored while closed is checked when it takes effect.
  nv::TTable other;
  other.SetDatabase(&t.db);
  other.SetTableName(QStringLiteral("DataSets"));
  // No exception is expected here, although the field does not exist: the table is still closed.
  // Switching the filter on is what throws, and it leaves filtering off and all 4 rows visible.
  other.SetFilter(QStringLiteral("Nope = 1"));
  other.Open();
  EXPECT_THROW(other.SetFiltered(true), nv::EDBEngineError);
  EXPECT_FALSE(other.Filtered());
  EXPECT_EQ(other.RecordCount(), 4);

  // The brackets balance, so it is the depth of 300 that gets this text refused.
  QString deep(300, QLatin1Char('('));
  deep += QStringLiteral("Name = 'a'") + QString(300, QLatin1Char(')'));
  EXPECT_THROW(table.SetFilter(deep), nv::EDBEngineError);
}

TEST_P(FilterOnTable, LongIdentifierListsHaveNoTermLimit) {
  nvtest::TestDatabase t(GetParam());
  t.db.Execute(
      QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 6000) "
                     "INSERT INTO Guests (Guest) SELECT x FROM n"));
  // The OR chain the programs build from link rows: every other id of 5000.
  QStringList terms;
  // The list has 5000 ids, but only those up to 6002 have a row, which gives 6002 / 2 = 3001
  // matches.
  for (int id = 2; id <= 10000; id += 2) terms << QStringLiteral("GuestID=%1").arg(id);
  nv::TTable guests;
  guests.SetDatabase(&t.db);
  guests.SetTableName(QStringLiteral("Guests"));
  guests.Open();
  guests.SetFilter(terms.join(QStringLiteral(" Or ")));
  guests.SetFiltered(true);
  EXPECT_EQ(guests.RecordCount(), 3001);  // ids 2, 4, ..., 6002 exist among 6003 rows
  guests.Last();
  EXPECT_EQ(guests.FieldByName(QStringLiteral("GuestID"))->AsInteger(), 6002);

  // A long chain of mixed conditions stays within SQLite's expression depth too.
  QStringList mixed;
  // Each term joins two conditions, so this is not a plain list of ids. At 1200 terms a chain
  // nested one level per OR would pass SQLite's default expression depth of 1000.
  for (int id = 1; id <= 1200; ++id) mixed << QStringLiteral("(GuestID=%1 And Guest <> 'x')").arg(id);
  guests.SetFilter(mixed.join(QStringLiteral(" Or ")));
  EXPECT_EQ(guests.RecordCount(), 1200);
}

// Filters SQLite could not prepare, or only slowly and without a way to stop it,
// are refused as filter errors; the largest accepted ones still work.
TEST(FilterExpression, LimitsWhatTheDatabaseWouldChokeOn) {
  nvtest::TestDatabase t;
  nv::TTable table;
  table.SetDatabase(&t.db);
  table.SetTableName(QStringLiteral("DataSets"));
  table.Open();
  // Filtering is on before there is a text, so each SetFilter below takes effect at once.
  table.SetFiltered(true);
  // Failures are reported with a short description, since the texts themselves can hold 100000
  // conditions.
  const auto refusedAsFilterError = [&](const QString& text, const char* what) {
    try {
      table.SetFilter(text);
      ADD_FAILURE() << "accepted: " << what;
    } catch (const nv::EDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), nv::ecFilterSyntax) << what;
    }
  };
  // The terms use < because equalities of one field would be merged into a list and escape the
  // count.
  const auto chain = [](int terms) {
    QStringList parts;
    for (int i = 0; i < terms; ++i) parts << QStringLiteral("TimeStep < %1").arg(i);
    return parts.join(QStringLiteral(" OR "));
  };
  // Brackets alternating AND and OR, and NOTs, around one condition.
  const auto nested = [](int levels, bool withNot) {
    // Two levels give (TimeStep < 1 AND (TimeStep < 0 OR TimeStep > 0)). The operator changes at
    // each level, so neighbouring levels cannot be joined into one flat chain.
    QString text = QStringLiteral("TimeStep > 0");
    for (int i = 0; i < levels; ++i)
      text = withNot ? QStringLiteral("NOT ") + text
                     : QStringLiteral("(TimeStep < %1 %2 %3)")
                           .arg(i)
                           .arg(i % 2 ? QStringLiteral("AND") : QStringLiteral("OR"))
                           .arg(text);
    return text;
  };

  table.SetFilter(chain(4000));
  EXPECT_EQ(table.RecordCount(), 4);
  refusedAsFilterError(chain(4001), "4001 conditions");
  refusedAsFilterError(chain(100000), "100000 conditions");
  // Equalities of one field become one list and do not count.
  QStringList ids;
  for (int i = 0; i < 100000; ++i) ids << QStringLiteral("DataSetID = %1").arg(i);
  table.SetFilter(ids.join(QStringLiteral(" OR ")));
  EXPECT_EQ(table.RecordCount(), 4);

  table.SetFilter(nested(20, false));
  EXPECT_EQ(table.RecordCount(), 4);
  // An odd number of NOTs reverses the condition: TimeStep > 0 holds for all four rows, so none is
  // left.
  table.SetFilter(nested(19, true));
  EXPECT_EQ(table.RecordCount(), 0);
  refusedAsFilterError(nested(21, false), "21 brackets");
  refusedAsFilterError(nested(50, true), "50 NOTs");
  refusedAsFilterError(nested(100, false), "100 brackets");
  // Long chains are written as trees of brackets, which count as nesting too.
  const auto around = [&](int levels, int terms) {
    // The wrapping conditions all use <, so TimeStep > 0 occurs once, in the middle, and only that
    // is replaced by the chain.
    return nested(levels, false)
        .replace(QStringLiteral("TimeStep > 0"), QLatin1Char('(') + chain(terms) + QLatin1Char(')'));
  };
  table.SetFilter(around(14, 3980));  // at the limit
  EXPECT_EQ(table.RecordCount(), 4);
  // The count is not what fails here: 19 + 3980 = 3999 conditions stay within 4000. It is the
  // depth, as the same chain passes inside 14 levels and 19 levels pass around a chain of 30.
  refusedAsFilterError(around(19, 3980), "a long chain nested deeply");
  table.SetFilter(around(19, 30));
  EXPECT_EQ(table.RecordCount(), 4);

  // Text after a date makes the whole value invalid instead of being cut off, while spaces around
  // it are ignored.
  EXPECT_FALSE(nv::ConvertForField(QStringLiteral("2005-07-03 and more"), nv::TFieldType::Date).isValid());
  EXPECT_FALSE(
      nv::ConvertForField(QStringLiteral("2005-07-03 and more"), nv::TFieldType::DateTime).isValid());
  EXPECT_EQ(nv::ConvertForField(QStringLiteral(" 2005-07-03 "), nv::TFieldType::Date).toString(),
            QStringLiteral("2005-07-03"));
}

// The doubled quote is one quote inside the constant, so everything up to the last quote is a
// single value. It has to arrive in params unchanged and must not show up in the SQL text. The
// parser calls below need no columns: blank text gives an empty expression, and field names come
// back in order of appearance, spelled as written.
TEST(FilterExpression, TranslatesToBoundValues) {
  const std::vector<nv::TFilterColumn> columns{
      {QStringLiteral("Name"), nv::TFieldType::String, "\"t\".\"Name\""}};
  const nv::TFilterSql sql =
      nv::FilterToSql(QStringLiteral("Name = 'x'' OR 1=1 --'"), columns, nv::foCaseInsensitive);
  EXPECT_FALSE(sql.where.contains(QStringLiteral("OR 1=1")));
  ASSERT_EQ(sql.params.size(), 1);
  EXPECT_EQ(sql.params[0].toString(), QStringLiteral("x' OR 1=1 --"));
  EXPECT_EQ(nv::TFilterExpression::Parse(QStringLiteral("  \n ")).IsEmpty(), true);
  EXPECT_EQ(nv::TFilterExpression::Parse(QStringLiteral("a = 1 Or (B = 'x' And not C = 2)")).FieldNames(),
            (QStringList{"a", "B", "C"}));
}
