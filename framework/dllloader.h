#pragma once
#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/loadprogress.h"
#include "framework/pluginkinds.h"
#include "framework/pluginroot.h"
#include "syslib/hostservices.h"

namespace nv {

// The main program's plug-in loader: the loaders of models, target criteria,
// scatters and fit-quality criteria from the folders of the plug-in root, loaded
// at construction behind the loading progress. Every part of the main program
// makes and frees plug-in objects through the one instance it holds, and reads a
// kind's type names from that kind's loader.
//
// Written over the kinds' base classes so that it can be exercised with stand-in
// kinds; the program uses TDllLoader below.
template <class TModel, class TCriterion, class TScatter, class TFQCriterion>
class TDllLoaderOf {
 public:
  // The root from LibFolder(); throws std::runtime_error when the program has no
  // parent folder.
  explicit TDllLoaderOf(std::unique_ptr<TLoadProgress> splash = nullptr)
      : TDllLoaderOf(LibFolder(), std::move(splash)) {}
  // Loads the four kinds from rootPath (ending in '/'), in the order models,
  // criteria, scatters, fit-quality criteria, showing their progress on splash
  // (may be null), which is destroyed when loading ends.
  TDllLoaderOf(std::string rootPath, std::unique_ptr<TLoadProgress> splash)
      : root_path_(std::move(rootPath)) {
    if (splash) splash->Show();
    Host().ProcessMessages();
    LoadKind(models_, splash.get(), "Loading theoretical models:", "Models/", 1);
    LoadKind(criterions_, splash.get(), "Loading target criteria:", "Criter/", 2);
    LoadKind(scatters_, splash.get(), "Loading scatters:", "Scatters/", 3);
    LoadKind(fq_criterions_, splash.get(), "Loading fit quality criteria:", "FQCriterions/", 4);
  }
  TDllLoaderOf(const TDllLoaderOf&) = delete;
  TDllLoaderOf& operator=(const TDllLoaderOf&) = delete;

  const std::string& RootPath() const { return root_path_; }
  TKindLoader<TModel>& ModelsLoader() { return models_; }
  TKindLoader<TCriterion>& CriterionsLoader() { return criterions_; }
  TKindLoader<TScatter>& ScattersLoader() { return scatters_; }
  TKindLoader<TFQCriterion>& FQCriterionsLoader() { return fq_criterions_; }

  TModel* CreateModel(const std::string& typeName) { return models_.CreateObject(typeName); }
  TCriterion* CreateCriterion(const std::string& typeName) { return criterions_.CreateObject(typeName); }
  TScatter* CreateScatter(const std::string& typeName) { return scatters_.CreateObject(typeName); }
  TFQCriterion* CreateFQCriterion(const std::string& typeName) {
    return fq_criterions_.CreateObject(typeName);
  }

  void FreeModel(TModel*& object) { models_.FreeObject(object); }
  void FreeCriterion(TCriterion*& object) { criterions_.FreeObject(object); }
  void FreeScatter(TScatter*& object) { scatters_.FreeObject(object); }
  void FreeFQCriterion(TFQCriterion*& object) { fq_criterions_.FreeObject(object); }

  // The type name at index, which must be valid.
  const std::string& GetModelName(int index) const { return NameAt(models_, index); }
  const std::string& GetCriterionName(int index) const { return NameAt(criterions_, index); }
  const std::string& GetFQCriterionName(int index) const { return NameAt(fq_criterions_, index); }

  // Append every type name of the kind to list.
  void GetModelNames(std::vector<std::string>& list) const { Append(models_, list); }
  void GetCriterionNames(std::vector<std::string>& list) const { Append(criterions_, list); }
  void GetScatterNames(std::vector<std::string>& list) const { Append(scatters_, list); }

 private:
  template <class T>
  void LoadKind(TKindLoader<T>& loader, TLoadProgress* splash, const char* stageText, const char* folder,
                int stagesDone) {
    if (splash != nullptr) {
      splash->BeginStage(stageText);
      loader.OnProgress = [splash](T* sample, int index, int count) {
        splash->ShowLibrary(sample->GetType(), index, count);
        Host().ProcessMessages();
      };
    }
    loader.SetFolder(root_path_ + folder);
    // The splash goes when loading ends; no later load may call it.
    loader.OnProgress = nullptr;
    if (splash != nullptr) splash->SetStagesDone(stagesDone);
    Host().ProcessMessages();
  }

  template <class T>
  static const std::string& NameAt(const TKindLoader<T>& loader, int index) {
    assert(index >= 0 && static_cast<std::size_t>(index) < loader.Names().size());
    return loader.Names()[static_cast<std::size_t>(index)];
  }

  template <class T>
  static void Append(const TKindLoader<T>& loader, std::vector<std::string>& list) {
    list.insert(list.end(), loader.Names().begin(), loader.Names().end());
  }

  std::string root_path_;
  TKindLoader<TModel> models_;
  TKindLoader<TCriterion> criterions_;
  TKindLoader<TScatter> scatters_;
  TKindLoader<TFQCriterion> fq_criterions_;
};

// The main program's loader. Its translation units include the base class headers
// of the four kinds as well.
using TDllLoader = TDllLoaderOf<TTheoreticalModel, TBaseCriterion, TBaseScatter, TBaseFQCriterion>;

}  // namespace nv
