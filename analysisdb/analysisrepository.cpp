/*
 * Puts reading, writing and upkeep of an analysis database behind one object whose operations hand
 * back a TDbResult or TDbStatus, made by running the work inside Attempt. The object either
 * borrows an open connection or owns one made by Open or OpenLocation, and its operations share
 * that connection. Row queries go largely to the free functions of analysisbrowse, whole analyses
 * to the stored-analysis reader and writer. Two template statements are kept prepared between
 * calls, so each use must finish its result before returning.
 */
#include "analysisdb/analysisrepository.h"

#include <QSqlError>
#include <QSqlQuery>
#include <map>

#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysisreader.h"
#include "analysisdb/storedanalysiswriter.h"
#include "platform/database.h"
#include "platform/databaseupkeep.h"
#include "platform/dberror.h"

namespace nv {

namespace {

// No text becomes a null variant of string type, which is bound as NULL, while an empty string
// stays a value of its own.
QVariant Text(const std::optional<QString>& text) {
  return text ? QVariant(*text) : QVariant(QMetaType(QMetaType::QString));
}

// The inverse of Text: NULL stays apart from empty text, so a template that is read and then
// appended elsewhere keeps its NULL columns.
std::optional<QString> TextOf(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  return value.toString();
}

}  // namespace

// The template statements, prepared once a connection: a copy of thousands of
// templates runs them once a record.
struct TAnalysisRepository::TStatements {
  explicit TStatements(TDatabase& db) : database(db) {}

  TDatabase& database;
  // An empty slot means the statement has not been prepared yet; Prepared fills it on first use.
  std::optional<QSqlQuery> readTemplate;
  std::optional<QSqlQuery> appendTemplate;

  // The text is used only while the slot is empty, so a slot must always be passed with the same
  // statement. The reference returned is to the shared query itself, not to a copy.
  QSqlQuery& Prepared(std::optional<QSqlQuery>& slot, const char* sql) {
    if (!slot) slot = database.Prepare(QString::fromLatin1(sql));
    return *slot;
  }

  // Binds by position, so the values must come in the order of the placeholders. A failed run is
  // thrown, which lets callers go straight on to next().
  void Run(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    if (!database.ExecQuery(q)) throw database.StatementError(q.lastError(), q.lastQuery());
  }
};

// Borrows the connection: owned_ stays empty, and the caller must keep the connection alive for as
// long as the repository.
TAnalysisRepository::TAnalysisRepository(TDatabase& connection)
    : database_(&connection), statements_(std::make_unique<TStatements>(connection)) {}

// database_ and statements_ are both made from owned_. Members are initialised in the order of
// their declaration, so the class must go on declaring them in this order.
TAnalysisRepository::TAnalysisRepository(std::unique_ptr<TDatabase> owned)
    : owned_(std::move(owned)),
      database_(owned_.get()),
      statements_(std::make_unique<TStatements>(*database_)) {}

TAnalysisRepository::~TAnalysisRepository() {
  // The prepared statements go before the connection they were prepared on.
  statements_.reset();
  // A borrowed connection is left open for its owner.
  if (owned_) owned_->Close();
}

TDbResult<std::unique_ptr<TAnalysisRepository>> TAnalysisRepository::Open(const TAliasFile& aliases,
                                                                          const QString& alias,
                                                                          const QString& connectionName) {
  return Attempt([&] {
    auto db = std::make_unique<TDatabase>();
    if (!connectionName.isEmpty()) db->SetDatabaseName(connectionName);
    db->SetAliasFile(aliases);
    db->SetAliasName(alias);
    db->Open();
    // The repository is made only after Open has succeeded; if it throws, db is destroyed on the
    // way out and the caller gets no half-open repository.
    return std::unique_ptr<TAnalysisRepository>(new TAnalysisRepository(std::move(db)));
  });
}

// Opens by directory, with no alias file or alias name involved.
TDbResult<std::unique_ptr<TAnalysisRepository>> TAnalysisRepository::OpenLocation(const QString& location) {
  return Attempt([&] {
    auto db = std::make_unique<TDatabase>();
    db->SetDirectory(location);
    db->Open();
    return std::unique_ptr<TAnalysisRepository>(new TAnalysisRepository(std::move(db)));
  });
}

// The body must throw to report a failure, because that is what skips Commit; a body that notices
// a problem and merely returns has its changes committed.
TDbStatus TAnalysisRepository::InTransaction(const std::function<void()>& body) {
  return Attempt([&] {
    TTransaction transaction(*database_);
    body();
    transaction.Commit();
  });
}

TDbResult<TStoredAnalysis> TAnalysisRepository::ReadAnalysis(qlonglong analysisId) {
  return Attempt([&] { return ReadStoredAnalysis(*database_, analysisId); });
}

TDbResult<qlonglong> TAnalysisRepository::WriteAnalysis(const TStoredAnalysis& analysis) {
  return Attempt([&] { return TStoredAnalysisWriter(*database_).Write(analysis); });
}

TDbResult<qlonglong> TAnalysisRepository::ReplaceAnalysis(qlonglong analysisId,
                                                          const TStoredAnalysis& analysis,
                                                          std::optional<std::uint64_t> expected) {
  return Attempt([&] { return TStoredAnalysisWriter(*database_).Replace(analysisId, analysis, expected); });
}

// The details and the Analysis row share one commit, so neither is removed without the other.
TDbStatus TAnalysisRepository::DeleteAnalysis(qlonglong analysisId) {
  return InTransaction([&] {
    DeleteAnalysisDetails(*database_, analysisId);
    database_->Execute(QStringLiteral("DELETE FROM Analysis WHERE AnalysisID = ?"), {analysisId});
  });
}

TDbResult<std::optional<TTemplateRow>> TAnalysisRepository::Template(qlonglong templateId) {
  return Attempt([&]() -> std::optional<TTemplateRow> {
    QSqlQuery& q = statements_->Prepared(
        statements_->readTemplate,
        "SELECT TemplateID, Name, Type, Template, Description FROM Templates WHERE TemplateID = ?");
    statements_->Run(q, {templateId});
    // The row is copied out before finish(), which ends the result set but keeps the statement
    // prepared for the next call.
    std::optional<TTemplateRow> row;
    if (q.next())
      row = TTemplateRow{q.value(0).toLongLong(), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3)),
                         TextOf(q.value(4))};
    q.finish();
    return row;
  });
}

// Rows without a name or with a key of zero or less are passed over. Names that occur twice appear
// once, and names that differ only in case count as different.
TDbResult<QSet<QString>> TAnalysisRepository::TemplateNames() {
  return Attempt([&] {
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT \"Name\" FROM Templates WHERE \"Name\" IS NOT NULL AND \"TemplateID\" > 0"));
    QSet<QString> names;
    while (q.next()) names.insert(q.value(0).toString());
    q.finish();
    return names;
  });
}

TDbResult<qlonglong> TAnalysisRepository::AppendTemplate(const TTemplateRow& row) {
  return Attempt([&] {
    // Only the four texts are written; the database gives the key, and RETURNING brings it back
    // from the insert itself, with no second query. The key must be read before finish() drops
    // that row.
    QSqlQuery& q = statements_->Prepared(statements_->appendTemplate,
                                         "INSERT INTO Templates (Name, Type, Template, Description) "
                                         "VALUES (?, ?, ?, ?) RETURNING TemplateID");
    statements_->Run(q, {Text(row.name), Text(row.type), Text(row.text), Text(row.description)});
    const qlonglong key = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return key;
  });
}

// When an analysis has several objects, the one with the lowest key is answered; objects linked to
// it are reached through LinkedObjects.
TDbResult<std::optional<TObjectSummary>> TAnalysisRepository::AnalysisObject(qlonglong analysisId) {
  return Attempt([&]() -> std::optional<TObjectSummary> {
    QSqlQuery q = database_->Run(
        QStringLiteral(
            "SELECT ObjectID, Type FROM ExpObjects WHERE AnalysisID = ? ORDER BY ObjectID LIMIT 1"),
        {analysisId});
    if (!q.next()) return std::nullopt;
    return TObjectSummary{q.value(0).toLongLong(), TextOf(q.value(1)).value_or(QString())};
  });
}

TDbResult<std::vector<TObjectSummary>> TAnalysisRepository::LinkedObjects(qlonglong objectId) {
  // The nv:: is needed: inside the class the bare name would find this method and not the free
  // function.
  return Attempt([&] { return nv::LinkedObjects(*database_, objectId); });
}

TDbResult<std::vector<TModelSummary>> TAnalysisRepository::SubModels(qlonglong modelId) {
  return Attempt([&] { return nv::SubModels(*database_, modelId); });
}

TDbResult<std::vector<TConstraintSummary>> TAnalysisRepository::ModelConstraints(qlonglong modelId) {
  return Attempt([&] { return nv::ModelConstraints(*database_, modelId); });
}

TDbResult<std::vector<TGroupMember>> TAnalysisRepository::GroupMembers(qlonglong groupId) {
  return Attempt([&] {
    std::vector<TGroupMember> members;
    QSqlQuery q = database_->Run(
        QStringLiteral(
            "SELECT ParamID, ModelID, Name, Type FROM ModParams WHERE GroupID = ? ORDER BY GlobalIndex"),
        {groupId});
    while (q.next())
      members.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(),
                         TextOf(q.value(2)).value_or(QString()), TextOf(q.value(3)).value_or(QString()),
                         std::nullopt});
    // The rows are all copied and the query finished before TopModel runs its own queries on the
    // same connection.
    q.finish();
    // The members of a group mostly share their models: each model's top is
    // looked up once.
    std::map<qlonglong, std::optional<TModelSummary>> tops;
    for (TGroupMember& member : members) {
      // An empty entry is added for a model not met before, and added tells that it still has to
      // be looked up. Members of models 5, 5 and 8 cost two climbs. A model with no row keeps its
      // empty entry, so it is not asked for again either.
      auto [at, added] = tops.try_emplace(member.modelId);
      if (added) at->second = TopModel(*database_, member.modelId);
      member.topModel = at->second;
    }
    return members;
  });
}

// Nothing comes back in three cases that the caller cannot tell apart: no such data-set row, a row
// without a model, or a model key with no row in Models.
TDbResult<std::optional<TModelSummary>> TAnalysisRepository::FittedModel(qlonglong rowId) {
  return Attempt([&]() -> std::optional<TModelSummary> {
    const std::optional<qlonglong> model = DataSetRowModel(*database_, rowId);
    return model ? StoredModel(*database_, *model) : std::nullopt;
  });
}

TDbResult<std::vector<TSourceModelLink>> TAnalysisRepository::SourceModels(qlonglong rowId) {
  return Attempt([&] { return nv::SourceModels(*database_, rowId); });
}

TDbResult<std::optional<QString>> TAnalysisRepository::AnalysisType(qlonglong analysisId) {
  return Attempt([&]() -> std::optional<QString> {
    QSqlQuery q = database_->Run(
        QStringLiteral("SELECT ExpObjProps.\"Value\" FROM ExpObjProps INNER JOIN ExpObjects "
                       "ON (ExpObjects.ObjectID = ExpObjProps.ObjectID) WHERE ExpObjects.AnalysisID = ? "
                       "AND ExpObjects.Type = 'Experiment' AND ExpObjProps.Name = 'AnalysisType' "
                       "ORDER BY ExpObjProps.ParamID LIMIT 1"),
        {analysisId});
    // A missing property and one whose value is NULL both give nullopt. If there are several, the
    // lowest ParamID decides.
    if (!q.next()) return std::nullopt;
    return TextOf(q.value(0));
  });
}

TDbStatus TAnalysisRepository::Pack() {
  return Attempt([&] {
    // All the tables are checked before the vacuum starts, so a database that lacks one is refused
    // before any packing is done.
    for (const QString& name : AnalysisDatabaseTableNames())
      if (database_->FindTable(name).isEmpty())
        throw MakeEngineError(ecTableNotFound, QStringLiteral("Table '%1' does not exist.").arg(name),
                              {QStringLiteral("Table: ") + name});
    VacuumDatabase(*database_);
  });
}

// Goes by AnalysisTableNames, not by the AnalysisDatabaseTableNames that Pack checks; consider
// both lists when adding a table.
TDbStatus TAnalysisRepository::EmptyAnalysisTables() {
  return Attempt([&] { DeleteAllRows(*database_, AnalysisTableNames()); });
}

TDbResult<TCheckReport> TAnalysisRepository::CheckAndRepair() {
  return Attempt([&] {
    TCheckReport report;
    // The verdict travels inside the report, so a successful result does not mean a sound
    // database: callers must look at sound and findings.
    report.sound = RepairDatabase(database_, &report.findings);
    return report;
  });
}

}  // namespace nv
