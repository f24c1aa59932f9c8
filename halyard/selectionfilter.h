#pragma once
#include <QString>

class QWidget;

namespace nv {

class TDataSet;
class TDBGrid;
class TField;

}  // namespace nv

namespace nv::halyard {

// What a filter by selection takes from a control.
struct TSelection {
  TDataSet* target = nullptr;
  TField* field = nullptr;
  QString name;
  QString value;
  bool partial = false;  // a string selection matches as a prefix
};

// The selection of a control over a data set: a grid's selected cell (a lookup
// column by its key), the selected part of a text edit or combo box, the field
// of a lookup box (its name without "Lookup"), the selected text of any other
// bound control. Nothing for other controls.
TSelection SelectionOf(QWidget* control, TDBGrid* grid, TDataSet* dataSet);

// Adds "name = value" to the data set's filter ("(old) And " before it), the
// value as one literal, and switches the filter on with case-insensitive
// matching. Empty values and fields that cannot filter are refused with the
// warnings the windows share; false then.
bool ApplySelectionFilter(const TSelection& selection);

}  // namespace nv::halyard
