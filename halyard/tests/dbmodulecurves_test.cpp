#include <gtest/gtest.h>

#include <vector>

#include "dbcomponents/datasource.h"
#include "halyard/dbmodule.h"
#include "syslib/curvememo.h"
#include "readers/filedataloader.h"
#include "platform/database.h"

#include <QSqlQuery>
#include "halyard/tests/support/measurementsfixture.h"

namespace {

using nvtest::MeasurementsFixture;
using Curves = MeasurementsFixture;

// A shift dialog that answers a fixed shift and keeps what it was given.
struct FixedShift : nv::halyard::TShiftDialogService {
  explicit FixedShift(double s) : shift(s) {}
  double ChooseShift(long n, int dim, double g, const double* par, const double* perp) override {
    channels = n;
    dimension = dim;
    gFactor = g;
    // Copies n values out of each array, because the pointers belong to the caller and the test
    // looks at the curves only after the split has returned.
    parallel.assign(par, par + n);
    perpendicular.assign(perp, perp + n);
    return shift;
  }
  double shift;
  long channels = 0;
  int dimension = 0;
  double gFactor = 0;
  std::vector<double> parallel, perpendicular;
};

// ---------------------------------------------------------------- time step and channels

TEST_F(Curves, TimeStepAndChannelsFromTheFirstLine) {
  struct Case {
    const char* line;
    double timeStep;
    int start, end;
    const char* box;  // caption of the one box, "" for none
  };
  // A 9 in a row means the field kept the 9 put there beforehand. A line that draws the Warning
  // changes nothing, while an Error concerns one number: "0.05 1-2 7" leaves StartChannel at 9 but
  // still stores 7 as EndChannel. A missing third number gives 0, and an empty first line gives
  // three zeros without a box, even though numbers follow on the next line.
  const Case cases[] = {
      {"0.05 1 4096\n2 3 4\n", 0.05, 1, 4096, ""}, {"  0.05 1 4096 \t\r\n", 0.05, 1, 4096, ""},
      {"0.05\t1\t4096\n", 9, 9, 9, "Warning"},  // blanks only between the numbers
      {"Time 1 2\n", 9, 9, 9, "Warning"},          {"0.05 1\n", 0.05, 1, 0, ""},
      {"0.05 1 4096 ch\n", 9, 9, 9, "Warning"},    {"\n0.05 1 2\n", 0, 0, 0, ""},
      {"0.05 1 99999\n", 0.05, 1, 9, "Error"},     {"0.05 1-2 7\n", 0.05, 9, 7, "Error"},
  };
  nv::TDataSet* d = M().DataSets;
  nv::TDataSource source(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto path = dir.WriteFile("first.txt", c.line);
    ASSERT_TRUE(GoTo(nvtest::kEmpty4));
    d->Edit();
    // Marks all three fields with a value that differs from the numbers in the lines, so an
    // untouched field can be told from one that was written.
    d->FieldByName("TimeStep")->SetAsFloat(9);
    d->FieldByName("StartChannel")->SetAsInteger(9);
    d->FieldByName("EndChannel")->SetAsInteger(9);
    host.boxes.clear();
    M().ReadTimeStepAndChannels(QString::fromStdString(path.string()), &source);
    EXPECT_DOUBLE_EQ(d->FieldByName("TimeStep")->AsFloat(), c.timeStep);
    EXPECT_EQ(d->FieldByName("StartChannel")->AsInteger(), c.start);
    EXPECT_EQ(d->FieldByName("EndChannel")->AsInteger(), c.end);
    if (*c.box) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].caption, c.box);
    } else {
      EXPECT_TRUE(host.boxes.empty());
    }
    // Drops the edit, so the marks and the read values never reach the table and the next case
    // starts from the same row.
    d->Cancel();
  }
  // A file that can't be opened throws to the caller, unlike a badly formed line, which ends in a
  // box.
  EXPECT_THROW(
      M().ReadTimeStepAndChannels(QString::fromStdString((dir.path() / "missing.txt").string()), &source),
      nv::EFOpenError);
}

TEST_F(Curves, LoadCurveFileFillsTheFileRow) {
  const auto path = dir.WriteFile("curve.txt", "Time Value\n0.1 5\n0.2 6\n0.3 7.5\n");
  nv::TDataSet* o = M().ObservationsTable;
  nv::TDataSource source(o);
  o->Append();
  M().LoadCurveFile(QString::fromStdString(path.string()), &source, 0, 1, false, 2, false, true,
                    "stored.txt");
  // The memo holds the second column only, each value followed by a blank, the last one too. The
  // heading line is skipped, so three values give NumChannels 3.
  EXPECT_EQ(o->FieldByName("File")->AsString(), "5 6 7.5 ");
  EXPECT_EQ(o->FieldByName("NumChannels")->AsInteger(), 3);
  EXPECT_EQ(o->FieldByName("FileName")->AsString(), "stored.txt");
  o->Cancel();
  // The times lie 0.1 apart. The tolerance is there because decimal fractions such as 0.1 and 0.2
  // have no exact binary form.
  EXPECT_NEAR(M().ReadTimeStep(QString::fromStdString(path.string()), true, false, 2, false), 0.1, 1e-12);
}

// ---------------------------------------------------------------- split

struct FileRow {
  QString name;
  QString polarization;
  double resField1;
  double startTime;
  double detectionRate;
};

// The split and join cases run on SQLite and on the test server.
class SplitFixture : public nvtest::MeasurementsOnBoth {
 protected:
  // Lists the files of a data set in the order of their ObservationID, which lets the tests
  // address copies by index in the order they were inserted. A null ResField1 reads as 0, so it
  // can't be mistaken for the -1 of a total response.
  std::vector<FileRow> FilesOf(int dataSetID) {
    QSqlQuery q = M().CurrentDatabase->Run(
        "SELECT o.FileName, o.Polarization, IFNULL(o.ResField1, 0), o.StartTime, o.DetectionRate FROM "
        "Observations "
        "o JOIN Relation r ON r.ObservationID = o.ObservationID WHERE r.DataSetID = ? ORDER BY "
        "o.ObservationID",
        {dataSetID});
    std::vector<FileRow> rows;
    while (q.next())
      rows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                      q.value(3).toDouble(), q.value(4).toDouble()});
    return rows;
  }
  // Finds the total response by its mark, ResField1 = -1, and parses its memo back to numbers. It
  // suits data sets with a single file marked so.
  std::vector<double> TotalOf(int dataSetID) {
    const QString memo = Scalar(
                             "SELECT o.File FROM Observations o JOIN Relation r ON r.ObservationID = "
                             "o.ObservationID WHERE r.DataSetID = ? AND o.ResField1 = -1",
                             {dataSetID})
                             .toString();
    return nv::ReadCurveMemo(memo.toStdString());
  }
  double Angle(int dataSetID) {
    return Scalar("SELECT Value FROM ExtParameters WHERE DataSetID = ? AND Name = 'Polarization angle'",
                  {dataSetID})
        .toDouble();
  }
};

// Runs every TEST_P of this fixture once for each engine; GetParam() tells which one is in use.
INSTANTIATE_TEST_SUITE_P(Engines, SplitFixture, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(SplitFixture, SplitWithoutTotalCopiesEachComponent) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  ASSERT_TRUE(M().SplitPolarizedDataSet(false));
  EXPECT_TRUE(host.boxes.empty());
  // The split makes two data sets but counts as one change.
  EXPECT_EQ(changes, 1);
  // The fixture starts with four data sets, so the parallel part becomes 5 and the perpendicular
  // part 6.
  EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = 5").toString(), "Sample1_parallel");
  EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = 6").toString(), "Sample1_perpendicular");
  // Neither part may still count as polarized, just as their files turn to "Not Polarized" below.
  EXPECT_EQ(Scalar("SELECT SUM(IsPolarization) FROM DataSets WHERE DataSetID > 4").toInt(), 0);
  const auto parallel = FilesOf(5);
  ASSERT_EQ(parallel.size(), 2u);
  EXPECT_EQ(parallel[0].name, "s_par_copy");
  EXPECT_EQ(parallel[1].name, "sc_par_copy");
  for (const FileRow& f : parallel) EXPECT_EQ(f.polarization, "Not Polarized");
  EXPECT_DOUBLE_EQ(parallel[0].startTime, 1.5);
  EXPECT_DOUBLE_EQ(parallel[0].detectionRate, 100);
  const auto perpendicular = FilesOf(6);
  ASSERT_EQ(perpendicular.size(), 2u);
  EXPECT_EQ(perpendicular[0].name, "s_perp_copy");
  EXPECT_DOUBLE_EQ(perpendicular[0].startTime, 2.5);
  EXPECT_EQ(Angle(5), 0);
  EXPECT_EQ(Angle(6), 90);
  EXPECT_EQ(Scalar("SELECT Value FROM Parameters WHERE DataSetID = 6").toString(), "20");
  EXPECT_EQ(
      Scalar("SELECT Value FROM ExtParameters WHERE DataSetID = 6 AND Name = 'Concentration'").toDouble(),
      1.5);
  // The module's open table must show both new rows without a reread by the test, and the source
  // data set must keep its four files.
  EXPECT_EQ(M().DataSets->RecordCount(), 6);
  EXPECT_EQ(FilesOf(nvtest::kSample1).size(), 4u);
}

TEST_P(SplitFixture, SplitWithTotalBuildsTheTotalResponse) {
  struct Case {
    int dimension;
    double shift;
    std::vector<double> parallelTotal, perpendicularTotal;
  };
  // G 0.5: Dimension 3 adds the perpendicular once, Dimension 2 half of it.
  const Case cases[] = {
      {3, 2, {0, 10, 20, 40, 24, 18, 16, 8}, {20, 40, 24, 18, 16, 8, 4, 0}},
      {2, 1.5, {0, 10, 20, 41, 23, 16, 6, 3}, {15, 30, 32, 19, 13, 4, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    // Clears what the previous pass made, the rows that refer to a data set before the data set
    // itself. Copied observations stay behind, but without a Relation row FilesOf doesn't see
    // them.
    Exec("DELETE FROM Relation WHERE DataSetID > 4");
    Exec("DELETE FROM ExtParameters WHERE DataSetID > 4");
    Exec("DELETE FROM Parameters WHERE DataSetID > 4");
    Exec("DELETE FROM DataSets WHERE DataSetID > 4");
    Exec("UPDATE DataSets SET Dimension = ? WHERE DataSetID = 1", {c.dimension});
    // The SQL above went past the module's open tables, so they have to be read again before
    // moving to the data set.
    Reread();
    ASSERT_TRUE(GoTo(nvtest::kSample1));
    FixedShift dialog(c.shift);
    M().ShiftDialog = &dialog;
    ASSERT_TRUE(M().SplitPolarizedDataSet(true));
    EXPECT_EQ(dialog.channels, 8);
    EXPECT_EQ(dialog.dimension, c.dimension);
    EXPECT_DOUBLE_EQ(dialog.gFactor, 0.5);
    // The dialog gets both curves as stored, before any shift or G factor is applied.
    EXPECT_EQ(dialog.parallel, std::vector<double>(nvtest::kScatterParallel, nvtest::kScatterParallel + 8));
    EXPECT_EQ(dialog.perpendicular,
              std::vector<double>(nvtest::kScatterPerpendicular, nvtest::kScatterPerpendicular + 8));
    // Taken from the highest ID and not fixed at 5, as an engine needn't hand out the deleted
    // numbers again.
    const int parallelID = Scalar("SELECT MAX(DataSetID) - 1 FROM DataSets").toInt();
    const auto files = FilesOf(parallelID);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "s_par_copy");
    // Only the response file is replaced by a total; the sample file is still a plain copy.
    EXPECT_EQ(files[1].name, "sc_par_total");
    EXPECT_EQ(files[1].polarization, "Not Polarized");
    EXPECT_EQ(files[1].resField1, -1);
    EXPECT_EQ(TotalOf(parallelID), c.parallelTotal);
    EXPECT_EQ(FilesOf(parallelID + 1)[1].name, "sc_perp_total");
    EXPECT_EQ(TotalOf(parallelID + 1), c.perpendicularTotal);
    // The module keeps a bare pointer to the dialog, which dies at the end of this pass.
    M().ShiftDialog = nullptr;
  }
}

TEST_P(SplitFixture, AMemoWrittenWithCommasSplitsAsOneWithPoints) {
  // One memo has decimal commas and the other points, so both forms meet in one split.
  Exec("UPDATE Observations SET File = '0,0 10,0 20,0 40,0 20,0 10,0 0,0 0,0 ' WHERE ObservationID = 3");
  Exec("UPDATE Observations SET File = '0.0 0.0 4.0 8.0 16.0 8.0 4.0 0.0 ' WHERE ObservationID = 4");
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  FixedShift dialog(2);
  M().ShiftDialog = &dialog;
  ASSERT_TRUE(M().SplitPolarizedDataSet(true));
  // With shift 2, channel 4 is 20 plus the perpendicular value of channel 2, 4, so 24; channel 6
  // is 0 + 16.
  EXPECT_EQ(TotalOf(5), (std::vector<double>{0, 10, 20, 40, 24, 18, 16, 8}));
  EXPECT_EQ(Scalar("SELECT o.File FROM Observations o JOIN Relation r ON r.ObservationID = o.ObservationID "
                   "WHERE r.DataSetID = 5 AND o.ResField1 = -1")
                .toString(),
            "0 10 20 40 24 18 16 8 ");
  M().ShiftDialog = nullptr;
}

TEST_P(SplitFixture, RefusedSplitsWriteNothing) {
  struct Case {
    const char* what;
    int dataSet;
    const char* setup;
    bool withTotal;
    const char* box;
  };
  // An empty setup leaves the data as they are. A null box marks the case that fails while rows
  // are being written; for it only the caption is checked, not the text.
  const Case cases[] = {
      {"no polarized files", nvtest::kPlain3, "", false,
       "The Dataset is not valid. It does not has the parallel data perpendicular data."},
      {"no perpendicular file", nvtest::kSample1,
       "UPDATE Observations SET Polarization = 'Not Polarized' WHERE "
       "ObservationID IN (2, 4)",
       false, "The Dataset is not valid. It does not has the perpendicular data."},
      {"varying channels", nvtest::kSample1,
       "UPDATE Observations SET NumChannels = 4096 WHERE ObservationID = 2", false,
       "Dataset is invalid. Number of channels is varying from curve to curve."},
      {"component without response", nvtest::kSample1, "DELETE FROM Relation WHERE ObservationID = 4", true,
       "The Dataset is not valid. The perpendicular data have no instrument response file."},
      {"channel count out of range", nvtest::kSample1, "UPDATE Observations SET NumChannels = 0", true,
       "The Dataset is not valid. The number of channels must be between 1 and 65536."},
      {"failure halfway", nvtest::kSample1, "", false, nullptr},
  };
  // The copy of the second file fails: a trigger on SQLite, a check on the server.
  const bool server = GetParam() == nvtest::Engine::Server;
  // Blocker already holds 1 as its primary key, so the trigger's second 1 breaks the key and the
  // insert that fired it fails with it. On the server the check turns the row down directly.
  const char* const halfway =
      server ? "ALTER TABLE Observations ADD CONSTRAINT Halfway CHECK (FileName <> 's_perp_copy')"
             : "CREATE TRIGGER Halfway AFTER INSERT ON Observations WHEN NEW.FileName = 's_perp_copy' BEGIN "
               "INSERT INTO Blocker VALUES (1); END";
  if (!server) {
    Exec("CREATE TABLE Blocker (x PRIMARY KEY)");
    Exec("INSERT INTO Blocker VALUES (1)");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wraps setup and split in one transaction, so that the ROLLBACK below restores the data for
    // the next case.
    Exec("BEGIN");
    if (*c.setup) Exec(QLatin1String(c.setup));
    if (!c.box) Exec(QLatin1String(halfway));
    Reread();
    ASSERT_TRUE(GoTo(c.dataSet));
    host.boxes.clear();
    EXPECT_FALSE(M().SplitPolarizedDataSet(c.withTotal));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Database Error");
    if (c.box) {
      EXPECT_EQ(host.boxes[0].text, c.box);
    }
    // Counted before the ROLLBACK, since afterwards rows left by a half-done split would be gone
    // and go unnoticed.
    EXPECT_EQ(Count("DataSets"), 4);
    EXPECT_EQ(Count("Observations"), 8);
    EXPECT_EQ(Count("ExtParameters"), 3);
    EXPECT_EQ(M().DataSets->RecordCount(), 4);
    EXPECT_EQ(changes, 0);
    Exec("ROLLBACK");
  }
}

// ---------------------------------------------------------------- join

TEST_P(SplitFixture, JoinNamesAndCopies) {
  // A "_parallel" ending is replaced, any other name is lengthened. "A" and "Sample12" are both
  // shorter than that nine-letter ending, so looking for it must cope with short names.
  const std::pair<const char*, const char*> names[] = {
      {"A_parallel", "A_polarized"}, {"A", "A_polarized"}, {"Sample12", "Sample12_polarized"}};
  for (const auto& [from, to] : names) {
    SCOPED_TRACE(from);
    Exec("UPDATE DataSets SET Name = ? WHERE DataSetID = 3", {QString::fromLatin1(from)});
    Reread();
    ASSERT_TRUE(M().JoinToPolarizedDataSet(nvtest::kPlain3, nvtest::kRef2));
    const int id = Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt();
    EXPECT_EQ(Scalar("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}).toString(), to);
    EXPECT_EQ(Scalar("SELECT IsPolarization FROM DataSets WHERE DataSetID = ?", {id}).toInt(), 1);
  }
  const int id = Scalar("SELECT MAX(DataSetID) FROM DataSets").toInt();
  const auto files = FilesOf(id);
  ASSERT_EQ(files.size(), 5u);
  // Plain3's files, then Ref2's, as copies.
  EXPECT_EQ(files[0].name, "bg_shared_copy");
  EXPECT_EQ(files[0].polarization, "Parallel");
  EXPECT_EQ(files[1].name, "p_sample_copy");
  EXPECT_EQ(files[2].name, "r_sample_copy");
  EXPECT_EQ(files[2].polarization, "Perpendicular");
  // Both sources feed the new data set, yet a parameter of the same name may appear only once.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = ? AND Name = 'Concentration'", {id})
                .toInt(),
            1);
  EXPECT_EQ(changes, 3);
}

TEST_P(SplitFixture, JoinRefusesTotalResponsesOnEitherSideAndMissingDataSets) {
  ASSERT_TRUE(GoTo(nvtest::kSample1));
  FixedShift dialog(0);
  M().ShiftDialog = &dialog;
  // Gives data sets 5 and 6 a total response each; these can't serve as polarized components
  // again.
  ASSERT_TRUE(M().SplitPolarizedDataSet(true));
  const int before = Count("DataSets");
  const struct {
    int parallel, perpendicular;
    const char* end;
  } cases[] = {
      {5, nvtest::kPlain3, "Perpendicular components."},
      {nvtest::kPlain3, 6, "Perpendicular components."},
      {99, nvtest::kPlain3, "The parallel dataset was not located."},
      {nvtest::kPlain3, 99, "The perpendicular dataset was not located."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parallel * 100 + c.perpendicular);
    host.boxes.clear();
    EXPECT_FALSE(M().JoinToPolarizedDataSet(c.parallel, c.perpendicular));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Convertion warning");
    const std::string& text = host.boxes[0].text;
    // The box opens with a common sentence and closes with the reason, so start and end are
    // compared and the middle is left free.
    EXPECT_EQ(text.rfind("Could not convert the selected Datasets. ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - std::string(c.end).size()), c.end);
    EXPECT_EQ(Count("DataSets"), before);
  }
  M().ShiftDialog = nullptr;
}

}  // namespace
