#pragma once
#include <QDate>
#include <QString>

#include "engine/storedanalysis.h"

namespace nv {
class TDBInfoNode;
}

namespace nvtest {

// Experiment persistence nodes of three kinds of fitted analysis, in the layout
// an experiment saves (field lines and five sub-nodes), for storing with
// nv::TStoredAnalysisWriter. The data sets name measurements rows by DbId; a test
// that loads the analyses back creates those rows in its measurements database.
// Every fixture's measurements alias is `alias`.

// One measured data set (DbId dataSetId) fitted by a two-exponential model with
// convolution, the chi-square target criterion and one text and one graphic
// fit-quality criterion.
void BuildFluorescenceAnalysis(nv::TDBInfoNode& root, const QString& alias = QStringLiteral("Measurements"),
                               int dataSetId = 1);

// A global analysis: two measured data sets (DbId firstDataSetId and the next)
// and one simulated data set, two models whose lifetimes are linked into two
// groups; the second model has a sub-model and an empty sub-model slot; the
// simulated source has a model part and a measured scatter part. The first
// model fits the first and the simulated data set, the second model the second.
void BuildGlobalAnalysis(nv::TDBInfoNode& root, const QString& alias = QStringLiteral("Measurements"),
                         int firstDataSetId = 2);

// An anisotropy analysis of one polarised data set (DbId dataSetId): fluorescence
// and anisotropy parameters, a constraint on each side, parallel and
// perpendicular curves and results.
void BuildAnisotropyAnalysis(nv::TDBInfoNode& root, const QString& alias = QStringLiteral("Measurements"),
                             int dataSetId = 4);

// A fixture node as the stored analysis the writer takes (its stored-experiment
// text read: StoredAnalysisFromNode), with its date and description.
nv::TStoredAnalysis StoredFixture(const nv::TDBInfoNode& node, const QDate& date,
                                  const QString& description = QString());

// Creates the analysis database in `directory` (which holds none) with `count`
// stored analyses, the three fixtures in turn, named "Analysis 1", "Analysis 2",
// ..., written in one transaction.
void MakeFixtureAnalysisDatabase(const QString& directory, int count,
                                 const QString& alias = QStringLiteral("Measurements"));

}  // namespace nvtest
