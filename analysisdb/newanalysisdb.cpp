#include "analysisdb/newanalysisdb.h"

#include "analysisdb/analysisschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "syslib/scopeguard.h"

namespace nv {

void CreateAnalysisDatabase(const QString& directory,
                            const std::function<void(const QString& table)>& tableCreated) {
  TDatabase::CreateDatabase(directory,
                            [&](TDatabase& database) { CreateAnalysisTables(database, tableCreated); });
}

void NewAnalysisDatabase(const TAliasFile& aliases, const QString& directory, const QString& alias,
                         bool generateTables, const std::function<void(const QString& table)>& tableCreated) {
  const QString path = AddNewDatabaseAlias(aliases, directory, alias, generateTables);
  TAliasFile file = aliases;
  if (!generateTables) return;
  // A database that could not be made leaves no alias behind; the creation's
  // own error is the one reported.
  const auto removeAlias = OnScopeFailure([&] { file.RemoveAlias(alias, TAliasScope::User); });
  CreateAnalysisDatabase(path, tableCreated);
}

}  // namespace nv
