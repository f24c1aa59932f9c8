/*
 * Drives the data module through its public calls and checks what it stores, shows and announces.
 * A test usually moves to a data set with GoTo, since edits and deletes act on the current row,
 * then compares stored rows, read by SQL through Scalar and Count, with the state of the module's
 * data sets. The fixture shares three things with the tests: host.boxes records message boxes,
 * host.answers holds the replies to coming questions, and changes counts change messages. Boxes
 * pile up until cleared, so tests that count them in several steps clear them in between. Most
 * cases run once per engine.
 */
#include "halyard/dbmodule.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <functional>

#include "dbcomponents/datasource.h"
#include "halyard/tests/support/measurementsfixture.h"
#include "platform/registry.h"

namespace {

using nv::EAbort;
using nv::TDataSetState;
using nvtest::MeasurementsFixture;

using DataModule = MeasurementsFixture;
// The module's cases on SQLite and on the test server.
using DataModuleOnBoth = nvtest::MeasurementsOnBoth;
// A TEST_P body runs only through an instantiation; this one gives each DataModuleOnBoth test a
// run for every engine that BothEngines() lists.
INSTANTIATE_TEST_SUITE_P(Engines, DataModuleOnBoth, nvtest::BothEngines(), nvtest::EngineName);

// ---------------------------------------------------------------- checks before a post

struct PostCase {
  const char* what;
  int dataSet;
  const char* change;  // an UPDATE of the stored rows before the edit, or ""
  // Runs between Edit and Post, so it only sets fields and leaves the data set in its edit state.
  std::function<void(nv::TDataSet*)> edit;
  // A leading newline marks a tail that is joined to the common heading before the comparison;
  // other texts are compared as they stand.
  const char* box;  // the text of the refusal, "" when the post goes through
  // Compared only when a refusal is expected, so it stays "" for a post that goes through.
  const char* caption;
};

// The data set must already be in an edit or insert state. An empty QVariant, written {} by a
// caller, clears the field to null.
void SetField(nv::TDataSet* d, const char* name, const QVariant& value) {
  d->FieldByName(QLatin1String(name))->SetValue(value);
}

// A new data set starts at the table's defaults; stored numbers show at their
// column's digits, not with the binary round-off of a single-precision value.
TEST_P(DataModuleOnBoth, NewRowsStartAtTheDefaultsAndNumbersShowAtTheirDigits) {
  for (nv::TDataSet* d :
       {static_cast<nv::TDataSet*>(M().DataSets), static_cast<nv::TDataSet*>(M().SortQuery)}) {
    // Only the query needs this step; it must be showing rows before one can be appended to it.
    if (d == M().SortQuery) M().ShowDataSetsQuery(0);
    d->Append();
    EXPECT_EQ(d->FieldByName("Dimension")->AsInteger(), 3);
    for (const char* f : {"ParDarkNoise", "PerpDarkNoise", "ParTUBackground", "PerpTUBackground"}) {
      // Null is tested apart from the value, because reading 0.0 alone would not prove that a
      // default was set.
      EXPECT_FALSE(d->FieldByName(f)->IsNull()) << f;
      EXPECT_EQ(d->FieldByName(f)->AsFloat(), 0.0) << f;
    }
    EXPECT_TRUE(d->FieldByName("GFactorSam")->IsNull());
    EXPECT_FALSE(d->Modified());  // defaults alone are no edit
    d->Cancel();
  }
  M().SetShownDataSet(M().DataSets);
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  nv::TDataSet* d = M().DataSets;
  d->Edit();
  // The float 0.02f widened to double is about 0.01999999955, so the display text equals 0.02 only
  // if it is rounded to the column's digits. Likewise 1.0 / 3 has to show as 0.3333. Expected
  // texts go through QLocale to get the same decimal separator as the field.
  d->FieldByName("TimeStep")->SetAsFloat(static_cast<double>(0.02f));
  d->FieldByName("GFactorSam")->SetAsFloat(1.0 / 3);
  EXPECT_EQ(d->FieldByName("TimeStep")->DisplayText(), QLocale().toString(0.02));
  EXPECT_EQ(d->FieldByName("GFactorSam")->DisplayText(), QLocale().toString(0.3333));
  // A Dimension the table would refuse is refused in words the user reads.
  d->FieldByName("Dimension")->SetAsInteger(1024);
  // The refusal shows its box first and then throws EAbort. The row stays in edit, which is why
  // Cancel follows before anything else is refreshed.
  EXPECT_THROW(d->Post(), EAbort);
  ASSERT_NE(LastBox(), nullptr);
  EXPECT_EQ(LastBox()->text, "Field 'Dimension' must be 2 or 3.");
  d->Cancel();
  M().Observations->Refresh();
  EXPECT_EQ(M().Observations->FieldByName("StartTime")->Precision(), 4);
}

// The cases share one database and run in order. A refused case is cancelled and leaves no trace,
// but a post that succeeds or a change made by SQL stays for the cases after it, so their order
// matters.
TEST_P(DataModuleOnBoth, ChecksBeforePost) {
  const char* const invalid =
      "The set of files is invalid.\nThe types of Observations do not correspond to the Data Set type.";
  const std::string polarizationLine = std::string(invalid) + "\nPolarization does not correspond.";
  const PostCase cases[] = {
      {"equal channels pass", nvtest::kEmpty4, "",
       [](nv::TDataSet* d) {
         // This post succeeds, so kEmpty4 keeps 10 and 10 for later cases. "negative end" then
         // sets only EndChannel to -3, which is also below the stored start of 10; its expected
         // text shows that the sign is judged before the order of the two channels.
         SetField(d, "StartChannel", 10);
         SetField(d, "EndChannel", 10);
       },
       "", ""},
      {"end before start", nvtest::kEmpty4, "",
       [](nv::TDataSet* d) {
         SetField(d, "StartChannel", 10);
         SetField(d, "EndChannel", 9);
       },
       "'EndChannel' must be more then 'StartChannel'", "Database Error"},
      {"negative start", nvtest::kSample1, "", [](nv::TDataSet* d) { SetField(d, "StartChannel", -1); },
       "'StartChannel' must be positive value", "Database Error"},
      {"negative end", nvtest::kEmpty4, "", [](nv::TDataSet* d) { SetField(d, "EndChannel", -3); },
       "'EndChannel' must be positive value", "Database Error"},
      {"reference without lifetime", nvtest::kRef2, "",
       [](nv::TDataSet* d) { SetField(d, "RefLifeTime", {}); }, "Field 'RefLifeTime' is required",
       "Database Error"},
      {"file without type", nvtest::kSample1, "UPDATE Observations SET Type = NULL WHERE ObservationID = 2",
       [](nv::TDataSet* d) { SetField(d, "Name", "x"); },
       "The type and/or Polarization fields of the Observation files are empty. Please enter the "
       "information.",
       "Data Set Error"},
      {"polarized with unpolarized files", nvtest::kPlain3, "",
       [](nv::TDataSet* d) { SetField(d, "IsPolarization", 1); }, "\nPolarization does not correspond.",
       "Data Set Error"},
      {"reference flag alone", nvtest::kRef2, "", [](nv::TDataSet* d) { SetField(d, "IsReference", 0); },
       "\nReference Type does not correspond.", "Data Set Error"},
      {"convolution flag alone", nvtest::kPlain3, "",
       [](nv::TDataSet* d) { SetField(d, "IsConvolution", 1); },
       "\nReference or Scatter Type does not correspond.", "Data Set Error"},
      {"both response flags", nvtest::kRef2, "",
       [](nv::TDataSet* d) {
         // Clearing both flags brings the Scatter line, while clearing IsReference alone brings
         // the Reference line. The check therefore looks at the two flags together and does not
         // report them one by one.
         SetField(d, "IsConvolution", 0);
         SetField(d, "IsReference", 0);
       },
       "\nScatter Type does not correspond.", "Data Set Error"},
      {"background", nvtest::kPlain3, "", [](nv::TDataSet* d) { SetField(d, "IsBackground", 0); },
       "\nBackground Type does not correspond.", "Data Set Error"},
      {"every line in order", nvtest::kPlain3, "",
       [](nv::TDataSet* d) {
         // Three mismatches at once must give one box with three lines, in the fixed order
         // polarization, response type, background, whatever the order in which fields were set.
         SetField(d, "IsPolarization", 1);
         SetField(d, "IsConvolution", 1);
         SetField(d, "IsBackground", 0);
       },
       "\nPolarization does not correspond.\nReference or Scatter Type does not correspond.\nBackground Type "
       "does "
       "not correspond.",
       "Data Set Error"},
  };
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The UPDATE goes past the module, so Reread is needed before the module can see it. It is not
    // undone: file 2 stays without a type, and a later case on kSample1 would meet that too.
    if (*c.change) {
      Exec(QLatin1String(c.change));
      Reread();
    }
    ASSERT_TRUE(GoTo(c.dataSet));
    // Cleared for each case, so that the count of exactly one box below belongs to this post
    // alone.
    host.boxes.clear();
    nv::TDataSet* d = M().DataSets;
    d->Edit();
    c.edit(d);
    if (!*c.box) {
      EXPECT_NO_THROW(d->Post());
      EXPECT_EQ(d->State(), TDataSetState::Browse);
      EXPECT_TRUE(host.boxes.empty());
      // A successful post has already ended the edit, so there is nothing to cancel.
      continue;
    }
    EXPECT_THROW(d->Post(), EAbort);
    // A refused post must keep the user's entries open for correction; falling back to Browse
    // would lose them.
    EXPECT_EQ(d->State(), TDataSetState::Edit);
    ASSERT_EQ(host.boxes.size(), 1u);
    // For example "\nPolarization does not correspond." becomes the two heading lines followed by
    // that line, while "Field 'RefLifeTime' is required" is used unchanged.
    const std::string expected = c.box[0] == '\n' ? std::string(invalid) + c.box : std::string(c.box);
    EXPECT_EQ(host.boxes[0].text, expected);
    EXPECT_EQ(host.boxes[0].caption, c.caption);
    d->Cancel();
  }
}

TEST_P(DataModuleOnBoth, NewDataSetWithoutFilesPostsUncheckedAndADeleteSkipsTheNextFileCheckOnce) {
  nv::TDataSet* d = M().DataSets;
  d->Append();
  SetField(d, "Name", "New");
  SetField(d, "TimeStep", 0.1);
  SetField(d, "Dimension", 2);
  // A negative channel is refused when a stored row is edited, even for kEmpty4, which has no
  // files. The same kind of value passes here because the row is new.
  SetField(d, "StartChannel", -5);
  EXPECT_NO_THROW(d->Post());
  EXPECT_TRUE(host.boxes.empty());

  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  // With false the module may ask about linked files, but kEmpty4 has none, so no answer is
  // queued. The delete leaves SkipNextFileCheck set for the next post.
  ASSERT_TRUE(M().DeleteDataSet(false));
  EXPECT_TRUE(M().SkipNextFileCheck);
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  d->Edit();
  SetField(d, "IsPolarization", 1);
  // This post stores a polarization flag that does not match the files of kPlain3, and uses up the
  // skip.
  EXPECT_NO_THROW(d->Post());  // skipped once
  EXPECT_FALSE(M().SkipNextFileCheck);
  d->Edit();
  // Only the name changes now, yet the post is refused: the check reads the whole row and finds
  // the mismatch stored by the skipped post.
  SetField(d, "Name", "Plain3b");
  EXPECT_THROW(d->Post(), EAbort);
  d->Cancel();
}

TEST_P(DataModuleOnBoth, ReservedParameterNameIsRefusedAndStaysInEdit) {
  nv::TDataSet* p = M().PNames;
  p->Append();
  SetField(p, "Name", "Duration");
  EXPECT_THROW(p->Post(), EAbort);
  // The refused row was new, so it stays in Insert and not in Edit. The trailing space in the
  // expected text below is part of the message.
  EXPECT_EQ(p->State(), TDataSetState::Insert);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "This is a reserved word ");
  p->Cancel();
}

// ---------------------------------------------------------------- deleting data sets

TEST_P(DataModuleOnBoth, DeleteWithoutLinksAsksNothing) {
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  // A delete from a view removes the data set whole and stops the view's own delete.
  EXPECT_THROW(M().DataSets->Delete(), EAbort);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DataSets WHERE DataSetID = 4").toInt(), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Parameters WHERE DataSetID = 4").toInt(), 0);
  EXPECT_EQ(M().DataSets->RecordCount(), 3);
  // The parameters and the data set go in one delete, which must announce itself once and not per
  // table.
  EXPECT_EQ(changes, 1);
}

struct DeleteCase {
  // Becomes part of the test's name, so it may hold only letters and digits, as GoogleTest
  // demands.
  const char* what;
  int dataSet;
  int answer;  // 0: not asked
  bool deleted;
  QList<int> filesLeft;  // of the data set's files, those still stored
  int warnings;          // "Delete Error" boxes
};

// Pairs every delete case with every engine. The fixture base needs the engine when it is
// constructed, so it is taken from the second half of the tuple there, and the body reads only the
// first half.
class DeleteAnswers : public nvtest::MeasurementsFixtureOn,
                      public ::testing::WithParamInterface<std::tuple<DeleteCase, nvtest::Engine>> {
 protected:
  DeleteAnswers() : MeasurementsFixtureOn(std::get<1>(GetParam())) {}
};

TEST_P(DeleteAnswers, RemoveWhatTheAnswerSays) {
  const DeleteCase& c = std::get<0>(GetParam());
  ASSERT_TRUE(GoTo(c.dataSet));
  // Adds the rows of both parameter tables into one number; the id is bound twice, once for each
  // placeholder.
  const QString paramsSql =
      "SELECT (SELECT COUNT(*) FROM Parameters WHERE DataSetID = ?) + (SELECT COUNT(*) "
      "FROM ExtParameters WHERE DataSetID = ?)";
  const int params = Scalar(paramsSql, {c.dataSet, c.dataSet}).toInt();
  const int links = Scalar("SELECT COUNT(*) FROM Relation WHERE DataSetID = ?", {c.dataSet}).toInt();
  // Without rows to start with, finding zero after the delete would prove nothing.
  ASSERT_GT(params, 0);
  // A reply is queued only where a question is expected. The "NotAsked" case passes true to
  // DeleteDataSet below, which suppresses the question.
  if (c.answer) host.answers = {c.answer};
  EXPECT_EQ(M().DeleteDataSet(c.answer == 0), c.deleted);
  if (c.answer) {
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes[0].caption, "Confirmation");
    EXPECT_EQ(host.boxes[0].buttons, nv::bbYes | nv::bbNo | nv::bbCancel);
  }
  int warnings = 0;
  // Each comparison adds 0 or 1, so this counts the warnings without depending on where they stand
  // among the boxes.
  for (const auto& box : host.boxes) warnings += box.caption == "Delete Error";
  EXPECT_EQ(warnings, c.warnings);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DataSets WHERE DataSetID = ?", {c.dataSet}).toInt(),
            c.deleted ? 0 : 1);
  EXPECT_EQ(Scalar(paramsSql, {c.dataSet, c.dataSet}).toInt(), c.deleted ? 0 : params);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Relation WHERE DataSetID = ?", {c.dataSet}).toInt(),
            c.deleted ? 0 : links);
  QList<int> stored;
  // The fixture numbers the files in a row: kSample1 has 1 to 4 and kRef2 has 5 to 7. File 7 is
  // also linked to kPlain3, so deleting kRef2 with its files removes 5 and 6 and leaves 7, with
  // one warning if the user was asked.
  const int first = c.dataSet == nvtest::kSample1 ? 1 : 5;
  const int last = c.dataSet == nvtest::kSample1 ? 4 : 7;
  for (int id = first; id <= last; ++id)
    if (Scalar("SELECT COUNT(*) FROM Observations WHERE ObservationID = ?", {id}).toInt()) stored << id;
  EXPECT_EQ(stored, c.filesLeft);
  EXPECT_EQ(changes, c.deleted ? 1 : 0);
  // The list of all files must have been read again after the delete, or it would still count the
  // removed ones.
  EXPECT_EQ(M().ObservationsTable->RecordCount(), Count("Observations"));
  // The shared file is still shown with the other data set.
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  EXPECT_EQ(ShownFiles(), (QList<int>{nvtest::kSharedBackground, nvtest::kPlainSample}));
}

INSTANTIATE_TEST_SUITE_P(
    DataModule, DeleteAnswers,
    ::testing::Combine(
        ::testing::Values(
            DeleteCase{"YesWithASharedFile", nvtest::kRef2, nv::mrYes, true, {nvtest::kSharedBackground}, 1},
            DeleteCase{"No", nvtest::kSample1, nv::mrNo, true, {1, 2, 3, 4}, 0},
            DeleteCase{"Cancel", nvtest::kSample1, nv::mrCancel, false, {1, 2, 3, 4}, 0},
            DeleteCase{"NotAsked", nvtest::kRef2, 0, true, {nvtest::kSharedBackground}, 0}),
        nvtest::BothEngines()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) +
             (std::get<1>(info.param) == nvtest::Engine::Sqlite ? "_Sqlite" : "_Server");
    });

// The trigger makes the delete of file 6, one of kRef2's files, insert a second 1 into a primary
// key column, which fails. That one failure has to undo the removal of links, parameters and the
// data set as well. The trigger is in SQLite's syntax, and the test runs outside the two-engine
// suite.
TEST_F(DataModule, FailedFileDeleteRollsTheWholeDeleteBack) {
  Exec("CREATE TABLE Blocker (x PRIMARY KEY)");
  Exec("INSERT INTO Blocker VALUES (1)");
  Exec(
      "CREATE TRIGGER BlockDelete BEFORE DELETE ON Observations WHEN OLD.ObservationID = 6 BEGIN INSERT INTO "
      "Blocker VALUES (1); END");
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  EXPECT_FALSE(M().DeleteDataSet(true));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Error");
  EXPECT_NE(host.boxes[0].text.find(" Try to pack (Tolls/Pack menu item) corrupted table"),
            std::string::npos);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DataSets WHERE DataSetID = 2").toInt(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Relation WHERE DataSetID = 2").toInt(), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = 2").toInt(), 1);
  EXPECT_EQ(Count("Observations"), 8);
  // Nothing was stored in the end, so no other listener may be told of a change, and the view must
  // show all four data sets again.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
}

// ---------------------------------------------------------------- links and files

TEST_P(DataModuleOnBoth, LinksAndFileDeletes) {
  ASSERT_TRUE(GoTo(nvtest::kPlain3));
  EXPECT_EQ(ShownFiles(), (QList<int>{7, 8}));
  // This file is already linked to kPlain3, so the call only shows a box; it neither throws nor
  // adds a second link.
  M().LinkObservation(nvtest::kSharedBackground);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Insert Error");
  EXPECT_EQ(host.boxes[0].text, "This Observation File is olready related to the Data Set.");
  M().LinkObservation(nvtest::kSamplePar);
  EXPECT_EQ(ShownFiles(), (QList<int>{1, 7, 8}));

  nv::TDataSet* o = M().Observations;
  // Queues one reply and deletes one file from the shown list. EAbort is swallowed because the
  // module may stop the view's own delete even after doing the work itself; the callers judge the
  // outcome by the rows that are left.
  const auto deleteFile = [&](int id, int answer) {
    EXPECT_TRUE(o->Locate(QStringLiteral("ObservationID"), id));
    host.answers = {answer};
    host.boxes.clear();
    try {
      o->Delete();
    } catch (const EAbort&) {
    }
  };
  deleteFile(nvtest::kSamplePar, nv::mrCancel);
  EXPECT_EQ(ShownFiles(), (QList<int>{1, 7, 8}));
  deleteFile(nvtest::kSamplePar, nv::mrNo);  // only the link goes
  EXPECT_EQ(ShownFiles(), (QList<int>{7, 8}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Observations WHERE ObservationID = 1").toInt(), 1);
  deleteFile(nvtest::kSharedBackground, nv::mrYes);  // still linked by Ref2: only the link goes
  // The first box is the question and the second the warning that the file is still in use
  // elsewhere.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].caption, "Delete Error");
  EXPECT_EQ(ShownFiles(), (QList<int>{8}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Observations WHERE ObservationID = 7").toInt(), 1);
  // No other data set links this file, so Yes removes the link and the stored file, taking the
  // total from 8 to 7.
  deleteFile(nvtest::kPlainSample, nv::mrYes);
  EXPECT_EQ(ShownFiles(), QList<int>{});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Observations WHERE ObservationID = 8").toInt(), 0);
  EXPECT_EQ(M().ObservationsTable->RecordCount(), 7);

  // From the list of all files a linked file is refused.
  host.boxes.clear();
  // This file still belongs to kSample1. The full list offers no choice between link and file, so
  // the delete is refused with a single box and no question.
  ASSERT_TRUE(M().ObservationsTable->Locate(QStringLiteral("ObservationID"), nvtest::kSamplePerp));
  EXPECT_THROW(M().ObservationsTable->Delete(), EAbort);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Delete Error");
}

TEST_P(DataModuleOnBoth, FilesFollowTheShownDataSet) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  EXPECT_EQ(ShownFiles(), (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(M().Observations->Filter(),
            "ObservationID=1 Or ObservationID=2 Or ObservationID=3 Or ObservationID=4");
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  // An empty filter would let every file through, so a data set without files gets a condition
  // that matches no stored id.
  EXPECT_EQ(M().Observations->Filter(), "ObservationID=0");
  EXPECT_TRUE(ShownFiles().isEmpty());
  EXPECT_EQ(M().Parameters->RecordCount(), 1);
}

// ---------------------------------------------------------------- the change message

TEST_P(DataModuleOnBoth, OneChangeMessageAfterEachPostDeleteAndNotifyNoneAfterRollback) {
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  M().DataSets->Edit();
  SetField(M().DataSets, "Name", "Renamed");
  M().DataSets->Post();
  EXPECT_EQ(changes, 1);
  M().NotifyDataSetsChanged();
  EXPECT_EQ(changes, 2);
  {
    // Messages wait while a transaction is open. The post and the notification from the nested
    // transaction both fall inside this one, and its commit sends a single message for the two,
    // taking the count from 2 to 3.
    nv::halyard::TModuleTransaction outer(M());
    M().DataSets->Edit();
    SetField(M().DataSets, "Name", "Inside");
    M().DataSets->Post();
    {
      nv::halyard::TModuleTransaction inner(M());
      M().NotifyDataSetsChanged();
      // An inner commit only hands its work to the outer transaction; it must neither send the
      // message nor make the changes final.
      inner.Commit();
    }
    EXPECT_EQ(changes, 2);  // held until the outermost commit
    outer.Commit();
  }
  EXPECT_EQ(changes, 3);
  {
    // Commit is never called, so leaving the block rolls back the rename and the split, and drops
    // the message they had asked for. The counts, the view and the name "Inside" below confirm it.
    nv::halyard::TModuleTransaction rolledBack(M());
    M().DataSets->Edit();
    SetField(M().DataSets, "Name", "Lost");
    M().DataSets->Post();
    ASSERT_TRUE(GoTo(nvtest::kSample1));
    EXPECT_TRUE(M().SplitPolarizedDataSet(false));
  }
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(Count("DataSets"), 4);
  EXPECT_EQ(Count("Observations"), 8);
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = 4").toString(), "Inside");
}

// The bus tests' peer program reports each message it receives on a line of its own.
bool PeerReports(QProcess& peer, const QString& line, int milliseconds = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    // Both sides get short turns: this program's own events are handled, then the peer's output is
    // awaited for a few milliseconds. Waiting on the peer alone would stall anything this program
    // still has to deliver.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    peer.waitForReadyRead(5);
    // Lines that do not match are read and dropped, so callers must ask for lines in the order the
    // peer writes them.
    while (peer.canReadLine())
      if (QString::fromUtf8(peer.readLine()).trimmed() == line) return true;
  }
  return false;
}

TEST_F(DataModule, ChangeMessageReachesAnotherProgram) {
  nvtest::TempDir bus;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  // Set before the peer starts, because a child process takes its environment at launch and both
  // programs must use the same directory. The inner block then ends the peer before the old value
  // returns.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(bus.str()));
  {
    QProcess peer;
    peer.setProgram(QString::fromStdString((nvtest::BuildDir() / "tests" / "fixtures" / "buspeer").string()));
    peer.setArguments({"--title", "Change Watcher", "--register", nv::halyard::DSChangeDataMessage});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    // The edit has to wait for this line, since a message sent before the peer is listening would
    // not reach it.
    ASSERT_TRUE(PeerReports(peer, "ready"));
    M().SendChangeMessage = sendChange;
    ASSERT_TRUE(GoTo(nvtest::kEmpty4));
    M().DataSets->Edit();
    SetField(M().DataSets, "Name", "Announced");
    M().DataSets->Post();
    EXPECT_TRUE(PeerReports(peer, QStringLiteral("got ") + nv::halyard::DSChangeDataMessage + " 0 0 -"));
    peer.kill();
    peer.waitForFinished(5000);
  }
  qputenv("XDG_RUNTIME_DIR", saved);
}

// ---------------------------------------------------------------- saved filters, reopening

TEST_P(DataModuleOnBoth, SavedFiltersAreRestoredAndAnUnparsableOneIsDropped) {
  const QString key = QLatin1String(nv::halyard::HalyardFiltersKey);
  nv::CreateRegKey(nv::TRegRoot::CurrentUser, key);
  // The comparison has no right-hand side, so this filter fails when it is parsed, before any
  // table is involved.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Guests Filter", "Guest = ");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Guests Filtered", "1");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Samples Filter", "Sample = 'Water'");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Samples Filtered", "1");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "Parameters Filter", "Name = 'x'");
  // Parses, but names a field the table lacks: refused when the table opens.
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "DataSets Filter", "NoSuchField = 1");
  nv::WriteRegString(nv::TRegRoot::CurrentUser, key, "DataSets Filtered", "1");
  host.boxes.clear();
  // The saved values are read while the module opens, so it is opened again after they are
  // written.
  OpenModule();
  // One warning per bad filter, each naming its table. Both tables must still open with all their
  // rows: 2 guests and 4 data sets.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].caption, "Warning");
  EXPECT_NE(host.boxes[0].text.find("\"Guests\""), std::string::npos);
  EXPECT_NE(host.boxes[1].text.find("\"DataSets\""), std::string::npos);
  EXPECT_FALSE(M().DataSets->Filtered());
  EXPECT_EQ(M().DataSets->RecordCount(), 4);
  EXPECT_TRUE(M().Guests->Filter().isEmpty());
  EXPECT_EQ(M().Guests->RecordCount(), 2);
  EXPECT_TRUE(M().Samples->Filtered());
  EXPECT_EQ(M().Samples->RecordCount(), 1);
  EXPECT_EQ(M().Parameters->Filter(), "Name = 'x'");
  EXPECT_FALSE(M().Parameters->Filtered());  // no saved switch: off

  // Saving must write back the switch that was restored, so that a filter survives the next start
  // as well.
  nv::SaveDataSetFilters(M().NamedDataSets, key);
  EXPECT_EQ(nv::ReadRegString(nv::TRegRoot::CurrentUser, key, "Samples Filtered", ""), "1");
}

TEST_P(DataModuleOnBoth, ReopenKeepsTheRowsAndAFailureIsShown) {
  ASSERT_TRUE(GoTo(nvtest::kRef2));
  ASSERT_TRUE(M().Observations->Locate(QStringLiteral("ObservationID"), nvtest::kRefReference));
  // Reopening has to find the current row again in the data sets and also in the files that depend
  // on them, without showing a box.
  M().ReopenTables();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(M().DataSets->FieldByName("DataSetID")->AsInteger(), nvtest::kRef2);
  EXPECT_EQ(M().Observations->FieldByName("ObservationID")->AsInteger(), nvtest::kRefReference);

  bool lost = false;
  M().OnTablesLost = [&lost] { lost = true; };
  // The connection is closed first, so that the reopening below has to open everything anew and
  // meets the missing file or table.
  M().CurrentDatabase->Close();
  if (GetParam() == nvtest::Engine::Sqlite) {
    ASSERT_TRUE(
        QFile::rename(nv::TDatabase::DatabaseFile(Dir()), nv::TDatabase::DatabaseFile(Dir()) + ".away"));
  } else {
    // The server has no file to move away, so a table is renamed instead, through a second
    // connection because the module's own is closed.
    nv::TDatabase other;
    other.SetDirectory(Dir());
    other.Open();
    other.Execute("ALTER TABLE DataSets RENAME TO DataSetsAway");
  }
  M().ReopenTables();
  EXPECT_TRUE(lost);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Database Error");
  EXPECT_FALSE(M().DataSets->Active());
}

// ---------------------------------------------------------------- sorting

TEST_P(DataModuleOnBoth, SortByGuestThenByNameDropsAGuestFilter) {
  M().SortDataSets(false, "Guests.Guest", false);
  ASSERT_EQ(M().ShownDataSet(), M().SortQuery);
  // The links must take their master from whichever data set is shown, or the files would keep
  // following the hidden one.
  EXPECT_EQ(M().Relation->MasterSource(), M().SortQuery);
  // Guest is a column of the joined query and not of the table, so this filter works here but
  // cannot follow the switch back to the table below.
  M().SortQuery->SetFilter("Guest = 'Ann Guest'");
  M().SortQuery->SetFiltered(true);
  EXPECT_EQ(M().SortQuery->RecordCount(), 2);

  M().SortDataSets(true, "Name", false);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Error");
  // A search backwards limited to position 0 tests for a prefix; the rest of the text is left
  // open.
  EXPECT_EQ(host.boxes[0].text.rfind("This filter is not allowed here.\n", 0), 0u);
  EXPECT_EQ(M().ShownDataSet(), M().DataSets);
  EXPECT_FALSE(M().DataSets->Filtered());
  EXPECT_TRUE(M().DataSets->Filter().isEmpty());
  M().DataSets->First();
  EXPECT_EQ(M().DataSets->FieldByName("Name")->AsString(), "Empty4");

  // A filter on table fields is carried over; a field name that is no column is refused.
  M().SortDataSets(false, "Samples.Sample", true);
  M().SortQuery->SetFilter("TimeStep > 0.07");
  M().SortQuery->SetFiltered(true);
  M().SortDataSets(true, "Name", true);
  EXPECT_EQ(M().DataSets->Filter(), "TimeStep > 0.07");
  EXPECT_EQ(M().DataSets->RecordCount(), 2);
  host.boxes.clear();
  // The text is not a known column, so it is refused with a box and does not become part of a
  // query.
  M().SortDataSets(false, "Name; DROP TABLE DataSets", false);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Can not sort by selected field. Please select another field.");
}

TEST_P(DataModuleOnBoth, SortByAParameterSomeDataSetsLack) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  // The sort goes by the parameter on the current row of the list passed in, so the test first
  // makes sure which one that is.
  ASSERT_EQ(M().ExtParameters->FieldByName("Name")->AsString(), "Concentration");
  M().SortDataSetsByParameter(false, M().ExtParameters);
  ASSERT_EQ(M().ShownDataSet(), M().SortQuery);
  QList<int> ids;
  // Values are read by row and column, which leaves the current row where it is.
  const int column = M().SortQuery->FieldByName("DataSetID")->Index();
  for (int row = 0; row < M().SortQuery->RecordCount(); ++row)
    ids << M().SortQuery->ValueAt(row, column).toInt();
  // Ref2 has only another parameter; Empty4 has none and stays (first: no value).
  EXPECT_EQ(ids, (QList<int>{4, 3, 1}));
  // The warning is about kRef2, which the sort left out: it has parameters, but not this one.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "Warning");
  EXPECT_EQ(host.boxes[0].text.rfind("DataSets, which do not contain the sorting parameter", 0), 0u);

  // Asking for a single data set shows it even though the sort had dropped it.
  M().ShowDataSetsQuery(nvtest::kRef2);
  EXPECT_EQ(M().SortQuery->RecordCount(), 1);
}

// ---------------------------------------------------------------- imports

// An import stores the row being entered with its plan, or nothing: a failure
// gives the row back as it was entered; a success sends one change message and
// leaves the last data set it added current, shown with the rest.
TEST_P(DataModuleOnBoth, AnImportStoresTheEnteredRowWithItsPlanOrNothing) {
  nv::TDataSet* d = M().DataSets;
  d->Append();
  d->FieldByName("Name")->SetValue(QStringLiteral("Kept"));
  d->FieldByName("TimeStep")->SetValue(0.1);
  d->FieldByName("Dimension")->SetValue(2);
  const nv::TFieldValues file = {{"File", "1 2 "},
                                 {"NumChannels", 2},
                                 {"FileName", "f"},
                                 {"Type", "Sample"},
                                 {"Polarization", "Not Polarized"}};
  nv::TImportPlan plan;
  plan.Format = nv::TImportFormat::DataSetTable;
  // T_A gets one file and T_B two, so the number of shown files later tells which of them is
  // current.
  plan.DataSets = {{{{"Name", "T_A"}}, {}, {file}}, {{{"Name", "T_B"}}, {}, {file, file}}};
  nv::TImportPlan broken = plan;
  // The fault sits in the second data set, so the first is already under way when the import fails
  // and has to be undone too.
  broken.DataSets[1].Files = {{{"NoSuchField", 1}}};
  const int dataSets = Count("DataSets");
  const int before = changes;
  int target = 0;

  const nv::TImportResult failed = M().Import(broken, nullptr, nullptr, target);
  EXPECT_TRUE(failed.Failure);
  // Data sets are counted from zero, so 1 points at T_B, the one with the unknown field.
  EXPECT_EQ(failed.DataSet, 1);
  EXPECT_EQ(Count("DataSets"), dataSets);
  EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "Kept");
  EXPECT_EQ(changes, before);

  const nv::TImportResult done = M().Import(plan, nullptr, nullptr, target);
  ASSERT_FALSE(done.Failure);
  EXPECT_EQ(changes, before + 1);
  // The count rises by two and not three: the row being entered becomes the plan's first data set,
  // with the name T_A in place of "Kept".
  EXPECT_EQ(Count("DataSets"), dataSets + 2);
  EXPECT_EQ(d->RecordCount(), dataSets + 2);
  EXPECT_EQ(d->State(), nv::TDataSetState::Browse);
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "T_B");
  EXPECT_EQ(ShownFiles().size(), 2);
  // The import returns the entered row's id in target, while the current row is the last one
  // added, so the test has to move to reach T_A.
  ASSERT_TRUE(GoTo(target));
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "T_A");
  EXPECT_EQ(ShownFiles().size(), 1);
}

}  // namespace
