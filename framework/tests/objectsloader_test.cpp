/*
 * Runs the plug-in loaders over temporary folders filled with fixture libraries. SetFolder goes
 * through the library files in name order, makes a sample object from each usable one to learn its
 * type, keeps the type name and path, and leaves the libraries unloaded. CreateObject then loads
 * the library of the wanted type again, and FreeObject lets it go with its last object. The tests
 * watch this from outside: IsLoaded asks whether a path is in memory, and RecordingHost collects
 * the message boxes that would report an error.
 */
#include "framework/objectsloader.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tests/loaderfixtures.h"
#include "testsupport/recordinghost.h"
#include "testsupport/tempdir.h"

namespace {

using nvfx::IsLoaded;
using nvfx::PlaceFixture;
using Strings = std::vector<std::string>;

TEST(ObjectsLoader, KeepsLibrariesWithBothExportsInFileNameOrder) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  // Written against the name order, so a listing in creation order shows.
  dir.WriteFile("e_broken.so", "not a library");
  const std::string good = PlaceFixture(dir.path(), "Objects", "fx_good", "d_good.so");
  PlaceFixture(dir.path(), "Objects", "fx_good", "c_good.txt");
  const std::string half = PlaceFixture(dir.path(), "Objects", "fx_factoryonly", "b_half.so");
  const std::string other = PlaceFixture(dir.path(), "Objects", "fx_other", "a_other.so");
  const auto cwd = std::filesystem::current_path();

  // Four .so files are listed: a_other, b_half, d_good and e_broken; the .txt copy is not counted.
  // Dropping b_half makes d_good index 1 of 3, and e_broken is still in that count.
  nvfx::TFxObjectsLoader loader;
  Strings progress;
  // The sample is used during the call only: the libraries are unloaded by the time SetFolder
  // returns, so a stored pointer would be left without its code.
  loader.OnProgress = [&](nvfx::TFxObject* sample, int index, int count) {
    progress.push_back(sample->GetType() + " " + std::to_string(index) + "/" + std::to_string(count));
  };
  loader.SetFolder(dir.str());

  EXPECT_EQ(loader.Names(), (Strings{"FxOther", "FxGood"}));
  EXPECT_EQ(loader.Libraries(), (Strings{other, good}));
  EXPECT_EQ(loader.Folder(), dir.str());
  // The half library was dropped before the good one was reached.
  EXPECT_EQ(progress, (Strings{"FxOther 0/4", "FxGood 1/3"}));
  // Files that cannot be used are passed over without a message.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  for (const std::string& path : {good, half, other}) EXPECT_FALSE(IsLoaded(path)) << path;
}

TEST(ObjectsLoader, LoadsOnlyAFolderThatDiffers) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  PlaceFixture(dir.path() / "A", "Objects", "fx_good", "good.so");
  PlaceFixture(dir.path() / "A", "Objects", "fx_other", "other.so");
  const std::string b = PlaceFixture(dir.path() / "B", "Objects", "fx_other", "other.so");

  nvfx::TFxObjectsLoader loader;
  int samples = 0;
  loader.OnProgress = [&](nvfx::TFxObject*, int, int) { ++samples; };
  loader.SetFolder((dir.path() / "A").string());
  // The folder is unchanged, so no second scan runs and samples stays 2 instead of reaching 4.
  loader.SetFolder((dir.path() / "A").string());
  EXPECT_EQ(samples, 2);
  EXPECT_EQ(loader.Names(), (Strings{"FxGood", "FxOther"}));

  loader.SetFolder((dir.path() / "B").string());
  // A new folder replaces the lists; names from A are not kept.
  EXPECT_EQ(loader.Names(), (Strings{"FxOther"}));
  EXPECT_EQ(loader.Libraries(), (Strings{b}));
}

TEST(ObjectsLoader, MissingFolderGivesNoTypesWhateverTheCurrentDirectory) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  PlaceFixture(dir.path(), "Objects", "fx_good", "good.so");
  const auto cwd = std::filesystem::current_path();
  // The current directory holds a valid library, so a scan that fell back to it would show FxGood.
  std::filesystem::current_path(dir.path());

  nvfx::TFxObjectsLoader loader;
  loader.SetFolder((dir.path() / "missing").string());
  std::filesystem::current_path(cwd);

  EXPECT_TRUE(loader.Names().empty());
  EXPECT_TRUE(loader.Libraries().empty());
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ObjectsLoader, EachObjectKeepsItsLibraryLoaded) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  const std::string good = PlaceFixture(dir.path(), "Objects", "fx_good", "good.so");
  nvfx::TFxObjectsLoader loader;
  loader.SetFolder(dir.str());
  ASSERT_FALSE(IsLoaded(good));

  // Type names are found in any letter case.
  nvfx::TFxObject* first = loader.CreateObject("fxGOOD");
  nvfx::TFxObject* second = loader.CreateObject("FxGood");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetType(), "FxGood");
  EXPECT_TRUE(IsLoaded(good));

  // FreeObject takes the pointer by reference and clears it. The second object still needs the
  // library, so it is unloaded with the last free, not this one.
  loader.FreeObject(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(IsLoaded(good));
  loader.FreeObject(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_FALSE(IsLoaded(good));

  // A null pointer is accepted and shows no message.
  nvfx::TFxObject* none = nullptr;
  loader.FreeObject(none);
  EXPECT_TRUE(host.boxes.empty());
}

TEST(ObjectsLoader, UnknownTypeShowsTheErrorOnceAndGivesNull) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  PlaceFixture(dir.path(), "Objects", "fx_good", "good.so");
  nvfx::TFxObjectsLoader loader;
  loader.SetFolder(dir.str());

  EXPECT_EQ(loader.CreateObject("FxMissing"), nullptr);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find the library for \"FxMissing\" object");
  EXPECT_EQ(host.boxes[0].caption, host.title);
  EXPECT_EQ(host.boxes[0].kind, nv::mkError);
  EXPECT_TRUE(host.boxes[0].beep);
}

TEST(ObjectsLoader, RejectsALaterLibraryOfATypeAlreadyLoaded) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  const std::string first = PlaceFixture(dir.path(), "Objects", "fx_good", "a_good.so");
  const std::string twin = PlaceFixture(dir.path(), "Objects", "fx_good", "b_twin.so");
  nvfx::TFxObjectsLoader loader;
  // Name order decides which twin stays: a_good.so is taken first, and b_twin.so is refused with a
  // message naming its path.
  loader.SetFolder(dir.str());

  EXPECT_EQ(loader.Names(), (Strings{"FxGood"}));
  EXPECT_EQ(loader.Libraries(), (Strings{first}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find(twin), std::string::npos) << host.boxes[0].text;
  EXPECT_FALSE(IsLoaded(twin));

  nvfx::TFxObject* object = loader.CreateObject("FxGood");
  EXPECT_TRUE(IsLoaded(first));
  EXPECT_FALSE(IsLoaded(twin));
  loader.FreeObject(object);
  EXPECT_FALSE(IsLoaded(first));
}

TEST(ObjectsLoader, ObjectItDidNotMakeIsReportedAndNotFreed) {
  nvtest::RecordingHost host;
  nvtest::TempDir dir;
  const std::string a = PlaceFixture(dir.path() / "A", "Objects", "fx_good", "good.so");
  PlaceFixture(dir.path() / "B", "Objects", "fx_good", "good.so");
  // Both loaders know the type FxGood, so the name alone cannot tell who owns an object; other
  // must notice that it did not make this one.
  nvfx::TFxObjectsLoader maker, other;
  maker.SetFolder((dir.path() / "A").string());
  other.SetFolder((dir.path() / "B").string());

  nvfx::TFxObject* object = maker.CreateObject("FxGood");
  ASSERT_NE(object, nullptr);
  std::vector<int> deleted;
  object->DeleteLog = &deleted;
  nvfx::TFxObject* held = object;

  other.FreeObject(object);
  // The refused pointer is left set, so that maker can still free it.
  EXPECT_EQ(object, held);
  EXPECT_TRUE(deleted.empty());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot find the library for \"FxGood\" object");

  maker.FreeObject(object);
  EXPECT_EQ(deleted.size(), 1u);
  EXPECT_FALSE(IsLoaded(a));
}

TEST(MethodsLoader, KeepsOnlyMethodsServingItsFilter) {
  nvtest::TempDir dir;
  const std::string other = PlaceFixture(dir.path(), "Methods", "fx_othermethod", "a_other.so");
  const std::string quadra = PlaceFixture(dir.path(), "Methods", "fx_quadramethod", "b_quadra.so");
  struct Case {
    std::string filter;
    Strings names;
    Strings libraries;
  };
  // Two of the filters do not occur in the type name they select, and an empty filter selects
  // nothing instead of everything.
  const Case cases[] = {
      {"Quadra", {"FxQuadraMethod"}, {quadra}},
      {"verisim_P", {"FxQuadraMethod"}, {quadra}},
      {"Verisim_mn", {"FxOtherMethod"}, {other}},
      {"Gauss", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    nvfx::TFxMethodsLoader loader;
    // The filter has to be in place before SetFolder, which picks the methods as it scans.
    loader.SetFilter(c.filter);
    loader.SetFolder(dir.str());
    EXPECT_EQ(loader.Names(), c.names);
    EXPECT_EQ(loader.Libraries(), c.libraries);
    EXPECT_FALSE(IsLoaded(other));
    EXPECT_FALSE(IsLoaded(quadra));
  }

  nvfx::TFxMethodsLoader loader;
  loader.SetFilter("Quadra");
  loader.SetFolder(dir.str());
  nvfx::TFxMethod* method = loader.CreateObject("FxQuadraMethod");
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(IsLoaded(quadra));
  EXPECT_FALSE(IsLoaded(other));
  loader.FreeObject(method);
  EXPECT_FALSE(IsLoaded(quadra));
}

}  // namespace
