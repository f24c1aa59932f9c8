// Fuzz target of the stored-analysis reader: the input is the rows of a small
// analysis database, a block a row ("[Table]" then one "Column=value" line a
// field; "\N" is NULL, a field left out is NULL). The rows are written into a
// fresh analysis database as they stand (foreign keys off, so that links may
// dangle) and analyses 1 and 2 are read. The reader may refuse; what it reads
// must hold what it promises: finite numbers, margins that are numbers, trees
// no deeper than the stated depth, model and group indexes that lead somewhere.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysisdb/analysisschema.h"
#include "analysisdb/storedanalysisreader.h"
#include "platform/database.h"
#include "platform/dberror.h"
#include "testsupport/fuzzdriver.h"

namespace {

// A row an input may hold at most, so that one input stays quick.
constexpr int kMaxRows = 4000;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "The reader broke its promise: %s\n", what.c_str());
  std::abort();
}

// The folder every input's database is written to (memory-backed when the
// system has it), and the bytes of an empty analysis database.
struct TPlace {
  QString folder;
  QByteArray empty;
  std::map<QString, QStringList> columns;  // by table name, folded to lower case

  TPlace() {
    static int argc = 1;
    static char name[] = "storedanalysis_fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = QStringLiteral("%1/nvfuzz-analysis-%2").arg(base).arg(getpid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/template");
    nv::TDatabase::CreateDatabase(folder + "/template",
                                  [](nv::TDatabase& db) { nv::CreateAnalysisTables(db); });
    QFile file(nv::TDatabase::DatabaseFile(folder + "/template"));
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    empty = file.readAll();
    nv::TDatabase db;
    db.SetDirectory(folder + "/template");
    db.Open();
    for (const QString& table : db.TableNames())
      for (const nv::TFieldDef& field : db.TableFields(table)) columns[table.toLower()] << field.name;
  }
  ~TPlace() { QDir(folder).removeRecursively(); }
};

TPlace& Place() {
  static TPlace place;
  return place;
}

struct TRow {
  QString table;
  QStringList columns;
  QVariantList values;
};

std::vector<TRow> ParseRows(const std::string& input) {
  std::vector<TRow> rows;
  const QStringList lines = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size())).split('\n');
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      if (static_cast<int>(rows.size()) >= kMaxRows) break;
      const QString table = line.mid(1, line.size() - 2);
      const auto known = Place().columns.find(table.toLower());
      rows.push_back({known == Place().columns.end() ? QString() : table, {}, {}});
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (rows.empty() || rows.back().table.isEmpty() || eq <= 0) continue;
    const QString column = line.left(eq);
    const QStringList& known = Place().columns[rows.back().table.toLower()];
    if (!known.contains(column, Qt::CaseInsensitive) ||
        rows.back().columns.contains(column, Qt::CaseInsensitive))
      continue;
    const QString value = line.mid(eq + 1);
    rows.back().columns << column;
    rows.back().values << (value == QLatin1String("\\N") ? QVariant() : QVariant(value));
  }
  return rows;
}

void CheckNumber(double value, const char* what) {
  if (!std::isfinite(value)) Broken(std::string(what) + " is not finite");
}

void CheckValueRow(const nv::TStoredValueRow& v) {
  CheckNumber(v.value, "a value");
  CheckNumber(v.minimum, "a margin");
  CheckNumber(v.maximum, "a margin");
  for (const std::optional<double>& bound : {v.ciLeft, v.ciRight})
    if (bound) CheckNumber(*bound, "an interval bound");
}

// Walks a tree without recursion, checking its depth and calling `each` on every node.
template <typename T, typename Children, typename Each>
void Walk(const T& root, const Children& children, const Each& each) {
  std::vector<std::pair<const T*, int>> stack{{&root, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > nv::kMaxStoredTreeDepth) Broken("a tree is deeper than the stated depth");
    each(*node);
    for (const T& child : children(*node)) stack.emplace_back(&child, depth + 1);
  }
}

void Check(const nv::TStoredAnalysis& a) {
  for (const nv::TStoredGroup& g : a.groups) CheckValueRow(g);
  Walk(
      a.experiment, [](const nv::TStoredObject& o) -> const auto& { return o.children; },
      [](const nv::TStoredObject&) {});
  const auto model = [&a](const nv::TStoredModel& m) {
    Walk(
        m, [](const nv::TStoredModel& n) -> const auto& { return n.subModels; },
        [&a](const nv::TStoredModel& n) {
          for (const nv::TStoredParameter& p : n.parameters) {
            CheckValueRow(p);
            if (p.groupIndex && (*p.groupIndex < 0 || *p.groupIndex >= static_cast<int>(a.groups.size())))
              Broken("a parameter names a group that is not read");
          }
        });
  };
  for (const nv::TStoredModel& m : a.models) model(m);
  for (const nv::TStoredDataSet& ds : a.dataSets) {
    for (const double number :
         {ds.compoundShift, ds.sampleGFactor, ds.scatterGFactor, ds.bMainFactor, ds.bAddFactor, ds.mainShift,
          ds.addShift, ds.mainDarkNoise, ds.addDarkNoise, ds.mainTUBackground, ds.addTUBackground,
          ds.mainIRFContribution, ds.addIRFContribution})
      CheckNumber(number, "a data set's number");
    if (ds.modelIndex && (*ds.modelIndex < 0 || *ds.modelIndex >= static_cast<int>(a.models.size())))
      Broken("a data set names a model that is not read");
    if (ds.endAnalysisAt < ds.startAnalysisAt) Broken("an inverted range was read");
    for (const nv::TStoredModel& m : ds.sourceModels) model(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPlace& place = Place();
  const std::vector<TRow> rows = ParseRows(std::string(reinterpret_cast<const char*>(data), size));
  const QString folder = place.folder + "/input";
  QDir().mkpath(folder);
  const QString file = nv::TDatabase::DatabaseFile(folder);
  for (const char* end : {"-wal", "-shm"}) QFile::remove(file + end);
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(place.empty) != place.empty.size())
      std::abort();
  }
  nv::TDatabase db;
  db.SetDirectory(folder);
  db.Open();
  db.Execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
  db.StartTransaction();
  for (const TRow& row : rows) {
    if (row.table.isEmpty() || row.columns.isEmpty()) continue;
    QStringList quoted, marks;
    for (const QString& column : row.columns) {
      quoted << nv::TDatabase::QuoteIdentifier(column);
      marks << QStringLiteral("?");
    }
    try {
      db.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(nv::TDatabase::QuoteIdentifier(row.table), quoted.join(','), marks.join(',')),
                 row.values);
    } catch (const nv::EDBEngineError&) {
      // A row its table refuses (a key twice, a flag of 7) is left out.
    }
  }
  db.Commit();
  for (qlonglong id : {1, 2}) {
    try {
      Check(nv::ReadStoredAnalysis(db, id));
    } catch (const nv::EStoredAnalysisError&) {
    } catch (const nv::EDBEngineError&) {
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // One global analysis: an experiment with its criterion, two groups, an
  // estimation model with a sub-model, two parameters linked into the groups,
  // a constraint, a measured and a simulated data set (its source a model
  // part), a criterion with its results.
  const std::string analysis =
      "[Analysis]\nAnalysisID=1\nName=Global\nAnalysisDate=2006-03-14\nCDBAlias=Measurements\n"
      "[ExpObjects]\nObjectID=1\nAnalysisID=1\nLink=\\N\nType=Experiment\n"
      "[ExpObjProps]\nObjectID=1\nName=AnalysisType\nValue=Fluorescence\n"
      "[ExpObjects]\nObjectID=2\nAnalysisID=1\nLink=1\nType=Criterion\n"
      "[ExpObjProps]\nObjectID=2\nName=Quadra\nValue=1.042\n"
      "[Groups]\nGroupID=1\nAnalysisID=1\nName=tau1\nValue=3.1\nFixed=0\nMinimum=0.01\nMaximum=100\n"
      "CILeft=2.9\nCIRight=3.3\nCIAnalysis=1\nGlobalIndex=0\nModified=0\n"
      "[Groups]\nGroupID=2\nAnalysisID=1\nName=tau2\nValue=0.52\nFixed=0\nMinimum=0.01\nMaximum=100\n"
      "CILeft=-\nCIRight=-\nCIAnalysis=0\nGlobalIndex=1\nModified=0\n"
      "[Models]\nModelID=1\nLink=\\N\nName=fit\nType=Exponential\nClass=Estimation Model\n"
      "[OwnModPars]\nModelID=1\nName=FluorExponentsCount\nValue=2\n"
      "[Models]\nModelID=2\nLink=1\nName=width\nType=Gaussian\nClass=Submodel\n"
      "[ModParams]\nModelID=1\nName=T1\nValue=3.1\nFixed=0\nMinimum=0.01\nMaximum=100\nCILeft=2.9\n"
      "CIRight=3.3\nCIAnalysis=1\nType=Fluorescence\nGlobalIndex=0\nGroupID=1\nModified=0\n"
      "[ModParams]\nModelID=1\nName=T2\nValue=0.52\nFixed=0\nMinimum=0.01\nMaximum=100\nCILeft=-\n"
      "CIRight=-\nCIAnalysis=0\nType=Fluorescence\nGlobalIndex=1\nGroupID=2\nModified=0\n"
      "[Constraints]\nConstraintID=1\nModelID=1\nName=ratio\nType=Ratio\nAnalysisType=Fluorescence\n"
      "[ConstraintProps]\nConstraintID=1\nName=Ratio\nValue=2\n"
      "[ExpDSMod]\nID=1\nDataSetID=2\nModelID=1\nAnalysisID=1\nDSName=NATA 0 mM KI\n"
      "DataSetType=Experimental\nBinning=1\nStartAnalysisAt=0\nEndAnalysisAt=9\nStartConvolutionAt=0\n"
      "StartCriterionAt=2\nCompoundShift=0\nGFactorSam=1\nParShift=0.25\nParTheorData=1 2 3 \n"
      "ParResiduals=0.1 -0.1 0 \n"
      "[ExpDSMod]\nID=2\nDataSetID=0\nModelID=1\nAnalysisID=1\nDSName=Simulated decay\n"
      "DataSetType=Simulated\nBinning=1\nStartAnalysisAt=0\nEndAnalysisAt=9\nStartConvolutionAt=0\n"
      "StartCriterionAt=0\n"
      "[Models]\nModelID=3\nLink=\\N\nName=source\nType=Exponential\nClass=Model\n"
      "[Links]\nExpDSModID=2\nModelID=3\n"
      "[Criterion]\nCriteriaID=1\nExpDSModID=1\nName=Quadra\nType=Text\n"
      "[CriteriaProps]\nCriteriaID=1\nName=Quadra\nValue=1.042\nType=Total\nExtension=\\N\n";
  // A second analysis that names the first one's model and links into its objects.
  const std::string second =
      "[Analysis]\nAnalysisID=2\nName=Other\n"
      "[ExpObjects]\nObjectID=10\nAnalysisID=2\nLink=\\N\nType=Experiment\n"
      "[ExpObjects]\nObjectID=11\nAnalysisID=2\nLink=2\nType=Criterion\n"
      "[ExpDSMod]\nID=10\nDataSetID=5\nModelID=1\nAnalysisID=2\nDSName=other\nDataSetType=Experimental\n"
      "StartAnalysisAt=0\nEndAnalysisAt=9\n";
  // Chains of 70 sub-models and 70 objects: past the stated depth.
  std::string deep = analysis;
  for (int i = 0; i < 70; ++i) {
    deep += "[Models]\nModelID=" + std::to_string(100 + i) + "\nLink=" + std::to_string(i == 0 ? 2 : 99 + i) +
            "\nName=s\nType=Gaussian\nClass=Submodel\n";
    deep += "[ExpObjects]\nObjectID=" + std::to_string(100 + i) +
            "\nAnalysisID=1\nLink=" + std::to_string(i == 0 ? 2 : 99 + i) + "\nType=Chain\n";
  }
  return {analysis, analysis + second, deep,
          "[Analysis]\nAnalysisID=1\nName=Cycle\n[ExpObjects]\nObjectID=1\nAnalysisID=1\nLink=2\nType="
          "Experiment\n"
          "[ExpObjects]\nObjectID=2\nAnalysisID=1\nLink=1\nType=Criterion\n"};
}
