#pragma once
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/dynamiclibrary.h"
#include "syslib/scopeguard.h"

namespace nv {

// What tells the kinds of plug-ins apart: the plain names of the two functions
// that every library of the kind exports and the kind's folder under the plug-in
// root. Specialised for each kind's base class (framework/pluginkinds.h) as
//   static constexpr const char* GetFunction, FreeFunction, Folder;
// The factory has the signature T* () and the free function void (T*).
template <class T>
struct TPluginKind;

namespace loader_detail {
// Equality of texts without regard to ASCII letter case.
bool SameText(const std::string& a, const std::string& b);
// folder and name joined by exactly one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);
// The error "Cannot find the library for "<type>" object", shown as an error box.
void ReportUnknownType(const std::string& typeName);
// The error about a library rejected because its type name is already loaded.
void ReportDuplicateType(const std::string& typeName, const std::string& library,
                         const std::string& loadedFrom);
}  // namespace loader_detail

// The loader of one kind of plug-in from one folder. It finds the libraries of the
// folder (file names "*.so", sorted), loads each once to make a sample object and
// learn its type name through RegisterObject, and afterwards makes and frees
// objects by type name. Every object is freed by the free function of the library
// that made it, and every live object keeps its library loaded: a library is in
// memory exactly as long as one of its objects exists.
//
// Names()[k] is the type name of the library Libraries()[k]. A later library
// reporting a type name already registered (in any letter case) is rejected with
// an error box, so that lookups by name are never ambiguous.
//
// T needs a virtual destructor and GetType() returning the type name. The loader
// never changes the process's current directory. Single-threaded.
template <class T>
class TObjectsLoader {
 public:
  using TFactory = T* (*)();
  using TFreeFunction = void (*)(T*);
  // Told about each sample object while a folder is loaded: the sample, the
  // index of its library and the number of libraries still listed.
  using TProgressEvent = std::function<void(T* sample, int index, int count)>;

  TObjectsLoader(std::string getFunctionName, std::string freeFunctionName)
      : get_function_name_(std::move(getFunctionName)), free_function_name_(std::move(freeFunctionName)) {}
  // Frees only the loader's lists: objects still alive keep their libraries
  // loaded, and can no longer be freed through this loader.
  virtual ~TObjectsLoader() = default;
  TObjectsLoader(const TObjectsLoader&) = delete;
  TObjectsLoader& operator=(const TObjectsLoader&) = delete;

  // May be empty.
  TProgressEvent OnProgress;

  const std::string& GetFunctionName() const { return get_function_name_; }
  const std::string& FreeFunctionName() const { return free_function_name_; }
  // Type names of the registered libraries, in the folder's sorted order.
  const std::vector<std::string>& Names() const { return names_; }
  // Full paths of the registered libraries, in step with Names().
  const std::vector<std::string>& Libraries() const { return libraries_; }
  // The folder loaded; empty after construction.
  const std::string& Folder() const { return folder_; }

  // Empties Names() and Libraries().
  virtual void Clear() {
    names_.clear();
    libraries_.clear();
  }
  // Records what the loader keeps of a sample just made by a library: a kind
  // appends the sample's type name with AppendName, or appends nothing to pass
  // the library over.
  virtual void RegisterObject(T* sample) = 0;

  // Loads folder when it differs (exactly) from Folder(): stores it, clears and
  // loads it. The same folder again does nothing.
  void SetFolder(const std::string& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    Clear();
    LoadFolder();
  }

  // Lists the libraries of Folder() into Libraries() and keeps those that load,
  // have both exports and are registered by RegisterObject; each sample is freed
  // and its library unloaded again. A missing folder gives no libraries.
  // An exception from a factory or from RegisterObject leaves the library
  // unloaded and reaches the caller.
  void LoadFolder() {
    FindLibraries(libraries_, "*.so");
    for (std::size_t i = 0; i < libraries_.size();) {
      libraries_[i] = loader_detail::JoinPath(folder_, libraries_[i]);
      T* sample = LoadObject(libraries_[i]);
      if (sample == nullptr) {
        libraries_.erase(libraries_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      bool registered = false;
      {
        const auto free = OnScopeExit([this, &sample] { FreeObject(sample); });
        if (OnProgress) OnProgress(sample, static_cast<int>(i), static_cast<int>(libraries_.size()));
        registered = Register(sample, i);
      }
      if (registered) {
        ++i;
      } else {
        libraries_.erase(libraries_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  // Fills list with the names of the files of Folder() matching the shell pattern,
  // sorted; the library holding this code is left out, so a library never loads
  // itself.
  void FindLibraries(std::vector<std::string>& list, const std::string& pattern) const {
    list = ListFolderFiles(folder_, pattern);
    const std::string self = ModuleFileName(reinterpret_cast<const void*>(&TObjectsLoader::ModuleAnchor));
    if (self.empty()) return;
    std::erase_if(list, [&](const std::string& name) {
      return SameFile(loader_detail::JoinPath(folder_, name), self);
    });
  }

  // Loads the library at path and makes one object with its factory; the library
  // stays loaded for the object until FreeObject. Null (and the library unloaded)
  // when it does not load, lacks either export or its factory gives null.
  T* LoadObject(const std::string& path) {
    TLibraryHandle library = LoadDynamicLibrary(path);
    if (library == nullptr) return nullptr;
    auto factory = reinterpret_cast<TFactory>(DynamicLibraryExport(library, get_function_name_));
    auto free_function = reinterpret_cast<TFreeFunction>(DynamicLibraryExport(library, free_function_name_));
    if (factory == nullptr || free_function == nullptr) {
      FreeDynamicLibrary(library);
      return nullptr;
    }
    T* object = nullptr;
    {
      const auto unload = OnScopeFailure([library] { FreeDynamicLibrary(library); });
      object = factory();
    }
    if (object == nullptr) {
      FreeDynamicLibrary(library);
      return nullptr;
    }
    made_.push_back(TMadeObject{object, library, free_function});
    return object;
  }

  // Path of the library registered for typeName (any letter case); for an unknown
  // name shows the error "Cannot find the library for "<type>" object" and gives
  // empty text.
  std::string GetLibraryFileName(const std::string& typeName) const {
    const int index = IndexOfName(typeName);
    if (index < 0) {
      loader_detail::ReportUnknownType(typeName);
      return {};
    }
    return libraries_[static_cast<std::size_t>(index)];
  }

  // A new object of the type (any letter case) from its library; null after the
  // error box for an unknown type, and null without a message when the library no
  // longer loads or lacks an export. The caller frees it with FreeObject.
  T* CreateObject(const std::string& typeName) {
    const std::string path = GetLibraryFileName(typeName);
    if (path.empty()) return nullptr;
    return LoadObject(path);
  }

  // Frees object through the free function of the library that made it, gives
  // back that library's load and sets object to null. A null object does
  // nothing. An object this loader did not make (or already freed) is not freed:
  // the unknown-type error is shown and the pointer is left as it was.
  void FreeObject(T*& object) {
    if (object == nullptr) return;
    const auto found = std::find_if(made_.begin(), made_.end(),
                                    [&](const TMadeObject& made) { return made.object == object; });
    if (found == made_.end()) {
      loader_detail::ReportUnknownType(object->GetType());
      return;
    }
    const TMadeObject maker = *found;
    made_.erase(found);
    maker.free_function(object);
    object = nullptr;
    FreeDynamicLibrary(maker.library);
  }

 protected:
  // Registers a type name for the library being loaded.
  void AppendName(std::string typeName) { names_.push_back(std::move(typeName)); }

 private:
  struct TMadeObject {
    const T* object;
    TLibraryHandle library;
    TFreeFunction free_function;
  };

  // An address inside the module that instantiated this loader (a plug-in
  // builds its own hidden copy), to find that module's file.
  static void ModuleAnchor() {}

  int IndexOfName(const std::string& typeName) const {
    for (std::size_t k = 0; k < names_.size(); ++k)
      if (loader_detail::SameText(names_[k], typeName)) return static_cast<int>(k);
    return -1;
  }

  // Lets RegisterObject record the sample of Libraries()[index]; true when it
  // registered a type name not yet taken.
  bool Register(T* sample, std::size_t index) {
    const std::size_t before = names_.size();
    RegisterObject(sample);
    assert(names_.size() <= before + 1);
    if (names_.size() == before) return false;
    const std::string& name = names_.back();
    for (std::size_t k = 0; k < before; ++k) {
      if (loader_detail::SameText(names_[k], name)) {
        loader_detail::ReportDuplicateType(name, libraries_[index], libraries_[k]);
        names_.pop_back();
        return false;
      }
    }
    return true;
  }

  std::string get_function_name_;
  std::string free_function_name_;
  std::vector<std::string> names_;
  std::vector<std::string> libraries_;
  std::string folder_;
  // Objects made and not yet freed, with the library that made each. (A vector:
  // std::map would make every plug-in that holds a loader export a symbol of
  // the standard library.)
  std::vector<TMadeObject> made_;
};

// The loader of a kind whose RegisterObject records every sample's type name:
// models, criteria, scatters, fit-quality criteria, weights and constraints.
template <class T>
class TKindLoader : public TObjectsLoader<T> {
 public:
  TKindLoader() : TObjectsLoader<T>(TPluginKind<T>::GetFunction, TPluginKind<T>::FreeFunction) {}

  void RegisterObject(T* sample) override { this->AppendName(sample->GetType()); }
};

// The loader of optimisation methods for one criterion type: it registers only
// methods whose GetServedCriterions(std::vector<std::string>&) lists Filter()
// (any letter case). Set the filter before the folder.
template <class T>
class TFilteredMethodsLoader : public TObjectsLoader<T> {
 public:
  TFilteredMethodsLoader() : TObjectsLoader<T>(TPluginKind<T>::GetFunction, TPluginKind<T>::FreeFunction) {}

  // The criterion type the methods must serve; empty after construction.
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string filter) { filter_ = std::move(filter); }

  void RegisterObject(T* sample) override {
    served_criterions_.clear();
    sample->GetServedCriterions(served_criterions_);
    for (const std::string& served : served_criterions_) {
      if (loader_detail::SameText(served, filter_)) {
        this->AppendName(sample->GetType());
        return;
      }
    }
  }

 private:
  std::string filter_;
  std::vector<std::string> served_criterions_;
};

}  // namespace nv
