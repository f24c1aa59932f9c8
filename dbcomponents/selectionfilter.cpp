/*
 * Turns what is selected in a data control into a filter condition and adds it to the data set's
 * filter. SelectionOf gathers the data set, field, name and value into a TSelection, leaving parts
 * empty where it finds nothing. ApplySelectionFilter refuses such incomplete selections with a
 * warning, and otherwise writes the value as a literal and switches the filter on.
 */
#include "dbcomponents/selectionfilter.h"

#include "dbcomponents/dbcontrols.h"
#include "dbcomponents/dbgrid.h"
#include "dbcomponents/filtertext.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

void Warn(const char* text) { Host().MessageBox(text, "Warning", mkWarning, false); }

}  // namespace

TSelection SelectionOf(QWidget* control, TDBGrid* grid, TDataSet* dataSet, const TLookupKey& lookupKey) {
  TSelection s;
  if (!control) return s;
  auto* bound = dynamic_cast<TDBControl*>(control);
  const QString kind = ControlClassName(control);
  // The focus may be in a child of the grid, such as a cell editor, so children count as the grid.
  // This test comes first, before the control's own class is considered.
  if (grid && (control == grid || grid->isAncestorOf(control))) {
    s.target = dataSet;
    s.field = grid->SelectedField();
    // A lookup column filters by its key.
    if (s.field && s.field->Lookup() && dataSet && lookupKey)
      s.field = dataSet->FindField(lookupKey(s.field->FieldName()));
    if (s.field) {
      s.name = s.field->FieldName();
      s.value = s.field->AsString();
    }
  } else if (bound && (kind == QLatin1String("TDBEdit") || kind == QLatin1String("TDBComboBox"))) {
    s.target = dataSet;
    s.field = bound->Field();
    if (s.field) {
      s.name = s.field->FieldName();
      const QString selected = bound->SelectedText();
      if (s.field->DataType() == TFieldType::String) {
        s.value = selected;
        s.partial = true;
      } else {
        // Part of a number or date can't be compared, so the whole field value is used; the
        // selected text only tells whether there is a selection.
        s.value = selected.isEmpty() ? QString() : s.field->AsString();
      }
    }
  } else if (bound && kind == QLatin1String("TDBLookupComboBox")) {
    s.target = dataSet;
    s.name = bound->DataLink().FieldName();
    // Derives the key field from the lookup field's name: "GroupLookup" becomes "Group". A name
    // without that word is used as it is.
    const int at = s.name.indexOf(QLatin1String("Lookup"));
    if (at >= 0) s.name.remove(at, 6);
    s.field = dataSet ? dataSet->FindField(s.name) : nullptr;
    if (s.field) s.value = s.field->AsString();
  } else if (bound) {
    s.target = dataSet;
    s.field = bound->Field();
    if (s.field) {
      s.name = s.field->FieldName();
      s.value = bound->SelectedText();
    }
  }
  return s;
}

QString AddFilterCondition(const QString& filter, const QString& name, const QString& literal) {
  // The brackets keep an "Or" in the old filter together. If the names are written unchanged, "A =
  // 1 Or A = 3" with B and 2 gives "(A = 1 Or A = 3) And B = 2".
  const QString condition = FilterFieldName(name) + QStringLiteral(" = ") + literal;
  if (filter.trimmed().isEmpty()) return condition;
  return QLatin1Char('(') + filter + QStringLiteral(") And ") + condition;
}

bool ApplySelectionFilter(const TSelection& s) {
  if (s.value.isEmpty()) {
    Warn("Can not filter by empty selection or by empty field");
    return false;
  }
  // Calculated and memo fields are refused along with selections that lack a data set, field or
  // name, so the code below can use both pointers.
  if (!s.target || !s.field || s.name.isEmpty() || s.field->Calculated() ||
      s.field->DataType() == TFieldType::Memo) {
    Warn("Can not filter by selected field. Please select another field.");
    return false;
  }
  QString literal;
  switch (s.field->DataType()) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::Boolean:
    case TFieldType::Float:
    case TFieldType::AutoInc:
      literal = s.value;
      break;
    // The star for a partial text goes in before quoting, so it is part of the literal: abc
    // becomes abc* and then gets its quotes.
    default:
      // One quoted literal, whatever the value holds.
      literal = FilterTextLiteral(s.partial ? s.value + QLatin1Char('*') : s.value);
      break;
  }
  // Added to the present options, so the others stay set.
  s.target->SetFilterOptions(s.target->FilterOptions() | foCaseInsensitive);
  s.target->SetFilter(AddFilterCondition(s.target->Filter(), s.name, literal));
  s.target->SetFiltered(true);
  return true;
}

}  // namespace nv
