/*
 * Loads fixture libraries from a temporary plugin root and checks what the loader tells its
 * progress display, its host and its callers. PlaceFixture puts libraries into one folder for each
 * kind, and constructing the loader does all the loading, in the order models, criteria, scatters,
 * fit quality criteria. After that the loader answers by name or index and creates and frees
 * objects. RecordingHost notes the message processing and the message boxes meanwhile.
 */
#include "framework/dllloader.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tests/loaderfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nvfx::PlaceFixture;
using Strings = std::vector<std::string>;
using TFxDllLoader = nv::TDllLoaderOf<nvfx::TFxObject, nvfx::TFxObject, nvfx::TFxObject, nvfx::TFxObject>;

// Records what the splash is told, and its closing.
class RecordingProgress : public nv::TLoadProgress {
 public:
  // The log is held by reference and must outlive this object. The loader owns the progress and
  // destroys it once loading ends, so "closed" is already logged when the loader's constructor
  // returns.
  explicit RecordingProgress(Strings& log) : log_(log) {}
  ~RecordingProgress() override { log_.push_back("closed"); }
  void Show() override { log_.push_back("show"); }
  void BeginStage(const std::string& stageText) override { log_.push_back("stage " + stageText); }
  void ShowLibrary(const std::string& typeName, int index, int count) override {
    log_.push_back("library " + typeName + " " + std::to_string(index) + "/" + std::to_string(count));
  }
  void SetStagesDone(int stagesDone) override { log_.push_back("done " + std::to_string(stagesDone)); }

 private:
  Strings& log_;
};

TEST(DllLoader, LoadsTheFourKindsBehindTheProgress) {
  nvtest::RecordingHost host;
  nvtest::TempDir root;
  PlaceFixture(root.path() / "Models", "Objects", "fx_good", "a.so");
  PlaceFixture(root.path() / "Models", "Objects", "fx_other", "b.so");
  PlaceFixture(root.path() / "Criter", "Objects", "fx_good", "c.so");
  // This library is passed over: the stage below counts 1 library, not 2, and no message box
  // reports it.
  PlaceFixture(root.path() / "FQCriterions", "Objects", "fx_factoryonly", "x.so");
  const std::string fq = PlaceFixture(root.path() / "FQCriterions", "Objects", "fx_other", "y.so");
  nvfx::ScopedPluginRoot plugin_root(root.str());

  Strings log;
  TFxDllLoader loader(std::make_unique<RecordingProgress>(log));

  // Library indexes start at 0, while the stages done count from 1. The scatters have no folder
  // here, yet their stage is still announced and counted. Showing, 4 libraries and 4 stages make
  // the 9 calls checked below.
  EXPECT_EQ(log, (Strings{
                     "show",
                     "stage Loading theoretical models:",
                     "library FxGood 0/2",
                     "library FxOther 1/2",
                     "done 1",
                     "stage Loading target criteria:",
                     "library FxGood 0/1",
                     "done 2",
                     "stage Loading scatters:",
                     "done 3",
                     "stage Loading fit quality criteria:",
                     "library FxOther 0/1",
                     "done 4",
                     "closed",
                 }));
  // Once after showing, once a library and once a stage.
  EXPECT_EQ(host.process_messages_calls, 9);
  EXPECT_TRUE(host.boxes.empty());

  EXPECT_EQ(loader.RootPath(), root.str() + "/");
  // The name getters append to the list, so a caller that wants only the new names clears it
  // first.
  Strings names{"earlier"};
  loader.GetModelNames(names);
  EXPECT_EQ(names, (Strings{"earlier", "FxGood", "FxOther"}));
  names.clear();
  loader.GetScatterNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(loader.GetModelName(1), "FxOther");
  EXPECT_EQ(loader.GetCriterionName(0), "FxGood");
  EXPECT_EQ(loader.GetFQCriterionName(0), "FxOther");
  EXPECT_EQ(loader.FQCriterionsLoader().Libraries(), (Strings{fq}));

  // The type name is matched without regard to letter case.
  nvfx::TFxObject* model = loader.CreateModel("fxother");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetType(), "FxOther");
  // FreeModel also sets the caller's pointer to null, so it cannot be used again by mistake.
  loader.FreeModel(model);
  EXPECT_EQ(model, nullptr);
  // Each kind has its own list: FxGood is loaded as a model and a criterion but not as a scatter.
  // The request gives null and one message box.
  EXPECT_EQ(loader.CreateScatter("FxGood"), nullptr);
  EXPECT_EQ(host.boxes.size(), 1u);
}

// Takes the root as an argument, with a null progress. Folders missing under the root just leave
// their lists empty.
TEST(DllLoader, LoadsWithoutProgress) {
  nvtest::RecordingHost host;
  nvtest::TempDir root;
  PlaceFixture(root.path() / "Criter", "Objects", "fx_good", "c.so");
  TFxDllLoader loader(root.str() + "/", nullptr);
  EXPECT_TRUE(loader.ModelsLoader().Names().empty());
  EXPECT_EQ(loader.CriterionsLoader().Names(), (Strings{"FxGood"}));
}

}  // namespace
