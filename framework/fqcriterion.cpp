/*
 * Keeps one result store per data set and, for graphic criteria, turns the stored series into text
 * lines and back. ResultStores holds the stores for freeing, while ResultIndex finds them by data
 * set, so adding and removing must change both. A data set has to be added before its results can
 * be looked up, saved or loaded; the lookup throws otherwise.
 */
#include "framework/fqcriterion.h"

#include <cmath>
#include <string>

#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv {

TFQResultStore::~TFQResultStore() = default;

TBaseFQCriterion::TBaseFQCriterion() = default;

// FreeResultStore cannot be used here, as the derived part of the object is already gone. A
// derived destructor that called FreeResultStores leaves this loop nothing to do.
TBaseFQCriterion::~TBaseFQCriterion() {
  while (!ResultStores.IsEmpty()) delete ResultStores.Extract(0);
  ResultIndex.Clear();
}

void TBaseFQCriterion::FreeResultStores() {
  while (!ResultStores.IsEmpty()) FreeResultStore(ResultStores.Extract(0));
  ResultIndex.Clear();
}

void TBaseFQCriterion::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "FCCriterion";
}

std::string TBaseFQCriterion::GetCaption() { return GetType(); }

void TBaseFQCriterion::AddDataSet(TFluorDataSet* dataSet) {
  // A second store for the same data set would make the lookup by key ambiguous.
  if (dataSet == nullptr || ResultIndex.IndexOfKey(dataSet) >= 0) return;
  TFQResultStore* store = CreateResultStore();
  ResultStores.Add(store);
  ResultIndex.Add(dataSet, store);
}

TFQResultStore* TBaseFQCriterion::ResultOfDataSet(TFluorDataSet* dataSet) const {
  const int index = ResultIndex.IndexOfKey(dataSet);
  if (index < 0) {
    const std::string name = dataSet != nullptr ? dataSet->Name : std::string();
    throw EConvertError("The fit-quality criterion holds no result of the data set \"" + name + "\"");
  }
  return ResultIndex.GetValue(index);
}

void TBaseFQCriterion::RemoveDataSet(TFluorDataSet* dataSet) {
  // Throws for an unknown data set before either container changes. The store then leaves both
  // containers before it is freed, so neither is left pointing at deleted memory.
  TFQResultStore* store = ResultOfDataSet(dataSet);
  ResultStores.Remove(store);
  ResultIndex.Delete(ResultIndex.IndexOfKey(dataSet));
  FreeResultStore(store);
}

TGraphicFQCriterion::TGraphicFQCriterion() = default;

// Called at this level because the virtual FreeResultStore still resolves to this class's version;
// once the base destructor runs it no longer does.
TGraphicFQCriterion::~TGraphicFQCriterion() { FreeResultStores(); }

TGraphicResultStore* TGraphicFQCriterion::GraphicResultOfDataSet(TFluorDataSet* dataSet) const {
  // The unchecked cast relies on CreateResultStore: a derived class that overrides it has to
  // return a TGraphicResultStore.
  return static_cast<TGraphicResultStore*>(ResultOfDataSet(dataSet));
}

bool TGraphicFQCriterion::IsGraphic() { return true; }

TFQResultStore* TGraphicFQCriterion::CreateResultStore() { return new TGraphicResultStore; }

void TGraphicFQCriterion::FreeResultStore(TFQResultStore* store) {
  auto* graphic = static_cast<TGraphicResultStore*>(store);
  if (graphic == nullptr) return;
  for (TOwnedList<TFQSeries>& list : graphic->Series) list.Clear();
  delete graphic;
}

namespace {

// A non-finite coordinate is written as 0: the number reader has no token for
// "NAN" or "INF", so the pairs after it would be read shifted.
std::string StoredNumber(double x) { return FloatToStrExact(std::isfinite(x) ? x : 0.0); }

}  // namespace

void TGraphicFQCriterion::SaveDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) {
  const TGraphicResultStore* store = GraphicResultOfDataSet(dataSet);
  TDBInfoNode* sub[kFQCurveKinds];
  // All four sub-nodes are added even when a list is empty, because loading recognises the curve
  // kind by position alone.
  for (TDBInfoNode*& s : sub) s = node->Add();
  for (int k = 0; k < kFQCurveKinds; ++k) {
    for (const TFQSeries* series : store->Series[k]) {
      std::string line = series->Title + ";" + IntToStr(series->Color) + ";";
      for (const TFQPoint& p : series->Points) line += StoredNumber(p.X) + " " + StoredNumber(p.Y) + " ";
      sub[k]->Fields.push_back(std::move(line));
    }
  }
}

namespace {

// Title, colour and points of one saved line. The colour and the points are
// found from the end (the point text holds no ";"), so a title that held ";"
// loads cut at its first ";" instead of making the whole result unreadable.
void ReadSeries(const std::string& line, TFQSeries& series) {
  const std::size_t first = line.find(';');
  const std::size_t last = line.rfind(';');
  if (first == std::string::npos || first == last)
    throw EConvertError("'" + line + "' is not a saved result series");
  // In "a;b;255;1 2 " the last separator is at 7 and the one before it at 3, so the colour is
  // "255" and the points are "1 2 ", while the title ends at position 1 as "a". With just two
  // separators, this search finds the first one again.
  const std::size_t colour = line.rfind(';', last - 1);
  series.Title = line.substr(0, first);
  series.Color = StrToInt(line.substr(colour + 1, last - colour - 1));
  // Loading reuses existing series, so old points have to go first.
  series.Points.clear();
  TStringDataLoader reader(line.substr(last + 1));
  while (!reader.IsEnd()) {
    const double x = reader.GetNextValue();
    // Running out of numbers in place of an X is the normal end, as saved text ends with a space;
    // running out in place of a Y is an error.
    if (reader.Empty) break;
    const double y = reader.GetNextValue();
    if (reader.Empty) throw EConvertError("'" + line + "' holds an X value without its Y value");
    series.Points.push_back(TFQPoint{x, y});
  }
}

}  // namespace

void TGraphicFQCriterion::LoadDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) {
  TGraphicResultStore* store = GraphicResultOfDataSet(dataSet);
  for (int k = 0; k < kFQCurveKinds; ++k) {
    const TDBInfoNode* sub = node->SubNode(k);
    // A missing sub-node leaves the series of that curve kind as they were.
    if (sub == nullptr) continue;
    TOwnedList<TFQSeries>& list = store->Series[k];
    while (list.Count() < static_cast<int>(sub->Fields.size())) list.Add(new TFQSeries);
    for (std::size_t j = 0; j < sub->Fields.size(); ++j)
      ReadSeries(sub->Fields[j], *list.Get(static_cast<int>(j)));
  }
}

}  // namespace nv
