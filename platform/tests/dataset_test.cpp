/*
 * Checks the data set classes against a real database: record states and events, error handling,
 * locating, bookmarks, master and detail, computed fields, queries, posting, signals and lifetime.
 * Each test first builds a fixture database for the engine it is given, opens tables or queries on
 * it, drives them through the public calls a form would use, and then compares both what the data
 * set shows and what direct SQL finds stored. The expected counts, keys and names come from the
 * fixture's starting rows, so a change there changes the numbers here. Within a test the steps
 * build on one another: rows added, renamed or deleted early are counted later.
 */
#include "platform/dataset.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

#include "platform/tests/fixtures/dbfixture.h"

namespace {

// Records the events of a data set in order.
struct EventLog {
  QStringList events;
  // The handlers keep a pointer to this log, so it must stay at the same address while the data
  // set can still fire events. Assigning the events replaces handlers set before.
  void Attach(nv::TDataSet& ds) {
    // Just the pointer to the name is captured, which is enough because string literals live as
    // long as the program.
    auto log = [this](const char* name) {
      return [this, name](nv::TDataSet*) { events << QLatin1String(name); };
    };
    ds.BeforeInsert = log("BeforeInsert");
    ds.AfterInsert = log("AfterInsert");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.OnNewRecord = log("OnNewRecord");
  }
  // Returns the events since the last call and empties the log, so each comparison covers one
  // stretch of steps and not the whole test.
  QStringList Take() {
    QStringList e = events;
    events.clear();
    return e;
  }
};

// Asks the database directly and not the data set under test, so a row that is merely shown but
// never written does not pass.
int Count(nv::TDatabase& db, const char* sql) { return db.ExecuteScalar(QString::fromUtf8(sql)).toInt(); }

}  // namespace

// Each case runs on SQLite and on the test server.
class DataSet : public ::testing::TestWithParam<nvtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, DataSet, nvtest::BothEngines(), nvtest::EngineName);

// A text longer than its column's declared length: a field cuts it to the
// length, a statement stores it whole; the same on either engine.
TEST_P(DataSet, TextLongerThanItsColumnIsCutByAFieldAndKeptWholeByAStatement) {
  nvtest::TestDatabase t(GetParam());
  const QString longName(130, QLatin1Char('n'));
  t.db.Execute(QStringLiteral("INSERT INTO Guests (Guest) VALUES (?)"), {longName});
  // The maximum picks out the new row without needing its key: a result of 130 shows that the
  // statement stored the text beyond the declared 100.
  EXPECT_EQ(t.db.ExecuteScalar(QStringLiteral("SELECT max(length(Guest)) FROM Guests")).toInt(), 130);

  nv::TTable guests;
  guests.SetDatabase(&t.db);
  guests.SetTableName(QStringLiteral("Guests"));
  guests.Open();
  nv::TField* guest = guests.FieldByName(QStringLiteral("Guest"));
  EXPECT_EQ(guest->Size(), 100);
  guests.Append();
  // The leading g marks which end is lost: 131 characters go in, and the expected 100 are the g
  // and the first 99 of the n's.
  guest->SetAsString(QStringLiteral("g") + longName);
  guests.Post();
  EXPECT_EQ(guest->AsString(), QStringLiteral("g") + longName.left(99));
  // Exactly one row has 100 characters; the row of 130 written by the statement keeps its length
  // when the other one is posted.
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Guests WHERE length(Guest) = 100"), 1);
}

// One continuous scenario on a single table; the order of steps matters, since the row counts and
// current names follow from the steps before.
TEST_P(DataSet, StateTableOfInsertPostEditCancelDelete) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable samples;
  samples.SetDatabase(&t.db);
  // The name carries a file extension, yet the counts below query plain Samples: both reach the
  // same table.
  samples.SetTableName(QStringLiteral("Samples.DB"));
  EventLog log;
  log.Attach(samples);
  samples.Open();
  EXPECT_EQ(samples.State(), nv::TDataSetState::Browse);
  EXPECT_EQ(samples.RecordCount(), 8);
  // The column is spelled Sample in the SQL below, so this lookup also relies on field names
  // matching without regard to case. The pointer is kept for the whole test and reads whatever
  // record is current.
  nv::TField* name = samples.FieldByName(QStringLiteral("sample"));

  EXPECT_THROW(name->SetAsString(QStringLiteral("x")), nv::EDatabaseError);  // not editing

  samples.Append();
  EXPECT_EQ(samples.State(), nv::TDataSetState::Insert);
  // The pending record counts before it is posted: 8 stored rows and the new one make 9.
  EXPECT_EQ(samples.RecordCount(), 9);
  name->SetAsString(QStringLiteral("Glycerol"));
  samples.Post();
  EXPECT_EQ(samples.State(), nv::TDataSetState::Browse);
  EXPECT_EQ(name->AsString(), QStringLiteral("Glycerol"));
  // The test never sets the key, so the 9 was generated by the database and read back by the post.
  EXPECT_EQ(samples.FieldByName(QStringLiteral("SampleID"))->AsInteger(), 9);
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Samples WHERE Sample = 'Glycerol'"), 1);
  EXPECT_EQ(log.Take(),
            (QStringList{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost"}));

  samples.First();
  samples.Edit();
  EXPECT_EQ(samples.State(), nv::TDataSetState::Edit);
  name->SetAsString(QStringLiteral("Changed"));
  EXPECT_TRUE(samples.Modified());
  // During an edit the field holds both values: the new one, and the one from before the edit,
  // which Cancel restores.
  EXPECT_EQ(name->OldValue().toString(), QStringLiteral("Water"));
  samples.Cancel();
  EXPECT_EQ(name->AsString(), QStringLiteral("Water"));
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Samples WHERE Sample = 'Water'"), 1);

  // Cancelling an insert, unlike an edit, must also remove the pending row: the count returns to 9
  // and the row that was current before becomes current again.
  samples.Insert();
  samples.Cancel();
  EXPECT_EQ(samples.RecordCount(), 9);
  EXPECT_EQ(name->AsString(), QStringLiteral("Water"));
  EXPECT_EQ(log.Take(), (QStringList{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeInsert",
                                     "OnNewRecord", "AfterInsert", "BeforeCancel", "AfterCancel"}));

  // Moving away from a modified record posts it.
  samples.Edit();
  name->SetAsString(QStringLiteral("Tap water"));
  samples.Next();
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Samples WHERE Sample = 'Tap water'"), 1);
  EXPECT_EQ(name->AsString(), QStringLiteral("Ethanol"));
  // Drops the events of the edit and the implicit post, so that the next comparison sees those of
  // the delete alone.
  log.Take();

  samples.Delete();
  EXPECT_EQ(samples.RecordCount(), 8);
  EXPECT_EQ(name->AsString(), QStringLiteral("O'Brien's dye"));  // the next record becomes current
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Samples WHERE Sample = 'Ethanol'"), 0);
  EXPECT_EQ(log.Take(), (QStringList{"BeforeDelete", "AfterDelete"}));

  // A BeforePost that aborts leaves the record in edit state and the table alone.
  samples.BeforePost = [](nv::TDataSet*) { nv::Abort(); };
  samples.Edit();
  name->SetAsString(QStringLiteral("Refused"));
  // The exception raised in the handler passes through Post to the caller, and because it comes
  // before the write, the record stays pending until Cancel drops it.
  EXPECT_THROW(samples.Post(), nv::EAbort);
  EXPECT_EQ(samples.State(), nv::TDataSetState::Edit);
  samples.Cancel();
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Samples WHERE Sample = 'Refused'"), 0);
}

TEST_P(DataSet, ErrorEventRetriesThenAborts) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable dataSets;
  dataSets.SetDatabase(&t.db);
  dataSets.SetTableName(QStringLiteral("DataSets"));
  dataSets.Open();
  // The handler below deletes the parameters of data set 1 by number, so the test stops here if
  // another record is current.
  ASSERT_EQ(dataSets.FieldByName(QStringLiteral("DataSetID"))->AsInteger(), 1);

  // Data set 1 has parameters: the first error removes them and retries.
  int calls = 0;
  // The handler decides through its action argument: Retry makes the data set run the failed
  // delete again, and this works since the handler has removed the detail rows that blocked it.
  dataSets.OnDeleteError = [&](nv::TDataSet*, const nv::EDatabaseError& e, nv::TDataAction& action) {
    ++calls;
    // The handler receives the base class; the engine's error code is only on the derived one, so
    // the cast also checks that the error came from the engine.
    const auto* engine = dynamic_cast<const nv::EDBEngineError*>(&e);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->ErrorCode(), nv::ecMasterHasDetails);
    t.db.Execute(QStringLiteral("DELETE FROM Parameters WHERE DataSetID = 1"));
    action = nv::TDataAction::Retry;
  };
  dataSets.Delete();
  // One call means that the second attempt succeeded without raising the event again.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM DataSets WHERE DataSetID = 1"), 0);

  // Data set 2: the handler aborts; nothing is deleted and EAbort reaches the caller.
  dataSets.OnDeleteError = [&](nv::TDataSet*, const nv::EDatabaseError&, nv::TDataAction& action) {
    ++calls;
    action = nv::TDataAction::Abort;
  };
  EXPECT_THROW(dataSets.Delete(), nv::EAbort);
  // The counter goes on from the first handler, so 2 means that this one also ran once and that
  // Abort did not lead to another attempt.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(dataSets.RecordCount(), 3);
  // Without a decision the engine error passes on.
  dataSets.OnDeleteError = nullptr;
  EXPECT_THROW(dataSets.Delete(), nv::EDBEngineError);

  // A post error: a required field left empty.
  dataSets.Append();
  dataSets.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("No time step"));
  int postCalls = 0;
  dataSets.OnPostError = [&](nv::TDataSet* ds, const nv::EDatabaseError&, nv::TDataAction& action) {
    // Only the first error is answered with a retry. A second would leave the action as it came
    // and not loop, and the count check below would show it.
    if (++postCalls == 1) {
      // The record is still pending when the event fires, so the missing field can be filled here.
      // 0.5 has an exact binary form, which lets the SQL below compare it with an equals sign.
      ds->FieldByName(QStringLiteral("TimeStep"))->SetAsFloat(0.5);
      action = nv::TDataAction::Retry;
    }
  };
  dataSets.Post();
  EXPECT_EQ(postCalls, 1);
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM DataSets WHERE Name = 'No time step' AND TimeStep = 0.5"), 1);
}

TEST_P(DataSet, LocateWithItsOptions) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("DataSets"));
  ds.Open();
  struct Case {
    const char* field;
    QVariant value;
    nv::TLocateOptions options;
    int found;  // DataSetID, 0 for none
  };
  // Besides the options, the cases cover conversion to the field's type: text to number, a decimal
  // comma, text to boolean, a partial search on a number, and a null value that finds the record
  // with no date.
  const Case cases[] = {
      {"Name", QStringLiteral("Gamma"), 0, 3},
      {"Name", QStringLiteral("gamma"), 0, 0},
      {"Name", QStringLiteral("gamma"), nv::loCaseInsensitive, 3},
      {"Name", QStringLiteral("Gam"), 0, 0},
      {"Name", QStringLiteral("Gam"), nv::loPartialKey, 3},
      {"Name", QStringLiteral("DEL"), nv::loPartialKey | nv::loCaseInsensitive, 4},
      {"DataSetID", QStringLiteral("2"), 0, 2},
      {"DataSetID", 4, nv::loPartialKey, 4},
      {"TimeStep", QStringLiteral("0,025"), 0, 3},
      {"IsPolarization", QStringLiteral("false"), 0, 2},
      {"ObservDate", QDate(2004, 3, 1), 0, 3},
      {"ObservDate", QVariant(), 0, 4},
  };
  for (const Case& c : cases) {
    // Each case starts on data set 1, and no case expects to find 1, so a search that stayed put
    // cannot pass for one that succeeded.
    ds.First();
    const bool found = ds.Locate(QString::fromUtf8(c.field), c.value, c.options);
    EXPECT_EQ(found, c.found != 0) << c.field << " " << c.value.toString().toStdString();
    // A failed search must leave the cursor where it was, hence the 1.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DataSetID"))->AsInteger(), found ? c.found : 1) << c.field;
  }
  // Several fields are separated by semicolons, with the values listed in the same order; both
  // must match the same record.
  EXPECT_TRUE(ds.Locate(QStringLiteral("Name;Dimension"), QVariantList{QStringLiteral("delta"), 2}));
  EXPECT_EQ(ds.RecNo(), 4);
  // A value that cannot be converted to the field's type is an error, not merely a search without
  // a result.
  EXPECT_THROW(ds.Locate(QStringLiteral("DataSetID"), QStringLiteral("abc")), nv::EDatabaseError);
  // Lookup reads from data set 2 without moving the cursor, which the record number 4 after it
  // confirms.
  EXPECT_EQ(ds.Lookup(QStringLiteral("DataSetID"), 2, QStringLiteral("Name")).toString(),
            QStringLiteral("beta"));
  EXPECT_EQ(ds.RecNo(), 4);
}

TEST_P(DataSet, BookmarksSurviveAResort) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("DataSets"));
  ds.Open();
  ds.Locate(QStringLiteral("Name"), QStringLiteral("Gamma"));
  const nv::TBookmark mark = ds.GetBookmark();
  ds.Locate(QStringLiteral("Name"), QStringLiteral("beta"));
  // The flags ask for descending order without regard to case. By character code the capitals
  // would sort apart, giving delta, beta, Gamma, Alpha; here Gamma comes first and beta is third.
  ds.SetSortOrder({QStringLiteral("Name")}, true, true);  // a resort stays on the record
  EXPECT_EQ(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("beta"));
  EXPECT_EQ(ds.RecNo(), 3);
  QStringList order;
  for (ds.First(); !ds.Eof(); ds.Next()) order << ds.FieldByName(QStringLiteral("Name"))->AsString();
  EXPECT_EQ(order, (QStringList{"Gamma", "delta", "beta", "Alpha"}));
  // The mark was taken when Gamma stood elsewhere in the order; it leads to the record, now in row
  // 1, and not to the old position.
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Gamma"));
  EXPECT_EQ(ds.RecNo(), 1);

  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(mark));
  // A mark whose record is gone raises an error, so callers that may hold an old one can ask
  // BookmarkValid first.
  EXPECT_THROW(ds.GotoBookmark(mark), nv::EDBEngineError);
}

TEST_P(DataSet, DetailFollowsItsMaster) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable master;
  master.SetDatabase(&t.db);
  master.SetTableName(QStringLiteral("DataSets"));
  nv::TTable detail;
  detail.SetDatabase(&t.db);
  detail.SetTableName(QStringLiteral("Parameters"));
  // Links the detail's DataSetID to the master's before either is open; from then on each move of
  // the master selects the detail rows anew.
  detail.SetMasterSource(&master, QStringLiteral("DataSetID"), QStringLiteral("DataSetID"));
  master.Open();
  detail.Open();
  // Data set 1 has two parameters, data set 2 has one and data set 3 none, so each step of the
  // master gives a different count.
  EXPECT_EQ(detail.RecordCount(), 2);
  master.Next();
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName(QStringLiteral("Value"))->AsString(), QStringLiteral("25"));
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());

  // A new detail record takes the master's key.
  detail.Append();
  detail.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Conc"));
  detail.Post();
  // The test sets only the name, so the 3 in this row can come only from the link to the master.
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Parameters WHERE DataSetID = 3 AND Name = 'Conc'"), 1);

  // While the master's controls are disabled the detail waits.
  master.DisableControls();
  master.First();
  // The master already stands on data set 1, but the detail still shows the one row just added for
  // data set 3.
  EXPECT_EQ(detail.RecordCount(), 1);
  master.EnableControls();
  EXPECT_EQ(detail.RecordCount(), 2);

  // A filtered master: the detail follows the filtered rows.
  master.SetFilter(QStringLiteral("Name = 'delta'"));
  // Switching the filter on leaves delta as the master's current record, and the detail must
  // follow although nobody called a move.
  master.SetFiltered(true);
  EXPECT_EQ(detail.FieldByName(QStringLiteral("Value"))->AsString(), QStringLiteral("30"));
  master.Close();
  EXPECT_TRUE(detail.IsEmpty());
}

TEST_P(DataSet, LookupCalculatedAndMemoFields) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("DataSets"));
  // For each record, its GuestID is sought in the GuestID column of Guests and the Guest found
  // there is shown. The extra fields are added before the table is opened.
  ds.AddLookupField(QStringLiteral("LookupGuest"), QStringLiteral("GuestID"), QStringLiteral("Guests"),
                    QStringLiteral("GuestID"), QStringLiteral("Guest"));
  ds.AddCalculatedField(QStringLiteral("Label"), nv::TFieldType::String, 50);
  // The label is built from a lookup field, so lookup values must be in place before this handler
  // runs.
  ds.OnCalcFields = [](nv::TDataSet* d) {
    d->FieldByName(QStringLiteral("Label"))
        ->SetAsString(d->FieldByName(QStringLiteral("Name"))->AsString() + QStringLiteral("/") +
                      d->FieldByName(QStringLiteral("LookupGuest"))->AsString());
  };
  ds.Open();
  EXPECT_EQ(ds.FieldByName(QStringLiteral("LookupGuest"))->AsString(), QStringLiteral("Smith"));
  EXPECT_EQ(ds.FieldByName(QStringLiteral("Label"))->AsString(), QStringLiteral("Alpha/Smith"));
  // Rows count from 0 here, so this reads the second record while the first stays current; its
  // calculated value must use that row's own name and guest.
  EXPECT_EQ(ds.ValueAt(1, ds.FieldByName(QStringLiteral("Label"))->Index()).toString(),
            QStringLiteral("beta/O'Brien"));
  EXPECT_EQ(ds.FieldByName(QStringLiteral("Description"))->AsString(), QStringLiteral("first"));
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("LookupGuest"))->ReadOnly());

  // Filters and locates reach lookup fields.
  ds.SetFilter(QStringLiteral("LookupGuest = 'O''Brien'"));
  // The doubled quote in the filter text stands for a single one, so it matches the guest O'Brien,
  // whom one data set has.
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.SetFiltered(false);
  EXPECT_TRUE(ds.Locate(QStringLiteral("LookupGuest"), QStringLiteral("jones"), nv::loCaseInsensitive));
  EXPECT_EQ(ds.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Gamma"));
  EXPECT_TRUE(ds.FieldByName(QStringLiteral("Description"))->IsNull());

  // Edits of a memo field reach the table.
  ds.Edit();
  // The trailing space is deliberate test data: it must survive the way through the field into the
  // table.
  ds.FieldByName(QStringLiteral("Description"))->SetAsString(QStringLiteral("1 2 3 "));
  ds.Post();
  EXPECT_EQ(
      t.db.ExecuteScalar(QStringLiteral("SELECT Description FROM DataSets WHERE DataSetID = 3")).toString(),
      QStringLiteral("1 2 3 "));
}

TEST_P(DataSet, QueriesWithParametersFiltersAndAnUpdateTable) {
  nvtest::TestDatabase t(GetParam());
  nv::TQuery q;
  q.SetDatabase(&t.db);
  q.SetSQL(QStringLiteral(
      "SELECT ParameterID, Name, Parameters.\"Value\", DataSetID FROM Parameters WHERE DataSetID = :Par "
      "ORDER BY Name DESC"));
  q.SetParamValue(QStringLiteral("Par"), 1);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
  // Descending order puts pH before Temp only if letters compare by character code, where
  // lowercase p follows capital T; both engines must agree on this.
  EXPECT_EQ(q.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("pH"));
  // A query without an update table is read-only, and Edit refuses with an exception.
  EXPECT_FALSE(q.CanModify());
  EXPECT_THROW(q.Edit(), nv::EDatabaseError);

  // The filter keeps the statement's own order.
  q.SetFilter(QStringLiteral("Name <> 'x'"));
  q.SetFiltered(true);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("pH"));
  EXPECT_TRUE(q.FindLast());
  EXPECT_EQ(q.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Temp"));
  q.SetFiltered(false);
  q.SetFilter(QStringLiteral("Name = 'Temp'"));
  q.First();
  EXPECT_TRUE(q.FindFirst());  // the filter text finds, switched off or not
  // Temp is the second row of the full result, so the search ran over the unfiltered rows.
  EXPECT_EQ(q.RecNo(), 2);

  q.Close();
  // The update table is set while the query is closed, and the reopened query can then be
  // modified.
  q.SetUpdateTable(QStringLiteral("Parameters"));
  q.Open();
  ASSERT_TRUE(q.CanModify());
  q.Append();
  q.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Conc"));
  q.FieldByName(QStringLiteral("Value"))->SetAsString(QStringLiteral("5"));
  q.FieldByName(QStringLiteral("DataSetID"))->SetAsInteger(1);
  q.Post();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Conc"));
  q.Edit();
  q.FieldByName(QStringLiteral("Value"))->SetAsString(QStringLiteral("6"));
  q.Post();
  // One row with the new value shows that the second post updated the record inserted before and
  // did not add another.
  EXPECT_EQ(Count(t.db, "SELECT count(*) FROM Parameters WHERE Name = 'Conc' AND Value = '6'"), 1);

  nv::TQuery plain;
  plain.SetDatabase(&t.db);
  // The statement ends in a semicolon and a space, and must still open with a filter switched on.
  plain.SetSQL(QStringLiteral("SELECT * FROM Samples ORDER BY Sample; "));
  // The star acts as a wildcard at the end of the text, so the comparison finds a_b.
  plain.SetFilter(QStringLiteral("Sample = 'a*'"));
  plain.SetFiltered(true);
  plain.Open();
  EXPECT_EQ(plain.RecordCount(), 1);
  EXPECT_EQ(plain.FieldByName(QStringLiteral("Sample"))->AsString(), QStringLiteral("a_b"));

  nv::TQuery del;
  del.SetDatabase(&t.db);
  del.SetSQL(QStringLiteral("DELETE FROM Parameters WHERE Name = :Name"));
  // The name is given with its colon here and without it for the first query; both forms reach the
  // parameter.
  del.SetParamValue(QStringLiteral(":Name"), QStringLiteral("Temp"));
  // ExecSQL returns the number of rows the statement affected.
  EXPECT_EQ(del.ExecSQL(), 3);
}

// The test's rows of Posts without the hidden ones: the table ordered by name
// without regard to case, or a query with an update table by name descending.
std::unique_ptr<nv::TDataSet> PostsView(nv::TDatabase& db, bool query) {
  std::unique_ptr<nv::TDataSet> ds;
  if (query) {
    auto q = std::make_unique<nv::TQuery>();
    q->SetSQL(QStringLiteral("SELECT PostID, Name, Kind, Stamp FROM Posts ORDER BY Name DESC"));
    q->SetUpdateTable(QStringLiteral("Posts"));
    ds = std::move(q);
  } else {
    auto table = std::make_unique<nv::TTable>();
    table->SetTableName(QStringLiteral("Posts"));
    // Ascending and without regard to case, so b, D, f is the order; by character code D would
    // come first.
    table->SetSortOrder({QStringLiteral("Name")}, false, true);
    ds = std::move(table);
  }
  // The common settings are applied through the base class, and the data set is returned still
  // closed; the caller opens it.
  ds->SetDatabase(&db);
  ds->SetFilter(QStringLiteral("Kind <> 'hidden'"));
  ds->SetFiltered(true);
  return ds;
}

// A post reads back the row it wrote: the table's default, the generated key
// and a trigger's value show, the row stays current and goes where the order
// puts it, and the rows are those a data set that reads them all afresh shows.
// A row the post takes out of the filter leaves, and the row in its place
// becomes current.
TEST_P(DataSet, APostShowsThePostedRowAsStoredInItsPlace) {
  nvtest::TestDatabase t(GetParam());
  t.db.Execute(
      QStringLiteral("CREATE TABLE Posts (PostID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(20), "
                     "Kind VARCHAR(10) DEFAULT 'plain', Stamp VARCHAR(20))"));
  // The server's trigger changes the row before it is written. SQLite cannot assign to NEW, so its
  // triggers update the stored row afterwards; either way the stamp is known only by reading the
  // row back.
  if (GetParam() == nvtest::Engine::Server) {
    // The server's trigger language is its own; the statements go to it as written.
    QSqlQuery q(t.db.Connection());
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE FUNCTION posts_stamp() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN NEW.\"Stamp\" := 'T:' || NEW.\"Name\"; RETURN NEW; END $$")))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE TRIGGER posts_stamp BEFORE INSERT OR UPDATE ON \"Posts\" "
                              "FOR EACH ROW EXECUTE FUNCTION posts_stamp()")))
        << q.lastError().text().toStdString();
  } else {
    t.db.Execute(
        QStringLiteral("CREATE TRIGGER PostsStamp AFTER INSERT ON Posts BEGIN UPDATE Posts SET "
                       "Stamp = 'T:' || Name WHERE PostID = NEW.PostID; END"));
    // Fires only when an update sets Name. The updates inside both triggers set Stamp alone, so
    // they do not set this one off again.
    t.db.Execute(
        QStringLiteral("CREATE TRIGGER PostsRestamp AFTER UPDATE OF Name ON Posts BEGIN UPDATE Posts "
                       "SET Stamp = 'T:' || Name WHERE PostID = NEW.PostID; END"));
  }
  for (bool asQuery : {false, true}) {
    SCOPED_TRACE(asQuery ? "query" : "table");
    // Clears the rows of the first pass, so that the query starts from the same four as the table
    // did.
    t.db.Execute(QStringLiteral("DELETE FROM Posts"));
    t.db.Execute(
        QStringLiteral("INSERT INTO Posts (Name, Kind) VALUES ('b', 'x'), ('D', 'x'), ('f', 'x'), "
                       "('h', 'hidden')"));
    const std::unique_ptr<nv::TDataSet> ds = PostsView(t.db, asQuery);
    ds->Open();
    nv::TField* name = ds->FieldByName(QStringLiteral("Name"));
    nv::TField* kind = ds->FieldByName(QStringLiteral("Kind"));
    // Opens a second view of the same kind and compares it cell by cell with the one under test.
    // The count is asserted first because the loops use the same row numbers in both.
    const auto expectFreshRows = [&](const char* current) {
      const std::unique_ptr<nv::TDataSet> fresh = PostsView(t.db, asQuery);
      fresh->Open();
      ASSERT_EQ(fresh->RecordCount(), ds->RecordCount());
      for (int row = 0; row < ds->RecordCount(); ++row)
        for (int f = 0; f < ds->FieldCount(); ++f)
          EXPECT_EQ(ds->ValueAt(row, f), fresh->ValueAt(row, f)) << "row " << row << ", field " << f;
      EXPECT_EQ(name->AsString(), QLatin1String(current));
    };

    // A new row between others.
    ds->Append();
    name->SetAsString(QStringLiteral("c"));
    ds->Post();
    expectFreshRows("c");
    EXPECT_EQ(kind->AsString(), QStringLiteral("plain"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Stamp"))->AsString(), QStringLiteral("T:c"));
    // Compared with the highest stored key and not a fixed number, as generated keys go on rising
    // over the two passes.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("PostID"))->AsInteger(),
              t.db.ExecuteScalar(QStringLiteral("SELECT max(PostID) FROM Posts")).toInt());
    if (!asQuery) {
      // The table now holds b, c, D, f, so c is second. The query's order is descending, and its
      // position is covered by the comparison with fresh rows.
      EXPECT_EQ(ds->RecNo(), 2);
    }

    // Renamed past its neighbours; then changed where the order does not look.
    ds->Edit();
    name->SetAsString(QStringLiteral("g"));
    ds->Post();
    expectFreshRows("g");
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Stamp"))->AsString(), QStringLiteral("T:g"));
    if (!asQuery) {
      // After the rename the order is b, D, f, g: the record moves from row 2 to row 4 and stays
      // current.
      EXPECT_EQ(ds->RecNo(), 4);
    }
    ds->Edit();
    kind->SetAsString(QStringLiteral("y"));
    ds->Post();
    expectFreshRows("g");

    // Inserted before the current row, it goes where its name belongs.
    ds->Insert();
    name->SetAsString(QStringLiteral("a"));
    ds->Post();
    expectFreshRows("a");

    // Out of the filter.
    ASSERT_TRUE(ds->Locate(QStringLiteral("Name"), QStringLiteral("D")));
    const int place = ds->RecNo();
    ds->Edit();
    kind->SetAsString(QStringLiteral("hidden"));
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 4);
    // In the table D is row 3 of a, b, D, f, g, and f takes its place. If D is the last of the
    // five rows, no row follows, so the new last one, row 4, becomes current.
    EXPECT_EQ(ds->RecNo(), std::min(place, 4));
    // The current name is passed back in, so this call checks the rows only; the next line checks
    // that the cursor has left D.
    expectFreshRows(qPrintable(name->AsString()));
    EXPECT_NE(name->AsString(), QStringLiteral("D"));
  }
}

TEST_P(DataSet, SignalsTellViewsOnceControlsAreEnabled) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable ds;
  ds.SetDatabase(&t.db);
  ds.SetTableName(QStringLiteral("Samples"));
  ds.Open();
  // The spies are created after Open, so its signals do not enter the counts.
  QSignalSpy moved(&ds, &nv::TDataSet::CurrentRowChanged);
  QSignalSpy reset(&ds, &nv::TDataSet::RowsReset);
  ds.Next();
  EXPECT_EQ(moved.count(), 1);
  ds.DisableControls();
  // The calls nest: two disables need two enables before any signal goes out.
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.EnableControls();
  EXPECT_EQ(moved.count(), 1);
  ds.EnableControls();
  // The outermost enable sums up both moves in one reset and one move signal, bringing the moves
  // to 2.
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(moved.count(), 2);
  // The cursor itself moved while the controls were disabled: three steps from row 1 lead to row
  // 4.
  EXPECT_EQ(ds.RecNo(), 4);
}

TEST_P(DataSet, OutlivesItsDatabase) {
  nvtest::TestDatabase t(GetParam());
  nv::TTable samples;
  {
    // Children of one form are destroyed in the order they were made, so the
    // database commonly goes before its tables.
    nv::TDatabase db;
    // Opens a database of its own on the fixture's directory, so that it can be destroyed while
    // the fixture and the table live on.
    db.SetDirectory(t.db.Directory());
    samples.SetDatabase(&db);
    samples.SetTableName(QStringLiteral("Samples"));
    samples.Open();
  }
  EXPECT_FALSE(samples.Active());
  // The destroyed database must have closed the table and cleared its pointer, since the table is
  // itself destroyed later and must not reach back to it.
  EXPECT_EQ(samples.Database(), nullptr);
}
