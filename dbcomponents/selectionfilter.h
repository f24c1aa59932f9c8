#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace nv {

class TDataSet;
class TDBGrid;
class TField;

// Filter by selection, as the database windows share it: what a control has
// selected becomes one "name = value" condition added to its data set's filter.

// What a filter by selection takes from a control.
struct TSelection {
  TDataSet* target = nullptr;
  TField* field = nullptr;
  QString name;
  QString value;
  bool partial = false;  // a string selection matches as a prefix
};

// The key field a lookup column filters by, given the lookup field's name.
using TLookupKey = std::function<QString(const QString& lookupName)>;

// The selection of a control over a data set: a grid's selected cell (a lookup
// column by the key lookupKey names), the selected part of a text edit or combo
// box, the field of a lookup box (its name without "Lookup"), the selected text
// of any other bound control. Nothing for other controls.
TSelection SelectionOf(QWidget* control, TDBGrid* grid, TDataSet* dataSet, const TLookupKey& lookupKey = {});

// The filter with "name = literal" added: the condition alone when the filter
// is blank, else "(filter) And name = literal".
QString AddFilterCondition(const QString& filter, const QString& name, const QString& literal);

// Adds "name = value" to the data set's filter, a number as it stands and any
// other value as one quoted literal (a partial one with "*" after it), and
// switches the filter on with case-insensitive matching. Empty values and
// fields that cannot filter are refused with the warnings the windows share;
// false then. A filter the data set refuses throws its EDatabaseError, and the
// data set keeps the filter it had.
bool ApplySelectionFilter(const TSelection& selection);

}  // namespace nv
