/*
 * Checks a criterion that keeps one result store per data set and can save the series in a store
 * as text and load them back. A rig registers three data sets with a fake criterion, and the tests
 * then remove and re-add one, or write the lists of one store into a database node and read that
 * node into the store of another data set. The text form is pinned down character by character,
 * together with what does not survive it and which lines raise an error.
 */
#include "framework/fqcriterion.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "syslib/numtext.h"

using namespace nv;
using Lines = std::vector<std::string>;

namespace {

// Fills list 0 of a data set's store with one series of the data set's name.
class TFakeGraphic : public TGraphicFQCriterion {
 public:
  std::string GetType() override { return "FakeFQ"; }
  void Calculate(TFluorDataSet* d) override {
    TGraphicResultStore* store = GraphicResultOfDataSet(d);
    store->Series[0].Clear();
    store->Series[0].Add(new TFQSeries{d->Name, 255, {{0, 1}, {1, 2}}});
  }
};

// The criterion is declared after the data sets and so destroyed before them; it is given plain
// pointers to them, while the rig keeps the ownership.
struct FQRig {
  FQRig() {
    for (auto& d : sets) d = std::make_unique<TFluorDataSet>();
    sets[0]->Name = "first";
    sets[1]->Name = "second";
    sets[2]->Name = "third";
    for (auto& d : sets) criterion.AddDataSet(d.get());
  }
  std::unique_ptr<TFluorDataSet> sets[3];
  TFakeGraphic criterion;
};

TEST(FQCriterion, OneStorePerDataSetUntilItIsRemoved) {
  FQRig rig;
  EXPECT_EQ(rig.criterion.ResultStores.Count(), 3);
  EXPECT_EQ(rig.criterion.ResultIndex.Count(), 3);
  EXPECT_EQ(rig.criterion.ResultIndex.GetKey(1), rig.sets[1].get());
  rig.criterion.AddDataSet(rig.sets[1].get());  // already held
  EXPECT_EQ(rig.criterion.ResultStores.Count(), 3);

  TFQResultStore* old = rig.criterion.ResultOfDataSet(rig.sets[1].get());
  rig.criterion.RemoveDataSet(rig.sets[1].get());
  EXPECT_EQ(rig.criterion.ResultStores.Count(), 2);
  EXPECT_FALSE(rig.criterion.ResultStores.Contains(old));
  // A data set that is not held raises the error on lookup as well as on removal; neither returns
  // null or passes silently.
  EXPECT_THROW(rig.criterion.ResultOfDataSet(rig.sets[1].get()), EConvertError);
  EXPECT_THROW(rig.criterion.RemoveDataSet(rig.sets[1].get()), EConvertError);

  rig.criterion.AddDataSet(rig.sets[1].get());  // a new store for the data set
  // The index keeps the order of adding: the removal moved "third" down to 1, so the data set
  // added again comes last, at 2.
  EXPECT_EQ(rig.criterion.ResultIndex.GetKey(2), rig.sets[1].get());
  rig.criterion.Calculate(rig.sets[1].get());
  EXPECT_EQ(rig.criterion.GraphicResultOfDataSet(rig.sets[1].get())->Series[0][0]->Title, "second");

  EXPECT_TRUE(rig.criterion.IsGraphic());
  EXPECT_EQ(rig.criterion.GetCaption(), "FakeFQ");
  TInfoDescriptorNode node;
  rig.criterion.BuildInfoDescriptor(&node);
  EXPECT_EQ(node.Kind, "FCCriterion");
}

TEST(FQCriterion, SeriesAreSavedAsTextLinesAndLoadedBack) {
  FQRig rig;
  TGraphicResultStore* store = rig.criterion.GraphicResultOfDataSet(rig.sets[0].get());
  store->Series[0].Add(new TFQSeries{"Normal plot", 16711680, {{-1.5, 0.25}, {2, 1e-7}}});
  store->Series[0].Add(new TFQSeries{"a;b", 0, {}});
  TDBInfoNode node;
  rig.criterion.SaveDataSetResults(rig.sets[0].get(), &node);
  // Each list of the store gets a sub node of its own, even an empty one, so a list is found again
  // by its position.
  ASSERT_EQ(node.GetSubNodesCount(), 4);
  // A line is title;colour;points, with a blank after every coordinate. A series without points
  // therefore ends at its second semicolon.
  EXPECT_EQ(node.SubNode(0)->Fields, (Lines{"Normal plot;16711680;-1.5 0.25 2 1E-7 ", "a;b;0;"}));
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(node.SubNode(k)->Fields.empty());

  // Loading into the store of a data set with one older series in list 0 and one in list 1.
  TGraphicResultStore* target = rig.criterion.GraphicResultOfDataSet(rig.sets[2].get());
  target->Series[0].Add(new TFQSeries{"old", 1, {{9, 9}}});
  target->Series[1].Add(new TFQSeries{"kept", 2, {{8, 8}}});
  // The saved text uses a point whatever the setting is, so loading must not follow the comma set
  // here. The setting is global and is put back right after the call.
  FormatSettings.DecimalSeparator = ',';
  rig.criterion.LoadDataSetResults(rig.sets[2].get(), &node);
  FormatSettings.DecimalSeparator = '.';
  // Two series and not three: "old" was replaced, not added to.
  ASSERT_EQ(target->Series[0].Count(), 2);
  const TFQSeries& first = *target->Series[0][0];
  EXPECT_EQ(first.Title, "Normal plot");
  EXPECT_EQ(first.Color, 16711680);
  ASSERT_EQ(first.Points.size(), 2u);
  EXPECT_EQ(first.Points[0].X, -1.5);
  EXPECT_EQ(first.Points[1].Y, 1e-7);
  // A title holding ";" ends at it: the rest is taken for the colour.
  EXPECT_EQ(target->Series[0][1]->Title, "a");
  EXPECT_EQ(target->Series[0][1]->Color, 0);
  EXPECT_TRUE(target->Series[0][1]->Points.empty());
  // Sub node 1 was saved empty, and loading it leaves the series already in list 1 alone.
  EXPECT_EQ(target->Series[1][0]->Title, "kept");
}

TEST(FQCriterion, NonFiniteCoordinatesAreSavedAsZeroAndKeepThePairsInPlace) {
  FQRig rig;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TGraphicResultStore* store = rig.criterion.GraphicResultOfDataSet(rig.sets[0].get());
  store->Series[0].Add(new TFQSeries{"s", 1, {{1, nan}, {2, inf}, {-inf, 3}, {4, 5}}});
  TDBInfoNode node;
  rig.criterion.SaveDataSetResults(rig.sets[0].get(), &node);
  ASSERT_NO_THROW(rig.criterion.LoadDataSetResults(rig.sets[1].get(), &node));
  const TFQSeries& loaded = *rig.criterion.GraphicResultOfDataSet(rig.sets[1].get())->Series[0][0];
  ASSERT_EQ(loaded.Points.size(), 4u);
  // Only the bad coordinate becomes 0. Leaving it out instead would join 1 with the following 2
  // and shift every later pair.
  const double want[4][2] = {{1, 0}, {2, 0}, {0, 3}, {4, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(loaded.Points[i].X, want[i][0]) << i;
    EXPECT_EQ(loaded.Points[i].Y, want[i][1]) << i;
  }
}

TEST(FQCriterion, MalformedSavedLinesRaiseTheConversionError) {
  // In turn: no separator at all, a colour that is no number, a coordinate that is no number, and
  // three coordinates, which leave the last X without its Y.
  const char* lines[] = {"title without separators", "t;red;1 2 ", "t;1;1 x ", "t;1;1 2 3 "};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    FQRig rig;
    TDBInfoNode node;
    node.Add()->Fields.push_back(line);
    EXPECT_THROW(rig.criterion.LoadDataSetResults(rig.sets[0].get(), &node), EConvertError);
  }
}

}  // namespace
