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
  AnalysisRepository() {
    nv::CreateAnalysisDatabase(place.Location());
    auto opened = nv::TAnalysisRepository::OpenLocation(place.Location());
    EXPECT_TRUE(opened) << opened.Failure().message.toStdString();
    repository = std::move(opened).Value();
    nv::TDBInfoNode fluorescence, global;
    nvtest::BuildFluorescenceAnalysis(fluorescence);
    nvtest::BuildGlobalAnalysis(global);
    first = repository->WriteAnalysis(nvtest::StoredFixture(fluorescence, QDate(2006, 3, 14))).Value();
    second = repository->WriteAnalysis(nvtest::StoredFixture(global, QDate(2006, 3, 15))).Value();
    repository->AppendTemplate({0, QStringLiteral("Kept"), {}, QStringLiteral("Structure{0;}"), {}});
  }

  std::map<QString, int> Counts() {
    std::map<QString, int> counts;
    for (const QString& table : nv::AnalysisDatabaseTableNames())
      counts[table] = db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    return counts;
  }
  nv::TDatabase& db() { return repository->Connection(); }

  nvtest::DatabasePlace place{GetParam()};
  std::unique_ptr<nv::TAnalysisRepository> repository;
  qlonglong first = 0, second = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, AnalysisRepository, nvtest::BothEngines(), nvtest::EngineName);

TEST_P(AnalysisRepository, FailuresComeBackAsValuesNamingWhatIsWrong) {
  const nv::TAliasFile aliases(QString::fromStdString((place.Dir().path() / "aliases.conf").string()),
                               QString());
  const auto unknown = nv::TAnalysisRepository::Open(aliases, QStringLiteral("NoSuchAlias"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.Failure().code, nv::ecUnknownAlias);
  EXPECT_TRUE(unknown.Failure().message.contains(QLatin1String("NoSuchAlias")))
      << unknown.Failure().message.toStdString();
  EXPECT_TRUE(unknown.Failure().cause);

  const auto missing = repository->ReadAnalysis(second + 100);
  ASSERT_FALSE(missing);
  EXPECT_THROW(std::rethrow_exception(missing.Failure().cause), nv::EStoredAnalysisError);

  const auto read = repository->ReadAnalysis(second);
  ASSERT_TRUE(read) << read.Failure().message.toStdString();
  EXPECT_EQ(read.Value().dataSets.size(), 3u);
  EXPECT_FALSE(repository->Template(12345).Value().has_value());
}

TEST_P(AnalysisRepository, ATransactionThatFailsLeavesNothing) {
  const auto before = Counts();
  const nv::TDbStatus failed = repository->InTransaction([&] {
    repository->AppendTemplate({0, QStringLiteral("Gone"), {}, {}, {}});
    db().Execute(QStringLiteral("DELETE FROM ModParams"));
    throw std::runtime_error("stopped halfway");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.Failure().message, QStringLiteral("stopped halfway"));
  EXPECT_EQ(Counts(), before);
  EXPECT_FALSE(db().InTransaction());
  EXPECT_FALSE(repository->TemplateNames().Value().contains(QStringLiteral("Gone")));

  ASSERT_TRUE(repository->InTransaction([&] {
    repository->AppendTemplate({0, QStringLiteral("Made"), {}, {}, {}});
  }));
  EXPECT_TRUE(repository->TemplateNames().Value().contains(QStringLiteral("Made")));
}

TEST_P(AnalysisRepository, DeleteRemovesOneAnalysisWhole) {
  const nv::TStoredAnalysis kept = repository->ReadAnalysis(first).Value();
  ASSERT_TRUE(repository->DeleteAnalysis(second));
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM Analysis")).toInt(), 1);
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM ExpDSMod WHERE AnalysisID <> ?"), {first})
                .toInt(),
            0);
  EXPECT_EQ(db().ExecuteScalar(QStringLiteral("SELECT count(*) FROM Links")).toInt(), 0);
  EXPECT_EQ(repository->ReadAnalysis(first).Value().dataSets.size(), kept.dataSets.size());
  EXPECT_FALSE(repository->ReadAnalysis(second));
}

TEST_P(AnalysisRepository, MaintenancePacksEmptiesAndChecks) {
  ASSERT_TRUE(repository->Pack()) << repository->Pack().Failure().message.toStdString();

  const auto report = repository->CheckAndRepair();
  ASSERT_TRUE(report);
  EXPECT_TRUE(report.Value().sound);
  EXPECT_TRUE(report.Value().findings.isEmpty()) << report.Value().findings.join('\n').toStdString();

  ASSERT_TRUE(repository->EmptyAnalysisTables());
  for (const auto& [table, count] : Counts())
    EXPECT_EQ(count, table == QLatin1String("Templates") ? 1 : 0) << table.toStdString();

  db().Execute(QStringLiteral("DROP TABLE DSProp"));
  const nv::TDbStatus refused = repository->Pack();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Failure().code, nv::ecTableNotFound);
  EXPECT_EQ(refused.Failure().message, QStringLiteral("Table 'DSProp' does not exist."));
  const nv::TDbStatus notEmptied = repository->EmptyAnalysisTables();
  ASSERT_FALSE(notEmptied);
  EXPECT_EQ(notEmptied.Failure().code, nv::ecTableNotFound);
}

}  // namespace
