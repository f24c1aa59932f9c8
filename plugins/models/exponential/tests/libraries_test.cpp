// The built libraries, loaded from <build>/Lib as the host loads them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/constraint.h"
#include "framework/parameter.h"
#include "framework/pluginkinds.h"
#include "framework/thmodel.h"
#include "testsupport/tempdir.h"

using namespace nv;

namespace {

// Collects the standard output of a shell command. If the pipe cannot be opened the result is
// empty, which makes the export comparison fail instead of passing unnoticed. Lines longer than
// the buffer arrive in pieces and are joined again by the appending.
std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

// The trailing slash is needed because callers append the rest of the path directly.
std::string LibFolderOfBuild() { return (nvtest::BuildDir() / "Lib").string() + "/"; }

}  // namespace

TEST(ModelLibraries, ExportOnlyTheirTwoFunctions) {
  struct Case {
    const char* path;
    std::set<std::string> exports;
  };
  const Case cases[] = {
      {"Models/libexponential.so", {"GetTheorModelPtr", "FreeTheorModelPtr"}},
      {"Models/libanisotropy.so", {"GetTheorModelPtr", "FreeTheorModelPtr"}},
      {"Constraints/libratio.so", {"GetConstraintPtr", "FreeConstraintPtr"}},
  };
  for (const Case& c : cases) {
    const std::string path = LibFolderOfBuild() + c.path;
    std::set<std::string> exported;
    std::istringstream lines(RunCommand("nm -D --defined-only '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
      // A line reads as address, type letter and name; one with fewer fields leaves the name empty
      // and is skipped.
      std::istringstream fields(line);
      std::string address, type, name;
      fields >> address >> type >> name;
      static const std::set<std::string> kLinkerMarkers{"_init", "_fini", "_edata", "_end", "__bss_start"};
      if (!name.empty() && kLinkerMarkers.count(name) == 0) exported.insert(name);
    }
    // Comparing whole sets catches a missing function as well as an extra exported symbol.
    EXPECT_EQ(exported, c.exports) << path;
  }
}

TEST(ModelLibraries, LoadedModelsMakeTheirRatioConstraints) {
  TModelsLoader models;
  models.SetFolder(LibFolderOfBuild() + "Models/");
  TConstraintsLoader constraints;
  constraints.SetFolder(LibFolderOfBuild() + "Constraints/");
  EXPECT_EQ(constraints.Names(), (std::vector<std::string>{"Ratio"}));

  for (const char* type : {"Exponential", "Anisotropy"}) {
    TTheoreticalModel* m = models.CreateObject(type);
    ASSERT_NE(m, nullptr) << type;
    EXPECT_EQ(m->GetType(), type);
    m->SetRegistered(true);
    m->SetFluorParametersEnabled(true);
    m->SetAnisParametersEnabled(true);
    // Switching on and off again takes the model through both transitions before a constraint is
    // added.
    m->SetAnisotropyAnalysis(true);
    m->SetAnisotropyAnalysis(false);
    TBaseConstraint* c = m->AddFluorConstraint("Ratio");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetType(), "Ratio");
    // The constraint must work on the model's own parameter list, not on a separate one.
    EXPECT_EQ(c->Parameters, m->FluorParameters);
    // The constraint goes before its model, and both calls are expected to reset the caller's
    // pointer to null.
    m->DeleteFluorConstraint(c);
    EXPECT_EQ(c, nullptr);
    models.FreeObject(m);
    EXPECT_EQ(m, nullptr);
  }
}
