#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace nv {

class TDatabase;

// The analysis database: the stored analyses (Analysis, ExpDSMod, Links,
// Criterion, CriteriaProps, ExpObjects, ExpObjProps, Groups, Models, ModParams,
// OwnModPars, Constraints, ConstraintProps), the scratch list DSProp and the
// experiment templates (Templates).
//
// Declared types carry the field kinds of the database layer: VARCHAR(n) texts,
// TEXT memos (curve texts and template texts of any length), INTEGER, SMALLINT,
// FLOAT, BOOLEAN (0 or 1) and DATE ("yyyy-MM-dd"). Every table's key is its first
// field, an AUTOINCREMENT integer, so an id is never handed out twice, even after
// a delete. The twelve links are named foreign keys from a detail field to its
// master's key: a changed master key is carried to the details (ON UPDATE
// CASCADE), a delete of a master that still has details is refused (ON DELETE
// RESTRICT: engine code ecMasterHasDetails). ModParams.GroupID, Links.ModelID,
// Models.Link and ExpObjects.Link carry no rule. Index names are unique in the
// database: "<table>_<index>", e.g. "Analysis_AscName".

// The data module's table list, in its order: ModParams, OwnModPars,
// ExpObjProps, ExpObjects, ConstraintProps, Constraints, Links, Groups,
// CriteriaProps, Criterion, ExpDSMod, Models, Analysis, DSProp.
QStringList AnalysisTableNames();
// The further table an analysis database holds: Templates.
QStringList TemplateTableNames();
// A table an analysis database must not hold: Files.
QStringList ExcludedAnalysisTableNames();
// All fifteen tables in creation order (every master before its details).
QStringList AnalysisDatabaseTableNames();

// True when the table names are those of an analysis database: every table of
// AnalysisTableNames, none of ExcludedAnalysisTableNames, and exactly one table
// more (the templates), compared without regard to letter case.
bool IsAnalysisTableList(const QStringList& tableNames);
// The same test on the tables of an open database. Throws EDBEngineError.
bool HoldsAnalysisTables(const TDatabase& database);

// Creates the fifteen tables and their indexes in an open database that has none
// of them, in one transaction: a failure leaves none of them. `tableCreated`,
// when given, is called after each table (progress); an exception from it
// abandons the creation. Throws EDBEngineError.
void CreateAnalysisTables(TDatabase& database,
                          const std::function<void(const QString& table)>& tableCreated = {});

}  // namespace nv
