// The import service over the data module: plans become rows, without a
// window, and each plan is stored whole or not at all.
#include "measurementdb/importservice.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <functional>
#include <vector>

#include "halyard/dbmodule.h"
#include "halyard/tests/support/measurementsfixture.h"

namespace {

using nv::TCurveLayout;
using nv::TImportFile;
using nv::TImportList;
using nv::TImportPlan;
using nv::TImportService;
using nv::TStoredFileQuestion;

class ImportService : public nvtest::MeasurementsFixture {
 protected:
  // A file of time and count rows.
  TImportFile File(const std::string& name, const std::string& rows) {
    return {QString::fromStdString(dir.WriteFile(name, rows).string()), QString::fromStdString(name)};
  }
  TImportList List(std::vector<TImportFile> files, const char* type, const char* polarization) {
    TImportList list;
    list.Files = std::move(files);
    list.Type = QLatin1String(type);
    list.Polarization = QLatin1String(polarization);
    list.Layout = TCurveLayout::TimeAndValue;
    return list;
  }
  // A new data set being entered, as a wizard leaves it.
  void EnterDataSet(const char* name) {
    nv::TDataSet* d = M().DataSets;
    d->Append();
    d->FieldByName("Name")->SetValue(QLatin1String(name));
    d->FieldByName("TimeStep")->SetValue(0.1);
    d->FieldByName("Dimension")->SetValue(2);
  }
  int Rows(const char* table) { return Count(QLatin1String(table)); }
  QString Text(const QString& sql, const QVariantList& params = {}) { return Scalar(sql, params).toString(); }
  struct Counts {
    int dataSets, files, links, parameters, external;
    bool operator==(const Counts&) const = default;
  };
  Counts Now() {
    return {Rows("DataSets"), Rows("Observations"), Rows("Relation"), Rows("Parameters"),
            Rows("ExtParameters")};
  }
};

// A scripted answer to the stored-file question.
class Answers : public TStoredFileQuestion {
 public:
  explicit Answers(std::vector<TChoice> choices) : choices_(std::move(choices)) {}
  TChoice Ask(const QString& fileName) override {
    asked.push_back(fileName);
    return choices_.at(asked.size() - 1);
  }
  QString FileName() const override { return QStringLiteral("renamed"); }
  bool DoItFor() const override { return false; }
  QStringList asked;

 private:
  std::vector<TChoice> choices_;
};

TEST_F(ImportService, TextFilesBecomeStoredFilesLinkedToTheTarget) {
  EnterDataSet("New");
  TImportPlan plan;
  plan.FilesGroup = QStringLiteral("series A");
  plan.Lists = {List({File("a.txt", "0 1\n1 2\n2 3\n"), File("b.txt", "0 4\n1 5\n")}, "Sample", "Parallel"),
                List({File("c.txt", "0 7\n1 8\n")}, "Scatter", "Parallel")};
  TImportService service(M().ImportStore());
  const int id = service.Run(plan);
  EXPECT_EQ(Text("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}), "New");
  EXPECT_EQ(Linked(id), (QStringList{"a|Sample|Parallel", "b|Sample|Parallel", "c|Scatter|Parallel"}));
  EXPECT_EQ(Text("SELECT File FROM Observations WHERE FileName = 'a'"), "1 2 3 ");
  EXPECT_EQ(Scalar("SELECT NumChannels FROM Observations WHERE FileName = 'b'").toInt(), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Observations WHERE FilesGroupName = 'series A'").toInt(), 3);
  EXPECT_EQ(M().DataSets->State(), nv::TDataSetState::Browse);
}

// A file of several curves: each further column a data set of its own, linked
// to the responses and backgrounds of its polarization; every one is named
// after the target, whichever list it comes from.
TEST_F(ImportService, ColumnsOfAFileBecomeDataSetsOfTheirOwn) {
  EnterDataSet("Multi");
  TImportPlan plan;
  TImportList parallel = List({File("p.txt", "0 1 2 3\n1 1 2 3\n")}, "Sample", "Parallel");
  TImportList perpendicular = List({File("q.txt", "0 4 5\n1 4 5\n")}, "Sample", "Perpendicular");
  parallel.Layout = perpendicular.Layout = TCurveLayout::Columns;
  plan.Lists = {parallel, perpendicular, List({File("sp.txt", "0 9\n1 9\n")}, "Scatter", "Parallel"),
                List({File("bp.txt", "0 8\n1 8\n")}, "Background", "Parallel"),
                List({File("sq.txt", "0 6\n1 6\n")}, "Scatter", "Perpendicular")};
  plan.Text.ColumnDataSetsFrom = 2;
  TImportService service(M().ImportStore());
  const int id = service.Run(plan);
  EXPECT_EQ(Linked(id).size(), 5);
  QSqlQuery q =
      M().CurrentDatabase->Run("SELECT DataSetID, Name FROM DataSets WHERE DataSetID > ? ORDER BY 1", {id});
  QStringList made;
  while (q.next()) made << q.value(1).toString() + ": " + Linked(q.value(0).toInt()).join(", ");
  EXPECT_EQ(made, (QStringList{"Multi_2: sp|Scatter|Parallel, bp|Background|Parallel, p_2|Sample|Parallel",
                               "Multi_3: sp|Scatter|Parallel, bp|Background|Parallel, p_3|Sample|Parallel",
                               "Multi_2: sq|Scatter|Perpendicular, q_2|Sample|Perpendicular"}));
  EXPECT_EQ(Text("SELECT File FROM Observations WHERE FileName = 'p_3'"), "3 3 ");
}

// A stored file of the same title and type is asked about: linked, imported
// again under the typed name, or the reading stops (what was read is kept).
TEST_F(ImportService, StoredFilesAreAskedAbout) {
  ASSERT_TRUE(GoTo(nvtest::kEmpty4));
  TImportPlan plan;
  plan.Lists = {List({File("s_par.txt", "0 1\n"), File("p_sample.txt", "0 2\n"), File("new.txt", "0 3\n"),
                      File("r_sample.txt", "0 4\n"), File("last.txt", "0 5\n")},
                     "Sample", "Parallel")};
  Answers answers(
      {TStoredFileQuestion::SkipImport, TStoredFileQuestion::ImportFile, TStoredFileQuestion::Cancel});
  TImportService service(M().ImportStore(), &answers);
  const int files = Rows("Observations");
  service.Run(plan);
  EXPECT_EQ(answers.asked, (QStringList{"s_par.txt", "p_sample.txt", "r_sample.txt"}));
  EXPECT_EQ(Linked(nvtest::kEmpty4),
            (QStringList{"s_par|Sample|Parallel", "renamed|Sample|Parallel", "new|Sample|Parallel"}));
  EXPECT_EQ(Rows("Observations"), files + 2);
}

// Rows of a table of data sets: the first is the target, every further one
// starts from its fields; numbers are external parameters, other texts
// experimental ones.
TEST_F(ImportService, TableOfDataSets) {
  EnterDataSet("T");
  TImportPlan plan;
  plan.Format = nv::TImportFormat::DataSetTable;
  const nv::TFieldValues file = {{"File", "1 2 "},
                                 {"NumChannels", 2},
                                 {"FileName", "f"},
                                 {"Type", "Sample"},
                                 {"Polarization", "Not Polarized"}};
  plan.DataSets = {{{{"Name", "T_A"}}, {{"Colour", "red", {}}, {"Angle", "0.5", 0.5}}, {file}},
                   {{{"Dimension", 3}, {"Name", "T_B"}}, {{"Angle", "1", 1.0}}, {file, file}}};
  const int pnames = Rows("PNames");
  TImportService service(M().ImportStore());
  const int id = service.Run(plan);
  EXPECT_EQ(Text("SELECT Name FROM DataSets WHERE DataSetID = ?", {id}), "T_A");
  EXPECT_EQ(Scalar("SELECT TimeStep FROM DataSets WHERE Name = 'T_B'").toDouble(), 0.1);
  EXPECT_EQ(Scalar("SELECT Dimension FROM DataSets WHERE Name = 'T_B'").toInt(), 3);
  EXPECT_EQ(Text("SELECT Value FROM Parameters WHERE DataSetID = ? AND Name = 'Colour'", {id}), "red");
  EXPECT_EQ(Scalar("SELECT SUM(Value) FROM ExtParameters WHERE Name = 'Angle'").toDouble(), 1.5);
  EXPECT_EQ(Rows("PNames"), pnames + 1);
  EXPECT_EQ(Linked(id).size(), 1);
  EXPECT_EQ(Linked(id + 1).size(), 2);
}

// A failure anywhere takes back every row of the plan, and the target is given
// back as it was being entered; the service says where it stopped.
TEST_F(ImportService, AFailureInTheMiddleLeavesNothing) {
  const auto textPlan = [this] {
    TImportPlan plan;
    plan.Lists = {List({File("ok.txt", "0 1\n1 2\n"),
                        {QString::fromStdString(dir.str() + "/missing.txt"), "missing.txt", 0, 1},
                        File("after.txt", "0 1\n")},
                       "Sample", "Not Polarized")};
    return plan;
  };
  const auto tablePlan = [] {
    TImportPlan plan;
    plan.Format = nv::TImportFormat::DataSetTable;
    plan.DataSets = {{{{"Name", "A"}}, {{"Angle", "1", 1.0}}, {}},
                     {{{"Name", "B"}}, {}, {{{"NoSuchField", 1}}}}};
    return plan;
  };
  struct Case {
    const char* what;
    std::function<TImportPlan()> plan;
    int file, dataSet;  // where the service stopped
  } cases[] = {{"text files", textPlan, 1, -1}, {"table", tablePlan, -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnterDataSet("Kept");
    const Counts before = Now();
    TImportService service(M().ImportStore());
    EXPECT_ANY_THROW(service.Run(c.plan()));
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(service.ReadingFile() ? service.ReadingFile()->Row : -1, c.file);
    EXPECT_EQ(service.WritingDataSet(), c.dataSet);
    nv::TDataSet* d = M().DataSets;
    EXPECT_EQ(d->State(), nv::TDataSetState::Insert);
    EXPECT_EQ(d->FieldByName("Name")->AsString(), "Kept");
    d->Cancel();
  }
}

}  // namespace
