#pragma once
#include <string>

#include "framework/typedlists.h"

namespace nv {

class TProperty;
class TInfoDescriptorNode;
class TDBInfoNode;

// Root of every analysis object: experiments, data sets, data sources, fit
// parameters and groups, simulation parts, models, criteria, weights, fit-quality
// criteria and constraints. It gives an object a name, the typed properties the
// property grids show, a dependency graph along which changes are invalidated and
// updates pulled, the information-tree nodes describing it, a readiness test run
// before a fit, and persistence to a persistence node.
//
// Plug-in objects are driven by the host through the virtual operations, so the
// order of the seven virtual operations below is fixed; subclasses append theirs.
class TBaseObject {
 public:
  TBaseObject();
  // Deletes the properties; leaves partners' dependency lists untouched (whoever
  // deletes an object unlinks it first); bound information nodes lose their
  // sub-nodes and their object but survive.
  virtual ~TBaseObject();
  TBaseObject(const TBaseObject&) = delete;
  TBaseObject& operator=(const TBaseObject&) = delete;

  // The object's name; empty after construction.
  std::string Name;
  // Properties of the "Properties" tab of the property grid; owned.
  TOwnedList<TProperty> Properties;
  // Properties of the "Parameters" tab (one value property per fit parameter); owned.
  TOwnedList<TProperty> ParameterProperties;
  // Objects that depend on this one (Invalidate goes to them), in link order; not owned.
  TTypifiedList<TBaseObject> Dependants;
  // Objects this one depends on (Update goes to them), in link order; not owned.
  TTypifiedList<TBaseObject> Dependencies;
  // True while the object is out of date; true after construction.
  bool Modified = true;
  // Information-tree nodes currently bound to this object; not owned.
  TTypifiedList<TInfoDescriptorNode> InfoDescriptors;

  // Binds the node to this object (once). Overrides call the base first, then set
  // the node's Kind and add sub-nodes for the objects they contain.
  virtual void BuildInfoDescriptor(TInfoDescriptorNode* node);
  // Caption of the object in the information tree.
  virtual std::string GetCaption() = 0;
  // Checks the object before a fit: false with the reason in reason (which the
  // caller shows); the base answers true and leaves reason alone.
  virtual bool ReadyForAnalysis(std::string& reason);
  // Marks the object and, depth-first through Dependants, everything computed
  // from it out of date. Stops at an object already modified. Overrides do their
  // own work only while Modified is still clear, then call the base.
  virtual void Invalidate();
  // Clears the mark and pulls Dependencies up to date, depth-first. Stops at an
  // object already up to date. Overrides recompute, then call the base.
  virtual void Update();
  // Appends "Modified=True" or "Modified=False". Overrides call the base first,
  // so that line is always the first line of an object's node.
  virtual void SaveToDataBase(TDBInfoNode* node);
  // Sets Modified exactly when the value of "Modified" is "True" (case-sensitive).
  // Overrides read their own fields first and call the base last, so the saved
  // state survives the setters they call.
  virtual void LoadFromDataBase(TDBInfoNode* node);

  // Links dependant to this object both ways (this object's Dependants, the
  // dependant's Dependencies), each side once.
  void AddDependant(TBaseObject* dependant);
  // AddDependant for a dependant that is known not to be linked to this
  // object (a new one): appends to both lists without searching them, so that
  // linking each of n new objects to all others costs n², not n³.
  void AddNewDependant(TBaseObject* dependant);
  // Undoes AddDependant on both sides.
  void RemoveDependant(TBaseObject* dependant);

  // The bound node at index, null when the index is outside the bound nodes.
  TInfoDescriptorNode* InfoDescriptor(int index) const;
  // Called by a node that is being destroyed: when it is bound, it is unbound,
  // its sub-nodes are deleted and its object cleared.
  void InfoDescriptorDestroying(TInfoDescriptorNode* node);
  // First property of Properties whose name equals name exactly; null when none.
  TProperty* PropertyWithName(const std::string& name) const;
  // The same over ParameterProperties.
  TProperty* ParameterPropertyWithName(const std::string& name) const;
};

}  // namespace nv
