// Stored analyses and stored-experiment texts load to the experiments the
// build before typed persistence loaded them to, and save to the same rows.
//
// tests/fixtures/storedreference holds what that build wrote (see its
// README): the databases of the analysis-table fixtures, of the window tests'
// analyses and of the example generator as SQL, the stored-experiment fuzz
// corpus (its seeds and regressions), and for each analysis and text the
// stored text of the experiment it loaded to (or the refusal) and the rows a
// save of that experiment wrote. The test loads the same with this build and
// compares field for field.
#include <gtest/gtest.h>

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysiswriter.h"
#include "corvina/experimmodule.h"
#include "corvina/storedanalysisload.h"
#include "engine/experim.h"
#include "engine/templatetext.h"
#include "framework/dbinfonode.h"
#include "measurementdb/measurementschema.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/deviates.h"
#include "testsupport/fittingfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TDBInfoNode;

// The noise generator's state at the start of each load, in the reference too.
constexpr std::int32_t kNoiseSeed = 123;

const std::filesystem::path& Reference() {
  static const std::filesystem::path path = nvtest::SourceDir() / "corvina/tests/fixtures/storedreference";
  return path;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// ---- the stored-experiment text: one field a line, "{" and "}" around a
// sub-node; "\" escapes a backslash, a line break and a leading brace.

void Escaped(const std::string& field, std::string& out) {
  if (!field.empty() && (field[0] == '{' || field[0] == '}')) out += '\\';
  for (const char c : field)
    out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  out += '\n';
}

std::string NodeText(const TDBInfoNode& node) {
  std::string text;
  for (const std::string& field : node.Fields) Escaped(field, text);
  for (int i = 0; i < node.GetSubNodesCount(); ++i) text += "{\n" + NodeText(*node.SubNode(i)) + "}\n";
  return text;
}

// Reads lines from `at` into node until its closing brace (or the end).
void ReadNode(const std::vector<std::string>& lines, std::size_t& at, TDBInfoNode& node) {
  while (at < lines.size()) {
    const std::string& line = lines[at++];
    if (line == "}") return;
    if (line == "{") {
      ReadNode(lines, at, *node.Add());
      continue;
    }
    std::string field;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        field += line[i];
        continue;
      }
      const char next = line[++i];
      field += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    node.Fields.push_back(field);
  }
}

// ---- rows: INSERT statements, in key order, values as the reference wrote them.

std::string Literal(const QVariant& v) {
  if (v.isNull()) return "NULL";
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
      return std::to_string(v.toLongLong());
    case QMetaType::Double: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", v.toDouble());
      std::string s = buffer;
      if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
      return s;
    }
    default: {
      std::string out = "'";
      for (char c : v.toString().toStdString()) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    }
  }
}

const QStringList kAnalysisTables = {"Analysis",  "ExpObjects", "ExpObjProps",  "Groups",          "Models",
                                     "ModParams", "OwnModPars", "Constraints",  "ConstraintProps", "ExpDSMod",
                                     "Links",     "Criterion",  "CriteriaProps"};

std::string Rows(nv::TDatabase& db, const QStringList& tables) {
  std::string out;
  for (const QString& table : tables) {
    QSqlQuery q = db.Run("SELECT * FROM \"" + table + "\" ORDER BY 1");
    const QSqlRecord r = q.record();
    while (q.next()) {
      std::string columns, values;
      for (int c = 0; c < r.count(); ++c) {
        columns += (c ? ", \"" : "\"") + r.fieldName(c).toStdString() + "\"";
        values += (c ? ", " : "") + Literal(q.value(c));
      }
      out += "INSERT INTO \"" + table.toStdString() + "\" (" + columns + ") VALUES (" + values + ");\n";
    }
  }
  return out;
}

// The rows a save of the experiment writes into a new analysis database.
std::string SavedRows(nv::TExperiment& e) {
  nvtest::TempDir dir;
  const QString folder = QString::fromStdString(dir.str()) + "/saved";
  QDir().mkpath(folder);
  nv::CreateAnalysisDatabase(folder);
  nv::TDatabase db;
  db.SetDirectory(folder);
  db.Open();
  nv::TStoredAnalysis stored = e.Stored();
  stored.date = "2006-03-14";
  nv::TStoredAnalysisWriter(db).Write(stored);
  const std::string rows = Rows(db, kAnalysisTables);
  db.Close();
  return rows;
}

// Runs the reference's statements in a new database: its tables emptied first,
// in the order the reference lists them, so its keys are not checked meanwhile.
void Fill(nv::TDatabase& db, const std::filesystem::path& statements) {
  const std::vector<std::string> lines = Lines(ReadText(statements));
  db.Execute("PRAGMA foreign_keys = OFF");
  nv::TTransaction transaction(db);
  QStringList emptied;
  for (const std::string& line : lines) {
    const QString table = QString::fromStdString(line).section('"', 1, 1);
    if (!emptied.contains(table)) {
      db.Execute("DELETE FROM \"" + table + "\"");
      emptied << table;
    }
    db.Execute(QString::fromStdString(line));
  }
  transaction.Commit();
}

// The differences of two texts, line by line, each with the line numbers and
// the sub-node path of the stored text it stands in ("2/0" is sub-node 0 of
// sub-node 2); empty when equal.
std::string Differences(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = Lines(expected), b = Lines(actual);
  std::string report;
  std::vector<int> path, counts{0};
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) && report.size() < 4000; ++i) {
    const std::string& x = i < a.size() ? a[i] : "<none>";
    const std::string& y = i < b.size() ? b[i] : "<none>";
    if (x == "{") {
      path.push_back(counts.back()++);
      counts.push_back(0);
    } else if (x == "}" && !path.empty()) {
      path.pop_back();
      counts.pop_back();
    }
    if (x == y) continue;
    std::string where;
    for (int p : path) where += "/" + std::to_string(p);
    report += "line " + std::to_string(i + 1) + " at " + (where.empty() ? "/" : where) + ":\n  expected " +
              x.substr(0, 200) + "\n  actual   " + y.substr(0, 200) + "\n";
  }
  return report;
}

// One case of the reference: the expected experiment text (or refusal) and rows.
void Compare(const std::string& name, const std::string& text, const std::string& rows) {
  SCOPED_TRACE(name);
  const std::filesystem::path base = Reference() / name;
  EXPECT_EQ(Differences(ReadText(base.string() + ".experiment.txt"), text), "") << name;
  const std::filesystem::path rowsFile = base.string() + ".rows.sql";
  if (std::filesystem::exists(rowsFile) || !rows.empty()) {
    const std::string expected = ReadText(rowsFile);
    EXPECT_EQ(Differences(expected, rows), "") << name << " rows";
  }
}

struct StoredReference : ::testing::Test {
  nvtest::RecordingHost host;
  nvtest::ProgramRig rig;
  nvtest::TempDir dir;

  // Both databases of a case behind its aliases, filled from the reference.
  nv::TAliasFile Databases(const std::string& name, const QString& analyses, const QString& measurements) {
    const QString root = QString::fromStdString(dir.str()) + "/" + QString::fromStdString(name);
    nv::TAliasFile aliases(root + "/user.conf", root + "/machine.conf");
    QDir().mkpath(root + "/a");
    QDir().mkpath(root + "/m");
    nv::CreateAnalysisDatabase(root + "/a");
    nv::CreateMeasurementsDatabase(root + "/m");
    aliases.SetAlias(analyses, root + "/a");
    aliases.SetAlias(measurements, root + "/m");
    for (const auto& [alias, file] :
         {std::pair{analyses, "analyses.sql"}, std::pair{measurements, "measurements.sql"}}) {
      nv::TDatabase db;
      db.SetAliasFile(aliases);
      db.SetAliasName(alias);
      db.Open();
      Fill(db, Reference() / name / file);
      db.Close();
    }
    return aliases;
  }

  // Loads analysis id as the main program opens it, then what `after` does;
  // gives the experiment's stored text (or the refusal) and its saved rows.
  // Simulated sources with Poisson noise draw from the process-wide noise
  // generator: each load starts from the seed the reference was made with.
  void Load(const nv::TAliasFile& aliases, const QString& alias, qlonglong id, const std::string& name,
            const std::function<void(nv::TExperiment&)>& after = {}) {
    nv::TExperimDBModule module;
    module.ExperimDatabase.SetAliasFile(aliases);
    module.MeasurementsDatabase.SetAliasFile(aliases);
    module.ReadAnalysisAlias = [alias] { return alias; };
    auto e = std::make_unique<nv::TExperiment>();
    std::string text, rows;
    nv::NoiseGeneratorState = kNoiseSeed;
    try {
      ASSERT_TRUE(module.OpenTables());
      std::uint64_t fingerprint = 0;
      nv::TStoredAnalysis stored = nv::ReadStoredExperiment(module, id, {}, fingerprint);
      module.CloseTables();
      e->Load(std::move(stored));
      if (after) after(*e);
      TDBInfoNode node;
      e->SaveToDataBase(&node);
      text = NodeText(node);
      rows = SavedRows(*e);
    } catch (const std::exception& error) {
      module.CloseTables();
      text = std::string("refused\n") + error.what() + "\n";
    }
    Compare(name, text, rows);
  }
};

TEST_F(StoredReference, TheAnalysisTableFixtures) {
  const nv::TAliasFile aliases = Databases("fixtures", "Analyses", "Measurements");
  for (int id = 1; id <= 3; ++id) Load(aliases, "Analyses", id, "fixtures/analysis-" + std::to_string(id));
}

TEST_F(StoredReference, TheAnalysesOfTheWindowTests) {
  const nv::TAliasFile aliases = Databases("window", "Analyses", "Measurements");
  for (int id = 1; id <= 4; ++id) Load(aliases, "Analyses", id, "window/analysis-" + std::to_string(id));
}

TEST_F(StoredReference, TheExampleDatabasesAndTheirTemplate) {
  const nv::TAliasFile aliases = Databases("examples", "ExampleAnalyses", "ExampleMeasurements");
  for (int id = 1; id <= 3; ++id)
    Load(aliases, "ExampleAnalyses", id, "examples/analysis-" + std::to_string(id));
  nv::TDatabase db;
  db.SetAliasFile(aliases);
  db.SetAliasName("ExampleAnalyses");
  db.Open();
  const std::string text = db.ExecuteScalar("SELECT Template FROM Templates").toString().toStdString();
  db.Close();
  Load(aliases, "ExampleAnalyses", 3, "examples/template",
       [&text](nv::TExperiment& e) { nv::TTemplateReader(e).Apply(text); });
}

TEST_F(StoredReference, TheStoredExperimentFuzzCorpus) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Reference() / "texts")) {
    const std::string file = entry.path().filename().string();
    if (file.size() < 7 || file.substr(file.size() - 7) != ".in.txt") continue;
    const std::string name = "texts/" + file.substr(0, file.size() - 7);
    ++cases;
    const std::string input = ReadText(entry.path());
    const std::vector<std::string> lines = Lines(input);
    std::size_t at = 0;
    TDBInfoNode node;
    ReadNode(lines, at, node);
    auto e = std::make_unique<nv::TExperiment>();
    std::string text, rows;
    nv::NoiseGeneratorState = kNoiseSeed;
    try {
      e->LoadFromDataBase(&node);
      TDBInfoNode saved;
      e->SaveToDataBase(&saved);
      text = NodeText(saved);
      rows = SavedRows(*e);
    } catch (const std::exception& error) {
      text = std::string("refused\n") + error.what() + "\n";
    }
    Compare(name, text, rows);
  }
  EXPECT_EQ(cases, 12);
}

}  // namespace
