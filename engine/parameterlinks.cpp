// The experiment's parameter linking: membership of groups and their order.
#include <memory>

#include "engine/experim.h"
#include "framework/parameter.h"
#include "framework/thmodel.h"

namespace nv {

// The cast yields null for a null pointer and for a parameter that is not a TParameter, so both
// are reported as having no group.
TParametersGroup* TExperiment::GroupOf(const TParameterBase* p) const {
  const auto* parameter = dynamic_cast<const TParameter*>(p);
  if (parameter == nullptr) return nullptr;
  for (TParametersGroup* group : ParametersGroups)
    if (group->ParameterIndex(parameter) >= 0) return group;
  return nullptr;
}

// The loop does not stop at the first match: if several models contain the parameter, the last one
// is returned.
TTheoreticalModel* TExperiment::OwnerModel(const TParameterBase* p) const {
  TTheoreticalModel* owner = nullptr;
  for (TTheoreticalModel* model : Models)
    if (model->ContainsParameter(const_cast<TParameterBase*>(p))) owner = model;
  return owner;
}

std::vector<TParameterBase*> TExperiment::FreeParameters() const {
  std::vector<TParameterBase*> free;
  for (TParameterBase* p : Parameters)
    if (!p->Linked) free.push_back(p);
  return free;
}

// Moves the parameter to the group, or out of its group when group is null. True means that
// membership changed. It leaves the old group before it joins the new one, so it is not in two
// groups at once.
bool TExperiment::LinkParameter(TParameter* p, TParametersGroup* group) {
  if (p == nullptr || ParameterIndex(p) < 0) return false;
  if (group != nullptr && !group_set_.Contains(group)) return false;
  TParametersGroup* from = GroupOf(p);
  if (from == group) return false;
  if (from != nullptr) from->DeleteParameter(p);
  if (group != nullptr) group->AddParameter(p);
  return true;
}

// The new group stays owned here until the set is seen to contain it; if the insertion was refused
// it is freed and null is returned.
TParametersGroup* TExperiment::NewGroup(int index, const std::string& name) {
  auto group = std::make_unique<TParametersGroup>();
  group->Name = name;
  InsertGroup(index, group.get());
  if (!group_set_.Contains(group.get())) return nullptr;
  return group.release();
}

// Moves the members front first, or leaves them in no group when target is null. The source is
// deleted on success, so the caller's pointer to it is then dangling.
bool TExperiment::MergeGroup(TParametersGroup* source, TParametersGroup* target) {
  if (source == nullptr || source == target || !group_set_.Contains(source)) return false;
  if (target != nullptr && !group_set_.Contains(target)) return false;
  while (!source->Members.IsEmpty()) {
    TParameter* p = source->Parameter(0);
    source->DeleteParameter(p);
    if (target != nullptr) target->AddParameter(p);
  }
  RemoveGroup(source);
  delete source;
  return true;
}

// The group itself stays in the experiment; false also means that it had no members to remove.
bool TExperiment::EmptyGroup(TParametersGroup* group) {
  if (group == nullptr || !group_set_.Contains(group) || group->Members.IsEmpty()) return false;
  while (!group->Members.IsEmpty()) group->DeleteParameter(group->Parameter(0));
  return true;
}

// Both indices must lie in 0 to n-1, and a move onto the same place counts as no change.
bool TExperiment::MoveGroupMember(TParametersGroup* group, int from, int to) {
  if (group == nullptr || !group_set_.Contains(group)) return false;
  const int n = group->Members.Count();
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return false;
  group->MoveParameter(from, to);
  return true;
}

void TExperiment::ClearGroups() {
  while (!ParametersGroups.IsEmpty()) {
    TParametersGroup* group = ParametersGroups[0];
    // Taken out of the list before it is deleted, which also shortens the list so that the loop
    // ends.
    RemoveGroup(group);
    delete group;
  }
}

}  // namespace nv
