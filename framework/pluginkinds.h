#pragma once
// The seven kinds of plug-in: the base class of each kind, the two functions its
// libraries export, its folder under the plug-in root, and its loader.
//
// The base classes are only declared here. A translation unit that creates or
// destroys one of these loaders must also include the kind's base class header,
// since the loader calls GetType (and, for methods, GetServedCriterions).
#include "framework/objectsloader.h"

namespace nv {

class TTheoreticalModel;
class TBaseCriterion;
class TBaseScatter;
class TBaseFQCriterion;
class TBaseWeight;
class TBaseMethod;
class TBaseConstraint;

template <>
struct TPluginKind<TTheoreticalModel> {
  static constexpr const char* GetFunction = "GetTheorModelPtr";
  static constexpr const char* FreeFunction = "FreeTheorModelPtr";
  static constexpr const char* Folder = "Models/";
};

template <>
struct TPluginKind<TBaseCriterion> {
  static constexpr const char* GetFunction = "GetCriterionPtr";
  static constexpr const char* FreeFunction = "FreeCriterionPtr";
  static constexpr const char* Folder = "Criter/";
};

template <>
struct TPluginKind<TBaseScatter> {
  static constexpr const char* GetFunction = "GetScatterPtr";
  static constexpr const char* FreeFunction = "FreeScatterPtr";
  static constexpr const char* Folder = "Scatters/";
};

template <>
struct TPluginKind<TBaseFQCriterion> {
  static constexpr const char* GetFunction = "GetFQCriterionPtr";
  static constexpr const char* FreeFunction = "FreeFQCriterionPtr";
  static constexpr const char* Folder = "FQCriterions/";
};

template <>
struct TPluginKind<TBaseWeight> {
  static constexpr const char* GetFunction = "GetWeightPtr";
  static constexpr const char* FreeFunction = "FreeWeightPtr";
  static constexpr const char* Folder = "Weights/";
};

template <>
struct TPluginKind<TBaseMethod> {
  static constexpr const char* GetFunction = "GetMethodPtr";
  static constexpr const char* FreeFunction = "FreeMethodPtr";
  static constexpr const char* Folder = "Methods/";
};

template <>
struct TPluginKind<TBaseConstraint> {
  static constexpr const char* GetFunction = "GetConstraintPtr";
  static constexpr const char* FreeFunction = "FreeConstraintPtr";
  static constexpr const char* Folder = "Constraints/";
};

// Decay models; the main program's.
using TModelsLoader = TKindLoader<TTheoreticalModel>;
// Target criteria; the main program's.
using TCriterionsLoader = TKindLoader<TBaseCriterion>;
// Scatter parts; the main program's (it ships none).
using TScattersLoader = TKindLoader<TBaseScatter>;
// Fit-quality criteria; the main program's.
using TFQCriterionsLoader = TKindLoader<TBaseFQCriterion>;
// Weights; the chi-square criterion library's.
using TWeightsLoader = TKindLoader<TBaseWeight>;
// Optimisation methods serving one criterion type; the criterion libraries'.
using TMethodsLoader = TFilteredMethodsLoader<TBaseMethod>;
// Constraints; every model library's.
using TConstraintsLoader = TKindLoader<TBaseConstraint>;

}  // namespace nv
