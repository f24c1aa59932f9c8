/*
 * Keeps the core's list of start-up hooks in step with its headers, and checks that missing wiring
 * is reported by name. The first test scans the header text for hook declarations and compares the
 * names found with those CoreHooks returns. The second empties the global hooks through a fixture,
 * sets them again step by step and watches when CheckCoreHooks throws. The hooks are shared by the
 * whole process, so the fixture has to put them back.
 */
#include "engine/corehooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/datasource.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nv::TCoreHook;

// The hooks the core's headers declare: function pointers that a program sets
// ("static int (*Name)(...)"), records of them ("extern TXxxHooks Name;") and the
// namespace-level setters of objects a program installs ("void SetName(T* x);").
std::string HookDeclaredBy(const std::string& line) {
  // Gives the text after the first open mark up to the next close mark, or to the end of the line
  // when there is no close mark; without the open mark it is empty.
  const auto between = [&](const std::string& open, const std::string& close) {
    const std::size_t from = line.find(open);
    if (from == std::string::npos) return std::string();
    const std::size_t begin = from + open.size();
    return line.substr(begin, line.find(close, begin) - begin);
  };
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Indentation is allowed here because such pointers are static class members: "  static int
  // (*ConfigDialogHook)(...)" gives "ConfigDialogHook".
  if (line.compare(first, 7, "static ") == 0 && line.find("(*") != std::string::npos)
    return between("(*", ")");
  if (line.rfind("extern ", 0) == 0) {
    const std::string type = between("extern ", " ");
    if (type.size() > 5 && type.ends_with("Hooks")) return between(type + " ", ";");
  }
  // The match must start in the first column, which leaves out indented member setters. "void
  // SetHost(THostServices* host);" would give "SetHost".
  if (line.rfind("void Set", 0) == 0 && line.find("*") != std::string::npos && line.ends_with(");"))
    return between("void ", "(");
  return {};
}

std::set<std::string> DeclaredHooks() {
  std::set<std::string> names;
  for (const char* folder : {"syslib", "framework", "engine"}) {
    // Subfolders are not entered, and each line is judged alone, so a declaration must fit on one
    // line to be found.
    for (const auto& entry : std::filesystem::directory_iterator(nvtest::SourceDir() / folder)) {
      if (entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        if (std::string name = HookDeclaredBy(line); !name.empty()) names.insert(name);
      }
    }
  }
  return names;
}

TEST(CoreHooks, ListsEveryHookTheCoreDeclares) {
  std::set<std::string> listed;
  for (const nv::TCoreHookState& state : nv::CoreHooks()) {
    const std::string name = state.Name;
    // Listed names may be qualified while the scan yields bare ones, so everything up to the last
    // colon is cut: "TExperiment::ConfigDialogHook" becomes "ConfigDialogHook".
    listed.insert(name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1));
  }
  EXPECT_EQ(DeclaredHooks(), listed) << "a hook of the core is missing from CoreHooks (engine/corehooks.cpp)";
  // Guards against a scan and a list that agree only because both are nearly empty.
  EXPECT_GE(listed.size(), 5u);
}

// Empties the hooks a program wires and restores them afterwards.
class UnwiredHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::SetHost(nullptr);
    nv::SetProgramLoader(nullptr);
    nv::TTheoreticalModel::ConstraintsEditorHook = nullptr;
    nv::TExperiment::ConfigDialogHook = nullptr;
  }
  void TearDown() override {
    nv::SetHost(host_);
    nv::SetProgramLoader(loader_);
    nv::TTheoreticalModel::ConstraintsEditorHook = editor_;
    nv::TExperiment::ConfigDialogHook = dialog_;
  }

  // These initialisers run when the fixture is constructed, before SetUp clears the hooks, so they
  // hold the earlier values. Host() is asked only when a host is installed.
  nv::THostServices* host_ = nv::HostInstalled() ? &nv::Host() : nullptr;
  nv::TDllLoader* loader_ = nv::ProgramLoader();
  int (*editor_)(nv::TTheoreticalModel*) = nv::TTheoreticalModel::ConstraintsEditorHook;
  int (*dialog_)(nv::TExperiment*) = nv::TExperiment::ConfigDialogHook;
};

TEST_F(UnwiredHooks, CheckNamesEachRequiredHookThatIsNotSet) {
  // The simulation code fills its hooks when the core loads.
  EXPECT_NO_THROW(nv::CheckCoreHooks({TCoreHook::SimulatedSources}));
  EXPECT_NO_THROW(nv::CheckCoreHooks({}));
  try {
    nv::CheckCoreHooks({TCoreHook::Host, TCoreHook::ExperimentConfigDialog, TCoreHook::SimulatedSources});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    // The message keeps the order of the request and leaves out SimulatedSources, which is set.
    EXPECT_STREQ(e.what(),
                 "Start-up wiring is incomplete, not set: the program's message boxes, events and help "
                 "(SetHost), the experiment configuration dialog (TExperiment::ConfigDialogHook)");
  }

  // The host is local to the test body; TearDown replaces the installed pointer once the body has
  // ended.
  nvtest::RecordingHost host;
  nv::SetHost(&host);
  nv::TExperiment::ConfigDialogHook = [](nv::TExperiment*) { return 1; };
  nv::TTheoreticalModel::ConstraintsEditorHook = [](nv::TTheoreticalModel*) { return 1; };
  EXPECT_NO_THROW(nv::CheckCoreHooks({TCoreHook::Host, TCoreHook::ExperimentConfigDialog,
                                      TCoreHook::ConstraintsEditor, TCoreHook::SimulatedSources}));
  // SetUp cleared the loader and nothing has set it since, so it still fails with the other hooks
  // in place.
  EXPECT_THROW(nv::CheckCoreHooks({TCoreHook::ProgramLoader}), std::logic_error);
}

}  // namespace
