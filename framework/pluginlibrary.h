#pragma once
// The skeleton every plug-in library is built on: a factory and a free function
// exported under the kind's plain names, the library's list of the objects its
// factory made and that are still alive, and the deletion of those left over
// when the library is unloaded. A library whose objects use further plug-ins
// keeps their loaders here too: made when the library is loaded, after the
// object list, and deleted when it is unloaded, after the left-over objects (so
// an object's destructor can still free what it made through them).
//
// The plug-in's entry file, at namespace scope:
//
//   NV_PLUGIN_LIBRARY(nv::TTheoreticalModel, TAnisotropyModel, GetTheorModelPtr, FreeTheorModelPtr)
//
// or, with loaders (a struct whose default constructor sets their folders):
//
//   struct TModelLoaders {
//     nv::TConstraintsLoader Constraints;
//     TModelLoaders() { Constraints.SetFolder(nv::LibFolder() + "Constraints/"); }
//   };
//   NV_PLUGIN_LIBRARY_WITH_LOADERS(nv::TTheoreticalModel, TAnisotropyModel, TModelLoaders,
//                                  GetTheorModelPtr, FreeTheorModelPtr)
//
// which also defines `TModelLoaders& PluginLoaders()` for the library's own code
// (declare it there). The export names are checked against the kind at compile
// time. The library is built with nv_add_plugin, which hides everything else.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/pluginexport.h"
#include "framework/pluginkinds.h"
#include "framework/pluginroot.h"

namespace nv {

// A library that loads no further plug-ins.
struct TNoPluginLoaders {};

// Module-wide state of one plug-in library; Base is the kind's base class (with
// a virtual destructor).
template <class Base, class Loaders = TNoPluginLoaders>
class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  // Deletes the objects still alive, first made first, then the loaders.
  ~TPluginLibrary() {
    while (!objects_.empty()) {
      Base* object = objects_.front();
      objects_.erase(objects_.begin());
      delete object;
    }
  }
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // The factory: a new Class made with no arguments and listed. An exception from
  // its constructor reaches the caller and lists nothing.
  template <class Class>
  Base* Make() {
    auto object = std::make_unique<Class>();
    objects_.push_back(object.get());
    return object.release();
  }
  // The free function: deletes an object this library made and still lists. Null,
  // and objects it did not make or already freed, are left alone.
  void Free(Base* object) {
    const auto found = std::find(objects_.begin(), objects_.end(), object);
    if (object == nullptr || found == objects_.end()) return;
    objects_.erase(found);
    delete object;
  }

  // The live objects in the order they were made.
  const std::vector<Base*>& Objects() const { return objects_; }
  Loaders& PluginLoaders() { return loaders_; }

 private:
  // Declared before the loaders: made first, destroyed last.
  std::vector<Base*> objects_;
  Loaders loaders_;
};

}  // namespace nv

#define NV_PLUGIN_LIBRARY_CHECK_NAMES_(Base, GetName, FreeName)                       \
  static_assert(std::string_view(#GetName) == ::nv::TPluginKind<Base>::GetFunction,   \
                "the factory of this kind is named otherwise");                       \
  static_assert(std::string_view(#FreeName) == ::nv::TPluginKind<Base>::FreeFunction, \
                "the free function of this kind is named otherwise")

#define NV_PLUGIN_LIBRARY_EXPORTS_(Base, Class, Loaders, GetName, FreeName)     \
  NV_PLUGIN_LIBRARY_CHECK_NAMES_(Base, GetName, FreeName);                      \
  static ::nv::TPluginLibrary<Base, Loaders> nv_plugin_library_;                \
  NV_PLUGIN_EXPORT Base* GetName() { return nv_plugin_library_.Make<Class>(); } \
  NV_PLUGIN_EXPORT void FreeName(Base* object) { nv_plugin_library_.Free(object); }

// A library making Class objects of the kind Base, loading no further plug-ins.
#define NV_PLUGIN_LIBRARY(Base, Class, GetName, FreeName) \
  NV_PLUGIN_LIBRARY_EXPORTS_(Base, Class, ::nv::TNoPluginLoaders, GetName, FreeName)

// A library making Class objects of the kind Base and holding the plug-in
// loaders of the struct Loaders, reached through PluginLoaders().
#define NV_PLUGIN_LIBRARY_WITH_LOADERS(Base, Class, Loaders, GetName, FreeName) \
  NV_PLUGIN_LIBRARY_EXPORTS_(Base, Class, Loaders, GetName, FreeName)           \
  Loaders& PluginLoaders() { return nv_plugin_library_.PluginLoaders(); }
