// The analysis database as a repository, on SQLite and on the test server:
// failures come back as values, transactions hold or leave nothing, and the
// maintenance the analysis program offers.
#include "analysisdb/analysisrepository.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "analysisdb/analysisschema.h"
#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysisreader.h"
#include "analysisdb/tests/support/analysisfixtures.h"
#include "framework/dbinfonode.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/databaseplace.h"

namespace {

// An analysis database holding two stored analyses (the fluorescence and the
// global fixture) and a template.
struct AnalysisRepository : ::testing::TestWithParam<nvtest::Engine> {
  // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed opening is
  // only recorded here before Value() is taken.
  AnalysisRepository() {
    nv::CreateAnalysisDatabase(place.Location());
    auto opened = nv::TAnalysisRepository::OpenLocation(place.Location());
    EXPECT_TRUE(opened) << opened.Failure().message.toStdString();
    repository = std::move(opened).Value();
    nv::TDBInfoNode fluorescence, global;
    nvtest::BuildFluorescenceAnalysis(fluorescence);
    nvtest::BuildGlobalAnalysis(global);
    // The two keys let the tests name either analysis; the global one is written second, so second
    // + 100 lies well past the keys handed out here.
    first = repository->WriteAnalysis(nvtest::StoredFixture(fluorescence, QDate(2006, 3, 14))).Value();
    second = repository->WriteAnalysis(nvtest::StoredFixture(global, QDate(2006, 3, 15))).Value();
    // This single row is what the maintenance test expects to find again in Templates once the
    // other tables are empty.
    repository->AppendTemplate({0, QStringLiteral("Kept"), {}, QStringLiteral("Structure{0;}"), {}});
  }

  // Row counts by table name. Two of these maps compare equal only if no table gained or lost rows
  // on balance, which is how the rollback test looks at the whole database at once.
  std::map<QString, int> Counts() {
    std::map<QString, int> counts;
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      counts[table] = db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    return counts;
  }
  nv::TDatabase& db() { return repository->Connection(); }

  // Declared before the repository, so it is destroyed after it: the connection closes before the
  // place it points to goes away.
  nvtest::DatabasePlace place{GetParam()};
  std::unique_ptr<nv::TAnalysisRepository> repository;
  qlonglong first = 0, second = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, AnalysisRepository, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(AnalysisRepository, FailuresComeBackAsValuesNamingWhatIsWrong) {
  // Nothing in this test writes that file, so the alias asked for next cannot be found in it.
  const nv::TAliasFile aliases(QString::fromStdString((place.Dir().path() / "aliases.conf").string()),
                               QString());
  const auto unknown = nv::TAnalysisRepository::Open(aliases, QStringLiteral("NoSuchAlias"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.Failure().code, nv::ecUnknownAlias);
  EXPECT_TRUE(unknown.Failure().message.contains(QLatin1String("NoSuchAlias")))
      << unknown.Failure().message.toStdString();
  // The original exception travels along with the code and text, so a caller can throw it again
  // with its own type, as the check of the missing analysis does.
  EXPECT_TRUE(unknown.Failure().cause);

  const auto missing = repository->ReadAnalysis(second + 100);
  ASSERT_FALSE(missing);
  EXPECT_THROW(std::rethrow_exception(missing.Failure().cause), nv::EStoredAnalysisError);

  const auto read = repository->ReadAnalysis(second);
  ASSERT_TRUE(read) << read.Failure().message.toStdString();
  EXPECT_EQ(read.Value().dataSets.size(), 3u);
  // A template that is not there is no failure: the call succeeds and its value is an empty
  // optional, unlike ReadAnalysis above, which fails for an unknown key.
  EXPECT_FALSE(repository->Template(12345).Value().has_value());
}

TEST_P(AnalysisRepository, ATransactionThatFailsLeavesNothing) {
  const auto before = Counts();
  // The callable inserts a row and deletes others before it throws, so both kinds of change have
  // to be undone. The exception is not a database error, yet it too must come back as a failed
  // status carrying its text.
  const nv::TDbStatus failed = repository->InTransaction([&] {
    repository->AppendTemplate({0, QStringLiteral("Gone"), {}, {}, {}});
    db().Execute(QStringLiteral("DELETE FROM ModParams"));
    throw std::runtime_error("stopped halfway");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.Failure().message, QStringLiteral("stopped halfway"));
  EXPECT_EQ(Counts(), before);
  // A transaction left open here would enclose the next one, and the row made there would not be
  // committed on its own.
  EXPECT_FALSE(db().InTransaction());
  EXPECT_FALSE(repository->TemplateNames().Value().contains(QStringLiteral("Gone")));

  // The same connection must still work after the rollback, and a callable that returns normally
  // is committed.
  ASSERT_TRUE(repository->InTransaction([&] {
    repository->AppendTemplate({0, QStringLiteral("Made"), {}, {}, {}});
  }));
  EXPECT_TRUE(repository->TemplateNames().Value().contains(QStringLiteral("Made")));
}

TEST_P(AnalysisRepository, DeleteRemovesOneAnalysisWhole) {
  // Read before the deletion, so that the data sets of the remaining analysis can be compared with
  // what they were.
  const nv::TStoredAnalysis kept = repository->ReadAnalysis(first).Value();
  ASSERT_TRUE(repository->DeleteAnalysis(second));
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM Analysis")).toInt(), 1);
  // Counts the data-set rows that belong to an analysis other than the first; one left over from
  // the second would show here.
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM ExpDSMod WHERE AnalysisID <> ?"), {first})
                .toInt(),
            0);
  // The whole table is counted, so this also relies on the fluorescence analysis having no rows in
  // Links.
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM Links")).toInt(), 0);
  EXPECT_EQ(repository->ReadAnalysis(first).Value().dataSets.size(), kept.dataSets.size());
  EXPECT_FALSE(repository->ReadAnalysis(second));
}

TEST_P(AnalysisRepository, MaintenancePacksEmptiesAndChecks) {
  // The Pack() in the message runs only if the first one failed, since a streamed message is
  // evaluated only for a failed assertion.
  ASSERT_TRUE(repository->Pack()) << repository->Pack().Failure().message.toStdString();

  const auto report = repository->CheckAndRepair();
  ASSERT_TRUE(report);
  EXPECT_TRUE(report.Value().sound);
  EXPECT_TRUE(report.Value().findings.isEmpty()) << report.Value().findings.join('\n').toStdString();

  // Templates are no part of what is emptied: the loop expects 1 row there and 0 in each other
  // table.
  ASSERT_TRUE(repository->EmptyAnalysisTables());
  for (const auto& [table, count] : Counts())
    EXPECT_EQ(count, table == QLatin1String("Templates") ? 1 : 0) << table.toStdString();

  // No foreign key leads to or from DSProp, so both engines let it be dropped alone. From here on
  // the database is incomplete, which is why these checks come last.
  db().Execute(QStringLiteral("DROP TABLE DSProp"));
  const nv::TDbStatus refused = repository->Pack();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Failure().code, nv::ecTableNotFound);
  EXPECT_EQ(refused.Failure().message, QStringLiteral("Table 'DSProp' does not exist."));
  // Emptying meets the same missing table and must report it by the same code as packing.
  const nv::TDbStatus notEmptied = repository->EmptyAnalysisTables();
  ASSERT_FALSE(notEmptied);
  EXPECT_EQ(notEmptied.Failure().code, nv::ecTableNotFound);
}

}  // namespace

// What the analysis program's trees show of the global fixture: its type and objects,
// the models of its data-set rows, and its two groups with the models their
// parameters belong to, a sub-model's parameter named by its top model.
TEST_P(AnalysisRepository, BrowsesAnAnalysisAsItsTreesShowIt) {
  // Looks keys up by plain SQL, independently of the repository calls under test. A NULL or
  // invalid value becomes 0, which is no key; the check of gaussian below rests on that.
  const auto key = [&](const char* sql, const QVariantList& values = {}) {
    return db().ExecuteScalar(QString::fromLatin1(sql), values).toLongLong();
  };
  const auto root = repository->AnalysisObject(second);
  ASSERT_TRUE(root && root.Value()) << root.Failure().message.toStdString();
  EXPECT_EQ(root.Value()->type, QStringLiteral("Experiment"));
  EXPECT_FALSE(repository->AnalysisObject(second + 100).Value().has_value());
  EXPECT_EQ(repository->AnalysisType(second).Value(), std::optional<QString>(QStringLiteral("Fluorescence")));
  EXPECT_FALSE(repository->AnalysisType(second + 100).Value().has_value());
  const auto children = repository->LinkedObjects(root.Value()->id);
  ASSERT_TRUE(children);
  ASSERT_FALSE(children.Value().empty());
  EXPECT_EQ(children.Value().front().type, QStringLiteral("Criterion"));

  const qlonglong model1 =
      key("SELECT ModelID FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID LIMIT 1", {second});
  const qlonglong model2 =
      key("SELECT Models.ModelID FROM Models JOIN ExpDSMod ON ExpDSMod.ModelID = "
          "Models.ModelID WHERE AnalysisID = ? AND Models.Name = 'Model 2'",
          {second});
  // A sub-model's Link holds the ModelID of the model above it, so this finds the Gaussian
  // directly below Model 2.
  const qlonglong gaussian = key("SELECT ModelID FROM Models WHERE Link = ? AND Type = 'Gaussian'", {model2});
  ASSERT_NE(gaussian, 0);
  const auto subModels = repository->SubModels(model2);
  ASSERT_TRUE(subModels);
  ASSERT_EQ(subModels.Value().size(), 2u);
  EXPECT_EQ(subModels.Value()[0].id, gaussian);

  const qlonglong firstRow =
      key("SELECT ID FROM ExpDSMod WHERE AnalysisID = ? ORDER BY ID LIMIT 1", {second});
  // The row of the global analysis whose data set was not measured; it has source models where an
  // experimental row has a fitted one.
  const qlonglong simulated =
      key("SELECT ID FROM ExpDSMod WHERE AnalysisID = ? AND DataSetType <> 'Experimental'", {second});
  const auto fitted = repository->FittedModel(firstRow);
  ASSERT_TRUE(fitted && fitted.Value());
  EXPECT_EQ(fitted.Value()->name, QStringLiteral("Model 1"));
  EXPECT_FALSE(repository->FittedModel(simulated + 100).Value().has_value());
  const auto sources = repository->SourceModels(simulated);
  ASSERT_TRUE(sources);
  ASSERT_FALSE(sources.Value().empty());
  ASSERT_TRUE(sources.Value().front().model);
  EXPECT_EQ(sources.Value().front().model->type, QStringLiteral("Exponential"));
  // The experimental row gives an empty list, not a failure.
  EXPECT_TRUE(repository->SourceModels(firstRow).Value().empty());

  const qlonglong tauLong =
      key("SELECT GroupID FROM Groups WHERE AnalysisID = ? AND Name = 'Tau long'", {second});
  const auto members = repository->GroupMembers(tauLong);
  ASSERT_TRUE(members) << members.Failure().message.toStdString();
  ASSERT_EQ(members.Value().size(), 2u);
  // Both parameters belong to models with nothing above them, so the walk up ends where it starts
  // and topModel is the owner itself.
  for (const nv::TGroupMember& m : members.Value()) {
    EXPECT_EQ(m.name, QStringLiteral("T1"));
    EXPECT_EQ(m.type, QStringLiteral("Fluorescence"));
    ASSERT_TRUE(m.topModel);
    EXPECT_EQ(m.topModel->id, m.modelId);
  }
  EXPECT_EQ(members.Value()[0].modelId, model1);
  EXPECT_EQ(members.Value()[1].topModel->name, QStringLiteral("Model 2"));

  // The sub-model's parameter linked in last: its owner is the model above it.
  db().Execute(QStringLiteral("UPDATE ModParams SET GroupID = ?, GlobalIndex = 99 WHERE ModelID = ?"),
               {tauLong, gaussian});
  // The group has to be read again to see the update. The third member keeps the Gaussian as its
  // modelId; only topModel climbs the Link to Model 2.
  auto linked = repository->GroupMembers(tauLong);
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked.Value().size(), 3u);
  EXPECT_EQ(linked.Value()[2].name, QStringLiteral("Width"));
  EXPECT_EQ(linked.Value()[2].modelId, gaussian);
  ASSERT_TRUE(linked.Value()[2].topModel);
  EXPECT_EQ(linked.Value()[2].topModel->id, model2);
  EXPECT_EQ(linked.Value()[2].topModel->type, QStringLiteral("Distributed exponential"));

  // Links in a circle end the walk up instead of looping.
  db().Execute(QStringLiteral("UPDATE Models SET Link = ? WHERE ModelID = ?"), {gaussian, model2});
  // Model 2 now links to the Gaussian and the Gaussian to Model 2, so neither is on top. The call
  // has to return, and either of the two is accepted as the answer.
  linked = repository->GroupMembers(tauLong);
  ASSERT_TRUE(linked);
  ASSERT_TRUE(linked.Value()[2].topModel);
  EXPECT_TRUE(linked.Value()[2].topModel->id == model2 || linked.Value()[2].topModel->id == gaussian);

  db().Execute(QStringLiteral("DROP TABLE ConstraintProps"));
  db().Execute(QStringLiteral("DROP TABLE Constraints"));
  // ConstraintProps refers to Constraints and therefore had to be dropped first. With both gone,
  // the query itself fails, and that must arrive as a value with its cause and text.
  const auto failed = repository->ModelConstraints(model1);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.Failure().cause);
  EXPECT_FALSE(failed.Failure().message.isEmpty());
}
