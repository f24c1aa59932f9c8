#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/baseobject.h"
#include "framework/typedlists.h"

namespace nv {

class TBaseCriterion;
class TDBInfoNode;
class TFluorDataSet;
class TInfoDescriptorNode;

// One point of a result series.
struct TFQPoint {
  double X = 0.0;
  double Y = 0.0;
};

// A result series of a graphic fit-quality criterion: plain data that the
// programs draw as a line series.
struct TFQSeries {
  std::string Title;
  // A colour as the chart adapter takes it (0x00BBGGRR).
  std::int32_t Color = 0;
  std::vector<TFQPoint> Points;
};

// Curve kinds of a result store, in store order: the residual curves of the
// data set the result was computed from.
enum TFQCurveKind : int { fqTotal = 0, fqParallel = 1, fqPerpendicular = 2, fqAnisotropy = 3 };
inline constexpr int kFQCurveKinds = 4;

// The result of a fit-quality criterion for one data set; its form belongs to
// the concrete criterion class that made it.
class TFQResultStore {
 public:
  virtual ~TFQResultStore();
};

// The store of a graphic criterion: four lists of series, one per curve kind.
class TGraphicResultStore : public TFQResultStore {
 public:
  TOwnedList<TFQSeries> Series[kFQCurveKinds];
};

// The store a text criterion fills and the program shows: four lists of
// "Name=Value" lines, one per curve kind, shown as "Name: Value".
class TTextResultStore : public TFQResultStore {
 public:
  std::vector<std::string> Lines[kFQCurveKinds];
};

// Base class of the fit-quality criteria, which judge a finished fit data set by
// data set. It keeps one result store per data set of the experiment, made by
// the concrete class. The program carries its own code of AddDataSet,
// ResultOfDataSet and RemoveDataSet and calls the rest through the slots, so the
// field order and slot order are a contract between the program and every
// fit-quality library: append, never reorder.
class TBaseFQCriterion : public TBaseObject {
 public:
  TBaseFQCriterion();
  // Deletes the stores still held (a derived class whose stores need more than
  // their destructor frees them itself with FreeResultStores first).
  ~TBaseFQCriterion() override;

  // ---- fields (contract order)

  // The experiment's target criterion; not owned; null after construction.
  TBaseCriterion* Criterion = nullptr;
  // The store of each data set, in the order the data sets were added.
  TPairList<TFluorDataSet*, TFQResultStore*> ResultIndex;
  // Every store the criterion made and has not freed, in creation order; freed
  // through FreeResultStore.
  TTypifiedList<TFQResultStore> ResultStores;

  // ---- TBaseObject slots

  // Base registration, then the node's kind "FCCriterion".
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // GetType().
  std::string GetCaption() override;

  // ---- virtual operations (slot order after the seven of TBaseObject)

  virtual std::string GetType() = 0;
  // Replaces the content of the data set's store.
  virtual void Calculate(TFluorDataSet* dataSet) = 0;
  virtual void SaveDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) = 0;
  virtual void LoadDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) = 0;
  virtual bool IsGraphic() = 0;
  virtual TFQResultStore* CreateResultStore() = 0;
  virtual void FreeResultStore(TFQResultStore* store) = 0;

  // ---- non-virtual members

  // Makes a store for the data set; nothing for null or a data set already held.
  void AddDataSet(TFluorDataSet* dataSet);
  // The data set's store; raises EConvertError for a data set without one.
  TFQResultStore* ResultOfDataSet(TFluorDataSet* dataSet) const;
  // Frees the data set's store and forgets the data set; EConvertError for a
  // data set without one.
  void RemoveDataSet(TFluorDataSet* dataSet);

 protected:
  // Frees every store, first made first, with FreeResultStore; called by the
  // destructor of a class that overrides FreeResultStore.
  void FreeResultStores();
};

// Base of the criteria whose results are series (normal probability,
// heteroscedasticity): TGraphicResultStore stores, saved as text lines.
class TGraphicFQCriterion : public TBaseFQCriterion {
 public:
  TGraphicFQCriterion();
  ~TGraphicFQCriterion() override;

  // The data set's store (ResultOfDataSet) as a graphic store.
  TGraphicResultStore* GraphicResultOfDataSet(TFluorDataSet* dataSet) const;

  // Adds four sub-nodes; every series of list k becomes one field line of
  // sub-node k: the title, ";", the colour as a decimal integer, ";", then
  // "X Y " for every point ('.' decimals). A title holding ";" loads cut at
  // its first ";".
  void SaveDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) override;
  // Series j of list k takes line j of sub-node k (series are appended as
  // needed; series beyond the lines keep what they held). EConvertError for a
  // line without its two ";", a colour that is no integer, a malformed number
  // or an X without its Y.
  void LoadDataSetResults(TFluorDataSet* dataSet, TDBInfoNode* node) override;
  // True.
  bool IsGraphic() override;
  // A TGraphicResultStore with four empty lists.
  TFQResultStore* CreateResultStore() override;
  // Deletes the series of each list, first to last, then the store.
  void FreeResultStore(TFQResultStore* store) override;
};

}  // namespace nv
