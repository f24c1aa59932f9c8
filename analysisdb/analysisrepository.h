#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysisdb/analysisbrowse.h"
#include "platform/dbresult.h"
#include "engine/storedanalysis.h"
#include "platform/aliasfile.h"

namespace nv {

class TDatabase;

// A row of the Templates table; a column that holds NULL is none.
struct TTemplateRow {
  qlonglong id = 0;
  std::optional<QString> name;
  std::optional<QString> type;
  std::optional<QString> text;
  std::optional<QString> description;
};

// A parameter linked into a group, with the top-level model above the model
// that holds it (found by following Link upward; none when its model's row is
// missing).
struct TGroupMember {
  qlonglong paramId = 0;
  qlonglong modelId = 0;
  QString name;
  QString type;
  std::optional<TModelSummary> topModel;
};

// What a check of the database found: the findings of the file's check and of
// its foreign keys, one a line (none for a sound database), and whether the
// database is sound after the repair.
struct TCheckReport {
  QStringList findings;
  bool sound = false;
};

// The analysis database as a repository: one connection (its own, or a
// program's), transactions, typed rows in and out. Every call returns its
// value or the failure (TDbResult); none shows anything.
class TAnalysisRepository {
 public:
  // On a connection of the caller's (a program's open connection), which must
  // stay open while the repository lives: statements are prepared on it.
  explicit TAnalysisRepository(TDatabase& connection);
  ~TAnalysisRepository();
  TAnalysisRepository(const TAnalysisRepository&) = delete;
  TAnalysisRepository& operator=(const TAnalysisRepository&) = delete;

  // A repository with a connection of its own, opened on the alias (resolved
  // by the alias file: a folder or a server address) and named connectionName.
  static TDbResult<std::unique_ptr<TAnalysisRepository>> Open(const TAliasFile& aliases, const QString& alias,
                                                              const QString& connectionName = {});
  // The same on a folder or a server address given directly.
  static TDbResult<std::unique_ptr<TAnalysisRepository>> OpenLocation(const QString& location);

  TDatabase& Connection() { return *database_; }

  // Runs body in one transaction (a savepoint inside an open one): committed
  // when it returns, rolled back when it throws, whose failure is returned.
  TDbStatus InTransaction(const std::function<void()>& body);

  // The stored analyses (see storedanalysisreader.h and storedanalysiswriter.h).
  TDbResult<TStoredAnalysis> ReadAnalysis(qlonglong analysisId);
  TDbResult<qlonglong> WriteAnalysis(const TStoredAnalysis& analysis);
  TDbResult<qlonglong> ReplaceAnalysis(qlonglong analysisId, const TStoredAnalysis& analysis,
                                       std::optional<std::uint64_t> expected = std::nullopt);
  // Deletes the analysis with every row of it in one transaction; nothing of
  // it stays, or, on a failure, everything.
  TDbStatus DeleteAnalysis(qlonglong analysisId);

  // The templates. Template: the row of the key, none when there is no such
  // row. TemplateNames: the names the rows hold (NULL names left out).
  // AppendTemplate: a new row with the row's values (its id is not used);
  // returns the key the database gave it.
  TDbResult<std::optional<TTemplateRow>> Template(qlonglong templateId);
  TDbResult<QSet<QString>> TemplateNames();
  TDbResult<qlonglong> AppendTemplate(const TTemplateRow& row);

  // Browsing one analysis, as the analysis program's trees show it.
  // AnalysisObject: the first object of the analysis by key (its experiment),
  // none for an analysis without objects. LinkedObjects, SubModels and
  // ModelConstraints: the rows whose Link (ModelID) names the key, in key
  // order. GroupMembers: the parameters linked into a group, by GlobalIndex.
  // FittedModel: the model a data-set row (ExpDSMod.ID) was fitted with, none
  // for a missing row or model. SourceModels: the models that generated a
  // simulated data-set row, in Links order. AnalysisType: the analysis type
  // its experiment object stores, none when it stores none.
  TDbResult<std::optional<TObjectSummary>> AnalysisObject(qlonglong analysisId);
  TDbResult<std::vector<TObjectSummary>> LinkedObjects(qlonglong objectId);
  TDbResult<std::vector<TModelSummary>> SubModels(qlonglong modelId);
  TDbResult<std::vector<TConstraintSummary>> ModelConstraints(qlonglong modelId);
  TDbResult<std::vector<TGroupMember>> GroupMembers(qlonglong groupId);
  TDbResult<std::optional<TModelSummary>> FittedModel(qlonglong rowId);
  TDbResult<std::vector<TSourceModelLink>> SourceModels(qlonglong rowId);
  TDbResult<std::optional<QString>> AnalysisType(qlonglong analysisId);

  // Maintenance. Pack: the database rewritten without its free space, once
  // every table of the analysis database is known to be there (a missing one
  // fails with ecTableNotFound; a database another connection holds fails
  // with ecTableBusy). EmptyAnalysisTables: every row of the analysis tables
  // (the templates kept) deleted in one transaction, or none. CheckAndRepair:
  // the file and its foreign keys checked, every index rebuilt, the file
  // checked again.
  TDbStatus Pack();
  TDbStatus EmptyAnalysisTables();
  TDbResult<TCheckReport> CheckAndRepair();

 private:
  struct TStatements;
  TAnalysisRepository(std::unique_ptr<TDatabase> owned);

  std::unique_ptr<TDatabase> owned_;
  TDatabase* database_;
  std::unique_ptr<TStatements> statements_;
};

}  // namespace nv
