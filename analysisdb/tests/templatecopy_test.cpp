// The template copy between two analysis databases, on SQLite and on the test
// server, without a window: the duplicate policy, refused records, Stop, and
// what a failure that ends the run keeps.
#include "analysisdb/templatecopy.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <deque>
#include <functional>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/tests/support/templatecopyfixture.h"
#include "platform/database.h"
#include "testsupport/databaseplace.h"

namespace {

using nv::TDuplicateAnswer;

// Two analysis databases A and B, a repository on each.
struct TemplateCopyOnBoth : ::testing::TestWithParam<nvtest::Engine> {
  TemplateCopyOnBoth() {
    for (const char* name : {"a", "b"}) nv::CreateAnalysisDatabase(place.Location(QLatin1String(name)));
    source = Open("a");
    dest = Open("b");
  }

  std::unique_ptr<nv::TAnalysisRepository> Open(const char* name) {
    auto repository = nv::TAnalysisRepository::OpenLocation(place.Location(QLatin1String(name)));
    EXPECT_TRUE(repository) << repository.Failure().message.toStdString();
    return std::move(repository).Value();
  }

  // Adds templates named T<i> (text "#<i>") to a database; their keys.
  std::vector<qlonglong> Add(nv::TAnalysisRepository& repository, const std::vector<int>& numbers) {
    std::vector<qlonglong> keys;
    for (int i : numbers) {
      auto key =
          repository.AppendTemplate({0, QStringLiteral("T%1").arg(i), QStringLiteral("Fluorescence"),
                                     QStringLiteral("#%1").arg(i), QStringLiteral("template %1").arg(i)});
      EXPECT_TRUE(key);
      keys.push_back(key.Value());
    }
    return keys;
  }

  // The names of B's templates in key order, read on a connection of its own.
  QStringList DestNames() {
    auto other = Open("b");
    QSqlQuery q = other->Connection().Run(QStringLiteral("SELECT Name FROM Templates ORDER BY TemplateID"));
    QStringList names;
    while (q.next()) names << q.value(0).toString();
    return names;
  }

  nvtest::DatabasePlace place{GetParam()};
  std::unique_ptr<nv::TAnalysisRepository> source, dest;
};

INSTANTIATE_TEST_SUITE_P(Engines, TemplateCopyOnBoth, nvtest::BothEngines(), nvtest::EngineName);

// Gives the answers in turn, stops after a number of records, and records the
// questions.
struct ScriptedHost : nv::TTemplateCopyHost {
  std::deque<TDuplicateAnswer> answers;
  int stopAfter = -1;
  QStringList asked;
  std::function<void()> atQuestion;
  int done = 0;
  bool keep = true;

  bool KeepCopying() override { return keep; }
  void RecordStarted(int) override {}
  TDuplicateAnswer AskDuplicate(const QString& name) override {
    asked << name;
    if (atQuestion) atQuestion();
    const TDuplicateAnswer answer = answers.empty() ? TDuplicateAnswer::kCancel : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  void RecordDone() override {
    if (++done == stopAfter) keep = false;
  }
};

TEST_P(TemplateCopyOnBoth, TheAnswersToDuplicatesDecideWhatIsAppended) {
  struct Case {
    const char* label;
    std::vector<TDuplicateAnswer> answers;
    QStringList asked;
    QStringList appended;
  };
  using A = TDuplicateAnswer;
  const Case cases[] = {
      {"No", {A::kNo, A::kNo}, {"T2", "T4"}, {"T1", "T3"}},
      {"Yes", {A::kYes, A::kYes}, {"T2", "T4"}, {"T1", "T2", "T3", "T4"}},
      {"NoToAll", {A::kNoToAll}, {"T2"}, {"T1", "T3"}},
      {"YesToAll", {A::kYesToAll}, {"T2"}, {"T1", "T2", "T3", "T4"}},
      {"Cancel", {A::kCancel}, {"T2"}, {"T1"}},
      {"YesThenNo", {A::kYes, A::kNo}, {"T2", "T4"}, {"T1", "T2", "T3"}},
  };
  const std::vector<qlonglong> keys = Add(*source, {1, 2, 3, 4});
  Add(*dest, {2, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dest->Connection().Execute(QStringLiteral("DELETE FROM Templates WHERE TemplateID > 2"));
    ScriptedHost host;
    host.answers.assign(c.answers.begin(), c.answers.end());
    const nv::TTemplateCopyStats stats = nv::TTemplateCopy(*source, *dest).Run(keys, host);
    EXPECT_EQ(host.asked, c.asked);
    EXPECT_EQ(DestNames().mid(2), c.appended);
    EXPECT_EQ(stats.copied, c.appended.size());
    EXPECT_EQ(stats.failed, 0);
    EXPECT_FALSE(stats.ended);
    EXPECT_FALSE(dest->Connection().InTransaction());
  }
}

// A template appended earlier in the run counts as present; NULL names are
// never duplicates and texts arrive as they were, NULLs kept.
TEST_P(TemplateCopyOnBoth, CopiesRowsAsTheyAreAndAsksAboutNamesTheRunAppended) {
  const QString awkward = QStringLiteral("O'Brien \"quoted\"; DROP TABLE Templates; --\r\nline 2\r\n") +
                          QChar(0xE9) + QChar(0x2103);
  std::vector<qlonglong> keys;
  for (const nv::TTemplateRow& row :
       {nv::TTemplateRow{0, QStringLiteral("Same"), {}, awkward, QStringLiteral("")},
        nv::TTemplateRow{0, QStringLiteral("Same"), QStringLiteral("Anisotropy"), {}, {}},
        nv::TTemplateRow{0, {}, {}, {}, {}}, nv::TTemplateRow{0, {}, {}, {}, {}}})
    keys.push_back(source->AppendTemplate(row).Value());
  ScriptedHost host;
  host.answers = {TDuplicateAnswer::kYes};
  const nv::TTemplateCopyStats stats = nv::TTemplateCopy(*source, *dest).Run(keys, host);
  EXPECT_EQ(host.asked, QStringList({"Same"}));
  EXPECT_EQ(stats.copied, 4);
  QSqlQuery q = dest->Connection().Run(
      QStringLiteral("SELECT Name, Type, Template, Description FROM Templates ORDER BY TemplateID"));
  std::vector<QVariantList> rows;
  while (q.next()) rows.push_back({q.value(0), q.value(1), q.value(2), q.value(3)});
  q.finish();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][2].toString(), awkward);
  EXPECT_TRUE(rows[0][1].isNull());
  EXPECT_FALSE(rows[0][3].isNull());
  EXPECT_EQ(rows[1][1].toString(), QStringLiteral("Anisotropy"));
  for (const QVariant& value : rows[3]) EXPECT_TRUE(value.isNull());
}

// Records are committed together, yet each stays whole or absent: one refused
// in the middle of a run is undone alone, a failure of another kind ends the
// run keeping what was copied before it, and so does Stop.
TEST_P(TemplateCopyOnBoth, EveryRecordIsWholeOrAbsentAndWhatWasCopiedStays) {
  struct Case {
    const char* label;
    const char* refused;
    const char* broken;
    int stopAfter;
    QStringList copied;
    int failed;
    const char* ended;
  };
  const Case cases[] = {
      {"refused", "T3", "", -1, {"T1", "T2", "T4", "T5"}, 1, nullptr},
      {"broken", "", "T3", -1, {"T1", "T2"}, 0, "the copy broke"},
      {"stopped", "", "", 2, {"T1", "T2"}, 0, nullptr},
  };
  const std::vector<qlonglong> keys = Add(*source, {1, 2, 3, 4, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dest->Connection().Execute(QStringLiteral("DELETE FROM Templates"));
    nvtest::TwoRowTemplateCopy copy(*source, *dest);
    copy.refused = QLatin1String(c.refused);
    copy.broken = QLatin1String(c.broken);
    ScriptedHost host;
    host.stopAfter = c.stopAfter;
    const nv::TTemplateCopyStats stats = copy.Run(keys, host);

    QStringList expected;
    for (const QString& name : c.copied) expected << name << name + QStringLiteral(" second");
    QStringList names = DestNames();
    names.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(stats.copied, c.copied.size());
    EXPECT_EQ(stats.failed, c.failed);
    EXPECT_EQ(stats.firstError.isEmpty(), c.failed == 0);
    ASSERT_EQ(stats.ended.has_value(), c.ended != nullptr);
    if (c.ended) {
      EXPECT_EQ(stats.ended->message, QLatin1String(c.ended));
    }
    EXPECT_FALSE(dest->Connection().InTransaction());
  }
}

// The records copied before a question are committed before it is asked:
// another connection sees them and may write while the user thinks.
TEST_P(TemplateCopyOnBoth, WhatWasCopiedIsCommittedBeforeAQuestion) {
  const std::vector<qlonglong> keys = Add(*source, {1, 2, 3});
  Add(*dest, {3});
  ScriptedHost host;
  host.answers = {TDuplicateAnswer::kYes};
  QStringList seen;
  bool touched = false;
  host.atQuestion = [&] {
    seen = DestNames();
    auto other = Open("b");
    touched = other->Connection().Execute(
                  QStringLiteral("UPDATE Templates SET Description = 'touched' WHERE Name = 'T1'")) == 1;
  };
  nv::TTemplateCopy(*source, *dest).Run(keys, host);
  EXPECT_EQ(seen, QStringList({"T3", "T1", "T2"}));
  EXPECT_TRUE(touched);
  EXPECT_EQ(DestNames(), QStringList({"T3", "T1", "T2", "T3"}));
}

}  // namespace
