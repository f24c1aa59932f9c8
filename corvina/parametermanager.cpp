// The parameter manager of the "Parameters" page: criteria and new-settings
// grids, the search over the parameters grid and the replacing of settings.
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "corvina/buttonrules.h"
#include "corvina/parameterviews.h"
#include "dbcomponents/brillstringgrid.h"
#include "engine/experim.h"
#include "framework/infodescriptor.h"
#include "framework/parameter.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Criteria rows by place.
enum {
  // Each value is the row of that criterion in PMSelectionCriteriaGrid, with row 0 for the titles.
  // The order must match the table in InitParameterManagerGrids, and from crName on it must also
  // follow the columns of the parameters grid, as CriterionColumn computes one from the other.
  crType = 1,
  crAnalysisType,
  crName,
  crValue,
  crMinimum,
  crMaximum,
  crFixed,
  crCILeft,
  crCIRight,
  crCIAnalysis,
  crOwner
};
// Hidden column of the criteria grid that holds the operations a row allows, separated by line
// breaks. An empty cell means the operation cannot be changed.
constexpr int kAllowedCol = 3;

// Throws EConvertError for text that is not a number. The button handlers catch it, so the
// predicates may use this without checks.
double Number(const QString& text) { return StrToFloat(text.toStdString()); }

// The names must equal the choices offered for the "Analysis type" criterion, because RowMatches
// compares them as text. Any other type value counts as "Mixed".
QString AnalysisTypeName(TParameterAnalysisType type) {
  switch (type) {
    case patFluorescence:
      return "Fluorescence";
    case patAnisotropy:
      return "Anisotropy";
    default:
      return "Mixed";
  }
}

void Warning(const QString& text, bool beep) { Host().MessageBox(text.toStdString(), "", mkWarning, beep); }

}  // namespace

// Stands in for a criterion that is visible but not ticked. In all these predicates the first
// argument is the criterion's value and the second the text of the row being tested.
bool TParameterViews::MatchAny(const QString&, const QString&) { return true; }
// Case matters, and an empty criterion matches nothing, although Qt would find an empty string in
// any text.
bool TParameterViews::MatchContains(const QString& c, const QString& t) {
  return !c.isEmpty() && t.contains(c, Qt::CaseSensitive);
}
bool TParameterViews::MatchText(const QString& c, const QString& t) { return t == c; }
// Compares numbers rather than text, so "1.0" matches "1.00". The row's side comes from the text
// shown in the grid.
bool TParameterViews::MatchNumberEqual(const QString& c, const QString& t) { return Number(t) == Number(c); }
// The row's number stands on the left: with the operation "<" and the criterion 10, a row showing
// 5 matches and a row showing 10 does not.
bool TParameterViews::MatchNumberLess(const QString& c, const QString& t) { return Number(t) < Number(c); }
bool TParameterViews::MatchNumberGreater(const QString& c, const QString& t) { return Number(t) > Number(c); }

// Maps a criterion to its column in the parameters grid: crName (3) gives 0, crValue (4) gives 1
// and crOwner (11) gives 8. Type and analysis type have no column and give -1; RowMatches reads
// them from the object instead.
int TParameterViews::CriterionColumn(int place) {
  return place >= crName && place <= crOwner ? place - crName : -1;
}

void TParameterViews::BuildManagerControls() {
  auto* layout = new QVBoxLayout(SettingsManagementPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* grids = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(" Find parameters with:", SettingsManagementPanel));
  PMSelectionCriteriaGrid = new TBrillStringGrid(SettingsManagementPanel);
  PMSelectionCriteriaGrid->setObjectName("PMSelectionCriteriaGrid");
  left->addWidget(PMSelectionCriteriaGrid);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(" Settings to be changed:", SettingsManagementPanel));
  PMSetValuesGrid = new TBrillStringGrid(SettingsManagementPanel);
  PMSetValuesGrid->setObjectName("PMSetValuesGrid");
  right->addWidget(PMSetValuesGrid);
  grids->addLayout(left, 3);
  grids->addLayout(right, 2);
  layout->addLayout(grids, 1);
  auto* bar = new QHBoxLayout;
  // The buttons start disabled. UpdateParameterManagerButtons enables them once a suitable check
  // box is ticked.
  auto button = [this, bar](const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(SettingsManagementPanel);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setEnabled(false);
    bar->addWidget(b);
    return b;
  };
  PMFirstBtn = button("PMFirstBtn", "Find", "Find parameter with appropriate settings");
  PMNextBtn = button("PMNextBtn", "Find next", "Find next parameter with appropriate settings");
  PMReplaceCurrentBtn = button("PMReplaceCurrentBtn", "Replace", "Replace settings for currect parameter");
  PMReplaceAllBtn =
      button("PMReplaceAllBtn", "Replace all", "Replace settings for all  appropriate parameters");
  bar->addStretch();
  layout->addLayout(bar);
  connect(PMFirstBtn, &QToolButton::clicked, this, &TParameterViews::PMFirstBtnClick);
  connect(PMNextBtn, &QToolButton::clicked, this, &TParameterViews::PMNextBtnClick);
  connect(PMReplaceCurrentBtn, &QToolButton::clicked, this, &TParameterViews::PMReplaceCurrentBtnClick);
  connect(PMReplaceAllBtn, &QToolButton::clicked, this, &TParameterViews::PMReplaceAllBtnClick);

  // Column 0 carries the check boxes, so being editable there means that the box may be ticked,
  // which is allowed whenever no run is active.
  PMSelectionCriteriaGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    canEdit = col == 0 ? !Running() : PMSelectionCriteriaGridCanEditCell(row, col);
  };
  PMSetValuesGrid->OnCanEditCell = [this](QObject*, int row, int col, bool& canEdit) {
    canEdit = col == 0 ? !Running() : PMSetValuesGridCanEditCell(row, col);
  };
  PMSelectionCriteriaGrid->OnGetEditorType = [this](QObject*, int col, int row,
                                                    TBrillStringGrid::TEditorKind& kind, QStringList& items) {
    items.clear();
    kind = TBrillStringGrid::edNormal;
    if (col == 1) {
      kind = TBrillStringGrid::edComboList;
      // A cell with "<\n=\n>" becomes a list of three operations. Rows with an empty cell do not
      // get this far, because their operation cannot be edited.
      items = PMSelectionCriteriaGrid->Cells(kAllowedCol, row).split('\n');
    } else if (col == 2) {
      if (row == crType) {
        kind = TBrillStringGrid::edComboList;
        // RowMatches compares the chosen text with the same two words, so they must be changed in
        // both places together.
        items = {"Group", "Parameter"};
      } else if (row == crAnalysisType) {
        kind = TBrillStringGrid::edComboList;
        items = {"Fluorescence", "Anisotropy", "Mixed"};
      } else if (row == crFixed || row == crCIAnalysis) {
        kind = TBrillStringGrid::edComboList;
        items = {"true", "false"};
      } else if ((row == crName || row == crOwner) && ParametersGrid->isEnabled()) {
        // An editable list: the user can pick an existing name or type a part of one for
        // "Contains". The set removes duplicates and sorts the entries. Column 0 supplies the
        // names and column 8 the owners.
        kind = TBrillStringGrid::edComboEdit;
        std::set<QString> texts;
        for (int r = 1; r < ParametersGrid->RowCount(); ++r)
          texts.insert(ParametersGrid->Cells(row == crName ? 0 : 8, r));
        for (const QString& t : texts) items << t;
      }
    }
  };
  PMSetValuesGrid->OnGetEditorType = [](QObject*, int, int row, TBrillStringGrid::TEditorKind& kind,
                                        QStringList& items) {
    items.clear();
    kind = TBrillStringGrid::edNormal;
    // Rows 4 and 5 are "Fixed" and "CI Analysis", the two yes/no settings.
    if (row == 4 || row == 5) {
      kind = TBrillStringGrid::edComboList;
      items = {"true", "false"};
    }
  };
  PMSelectionCriteriaGrid->OnCellValidate = [this](QObject*, int col, int row, QString& value, bool& valid) {
    valid = PMSelectionCriteriaGridCellValidate(col, row, value);
  };
  PMSetValuesGrid->OnCellValidate = [this](QObject*, int col, int row, QString& value, bool& valid) {
    valid = PMSetValuesGridCellValidate(col, row, value);
  };
  for (TBrillStringGrid* grid : {PMSelectionCriteriaGrid, PMSetValuesGrid})
    grid->OnCheckBoxClick = [this, grid](QObject*, int, int, bool) {
      // Any open editor is closed before the buttons are recomputed from the ticked boxes.
      grid->HideEditor();
      UpdateParameterManagerButtons();
    };
  InitParameterManagerGrids();
}

// Fills both grids with their default rows, with no box ticked. Row numbers carry the meaning
// here: the checks, the predicates and ReadNewSettings address settings by row, so neither table
// can be reordered on its own.
void TParameterViews::InitParameterManagerGrids() {
  struct TRow {
    const char* Setting;
    const char* Operation;
    const char* Value;
    const char* Allowed;
  };
  // Entry r - 1 belongs to grid row r, in the order of the cr constants. The last field lists the
  // allowed operations, and where it is empty the operation stays "=".
  static const TRow kCriteria[] = {
      {"Type", "=", "Parameter", ""},    {"Analysis type", "=", "Fluorescence", ""},
      {"Name", "=", "", "=\nContains"},  {"Value", "=", "0", "<\n=\n>"},
      {"Minimum", ">", "0", "<\n=\n>"},  {"Maximum", "<", "10000", "<\n=\n>"},
      {"Fixed", "=", "false", ""},       {"CI Left", "=", "-", "<\n=\n>"},
      {"CI Right", "=", "-", "<\n=\n>"}, {"CI Analysis", "=", "false", ""},
      {"Owner", "=", "", "=\nContains"},
  };
  TBrillStringGrid* c = PMSelectionCriteriaGrid;
  c->SetColCount(4);
  // One title row and eleven criteria.
  c->SetRowCount(12);
  c->SetFixedRows(1);
  c->SetFixedCols(0);
  c->ColumnHeaders = QStringList{"Setting", "Operation", "Value"};
  c->ShowColumnHeaders();
  c->HideColumns(kAllowedCol, kAllowedCol);
  for (int r = 1; r <= 11; ++r) {
    const TRow& row = kCriteria[r - 1];
    c->SetCells(0, r, row.Setting);
    c->SetCells(1, r, row.Operation);
    c->SetCells(2, r, row.Value);
    c->SetCells(kAllowedCol, r, row.Allowed);
    c->AddCheckBox(0, r, false);
  }
  // ApplyNewSettings reads the settings by position, so this order is fixed. "CI Analysis" has to
  // stay last: its row can be hidden and then drops out of the list without moving the others.
  static const char* const kSettings[][2] = {
      {"Value", "0"}, {"Minimum", "0"}, {"Maximum", "10000"}, {"Fixed", "false"}, {"CI Analysis", "false"}};
  TBrillStringGrid* s = PMSetValuesGrid;
  s->SetColCount(2);
  s->SetRowCount(6);
  s->SetFixedRows(1);
  s->SetFixedCols(0);
  s->ColumnHeaders = QStringList{"Setting", "Value"};
  s->ShowColumnHeaders();
  for (int r = 1; r <= 5; ++r) {
    s->SetCells(0, r, kSettings[r - 1][0]);
    s->SetCells(1, r, kSettings[r - 1][1]);
    s->AddCheckBox(0, r, false);
  }
  for (TBrillStringGrid* grid : {c, s}) {
    // The setting names must not be typed over. The flag is removed from the item itself, because
    // the grid's OnCanEditCell allows column 0 for the sake of the check boxes.
    for (int r = 1; r < grid->RowCount(); ++r)
      if (QTableWidgetItem* item = grid->item(r, 0)) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // Runs over the titled columns, so the hidden column of allowed operations, which has no
    // title, is not resized.
    for (int col = 0; col < static_cast<int>(grid->ColumnHeaders.size()); ++col)
      grid->AutoSizeColumn(col, 10);
  }
  UpdateParameterManagerCIRows();
}

// Shows or hides the CI rows in both grids to match the session's CI setting. The present state is
// tested first, so repeated calls change nothing.
void TParameterViews::UpdateParameterManagerCIRows() {
  const bool ci = E().CIAnalysis;
  for (int r : {crCILeft, crCIRight, crCIAnalysis}) {
    if (ci && PMSelectionCriteriaGrid->IsHiddenRow(r)) PMSelectionCriteriaGrid->UnhideRow(r);
    if (!ci && !PMSelectionCriteriaGrid->IsHiddenRow(r)) PMSelectionCriteriaGrid->HideRow(r);
  }
  if (ci && PMSetValuesGrid->IsHiddenRow(5)) PMSetValuesGrid->UnhideRow(5);
  if (!ci && !PMSetValuesGrid->IsHiddenRow(5)) PMSetValuesGrid->HideRow(5);
}

// A hidden row counts as not ticked even if its box still is, so a CI criterion ticked earlier has
// no effect while CI analysis is off.
bool TParameterViews::Ticked(TBrillStringGrid* grid, int row) const {
  return !grid->IsHiddenRow(row) && grid->GetCheckBoxState(0, row);
}

// Collects whether at least one criterion and at least one setting are ticked, and leaves the
// decision to ParameterManagerRules. Both find buttons share one state and both replace buttons
// share the other.
void TParameterViews::UpdateParameterManagerButtons() {
  bool criterion = false;
  for (int r = 1; r <= 11; ++r) criterion = criterion || Ticked(PMSelectionCriteriaGrid, r);
  bool setting = false;
  for (int r = 1; r <= 5; ++r) setting = setting || Ticked(PMSetValuesGrid, r);
  const TParameterManagerStates states =
      ParameterManagerRules(Running(), E().Models.Count(), criterion, setting);
  PMFirstBtn->setEnabled(states.Find);
  PMNextBtn->setEnabled(states.Find);
  PMReplaceCurrentBtn->setEnabled(states.Replace);
  PMReplaceAllBtn->setEnabled(states.Replace);
}

// Moves the current cell in two steps, first the column and then the row; a negative argument
// leaves that coordinate alone. A grid without a current cell reports -1, which max() turns into 0
// to get a valid cell.
void TParameterViews::SelectGridCell(TBrillStringGrid* grid, int col, int row) {
  if (col >= 0 && col != grid->Col()) {
    if (grid->SelectionHidden()) grid->UnHideSelection();
    grid->setCurrentCell(std::max(grid->Row(), 0), col);
  }
  if (row >= 0 && row != grid->Row()) {
    if (grid->SelectionHidden()) grid->UnHideSelection();
    grid->setCurrentCell(row, std::max(grid->Col(), 0));
  }
}

// Checks that the ticked criteria do not contradict each other before a search starts. For
// example, a ticked minimum of 5 with a ticked value of 3 is refused, and the offending cell is
// selected. Pairs with an unticked member are not compared, and thanks to the short-circuit tests
// their text is not even converted.
bool TParameterViews::CheckSelectionCriteria() {
  TBrillStringGrid* g = PMSelectionCriteriaGrid;
  auto fail = [&](int row, const char* text) {
    SelectGridCell(g, 2, row);
    Warning(text, true);
    return false;
  };
  try {
    const bool value = Ticked(g, crValue), minimum = Ticked(g, crMinimum), maximum = Ticked(g, crMaximum);
    auto n = [&](int row) { return Number(g->Cells(2, row)); };
    if (minimum && value && n(crMinimum) > n(crValue))
      return fail(crMinimum, "The 'Minimum' should be less than or equal to the 'Value'");
    if (minimum && maximum && n(crMinimum) > n(crMaximum))
      return fail(crMinimum, "The 'Minimum' should be less than 'Maximum'");
    if (value && maximum && n(crValue) > n(crMaximum))
      return fail(crValue, "The 'Value' should be less than or equal to the 'Maximum'");
  } catch (const EConvertError& error) {
    Warning(error.what(), true);
    return false;
  }
  // With CI analysis off, the CI rows are hidden and take no part in the search.
  if (!E().CIAnalysis) return true;
  // "-" is not a number, so "<" or ">" would make the predicate throw during the search. With "="
  // it is compared as text and is allowed.
  if (Ticked(g, crCILeft) && g->Cells(1, crCILeft) != "=" && g->Cells(2, crCILeft) == "-")
    return fail(crCILeft, "The 'CI Left' can be equal to '-' only if 'Operation' is '='");
  if (Ticked(g, crCIRight) && g->Cells(1, crCIRight) != "=" && g->Cells(2, crCIRight) == "-")
    return fail(crCIRight, "The 'CI Right' can be equal to '-' only if 'Operation' is '='");
  return true;
}

// Checks the ticked new settings against each other only. A single ticked limit can still clash
// with a parameter's other values; that shows up for each parameter when ApplyNewSettings passes
// all three numbers to the session.
bool TParameterViews::CheckNewSettings() {
  TBrillStringGrid* g = PMSetValuesGrid;
  auto fail = [&](int row, const char* text) {
    SelectGridCell(g, 1, row);
    Warning(text, true);
    return false;
  };
  try {
    const bool value = Ticked(g, 1), minimum = Ticked(g, 2), maximum = Ticked(g, 3);
    auto n = [&](int row) { return Number(g->Cells(1, row)); };
    if (minimum && value && n(2) > n(1))
      return fail(2, "The 'Minimum' should be less than or equal to the 'Value'");
    if (minimum && maximum && n(2) > n(3)) return fail(2, "The 'Minimum' should be less than 'Maximum'");
    if (value && maximum && n(1) > n(3))
      return fail(1, "The 'Value' should be less than or equal to the 'Maximum'");
  } catch (const EConvertError& error) {
    Warning(error.what(), true);
    return false;
  }
  return true;
}

// Picks one predicate per visible criterion row, so the operation and the check boxes are read
// once per search and not once per grid row. The criterion's value is not stored; RowMatches reads
// it from the grid when it tests a row.
void TParameterViews::BuildCriteriaPredicates(TFunctionsList& list) const {
  list.clear();
  const TBrillStringGrid* g = PMSelectionCriteriaGrid;
  for (int place = 1; place <= 11; ++place) {
    if (g->IsHiddenRow(place)) continue;
    const QString op = g->Cells(1, place);
    TPredicate match;
    if (!g->GetCheckBoxState(0, place))
      match = MatchAny;
    else if (op == "Contains")
      match = MatchContains;
    else if (op == "=") {
      // Equality is numeric for values and limits, and for CI bounds unless the criterion is "-",
      // which has to be compared as text.
      const bool numeric = place == crValue || place == crMinimum || place == crMaximum ||
                           ((place == crCILeft || place == crCIRight) && g->Cells(2, place) != "-");
      match = numeric ? TPredicate(MatchNumberEqual) : TPredicate(MatchText);
    } else if (op == "<")
      match = MatchNumberLess;
    else
      match = MatchNumberGreater;
    // The row number is stored with the predicate because hidden rows are skipped, so a position
    // in the list does not tell the row.
    list.push_back({place, match});
  }
}

// A row matches when all listed criteria match. The loop stops at the first failure, so later
// criteria are not evaluated and cannot throw for that row. An empty list matches any row.
bool TParameterViews::RowMatches(int row, const TFunctionsList& list) const {
  const TBrillStringGrid* c = PMSelectionCriteriaGrid;
  bool match = true;
  for (const TCriterion& criterion : list) {
    if (!match) break;
    const QString value = c->Cells(2, criterion.Place);
    if (criterion.Place == crType) {
      const TParameterBase* object = ParametersGridObject(row);
      // A row without an object counts as "Parameter" here, but fails the analysis type test
      // below.
      match =
          criterion.Match(value, object != nullptr && object->KindText == "Group" ? "Group" : "Parameter");
    } else if (criterion.Place == crAnalysisType) {
      TParameterBase* object = ParametersGridObject(row);
      match = object != nullptr && criterion.Match(value, AnalysisTypeName(object->GetAnalysisType()));
    } else {
      match = criterion.Match(value, ParametersGrid->Cells(CriterionColumn(criterion.Place), row));
    }
  }
  return match;
}

// Searches the rows from first to last, both included, where -1 stands for the first data row or
// the last row. Returns -1 when nothing matches. Starting past the end is fine: with six rows, a
// start at 6 is above the last row, 5, and gives -1.
int TParameterViews::FindMatchingRow(int first, int last) const {
  if (!ParametersGrid->isEnabled()) return -1;
  if (first == -1) first = 1;
  if (last == -1) last = ParametersGrid->RowCount() - 1;
  if (last < first) return -1;
  TFunctionsList list;
  BuildCriteriaPredicates(list);
  for (int row = first; row <= last; ++row)
    if (RowMatches(row, list)) return row;
  return -1;
}

// Returns the new settings by position: value, minimum, maximum, fixed and, while its row is
// visible, CI analysis. An empty string means "leave as it is". With CI analysis off and only the
// minimum ticked at 2, the list is "", "2", "", "".
QStringList TParameterViews::ReadNewSettings() const {
  QStringList settings;
  for (int r = 1; r <= 5; ++r) {
    if (PMSetValuesGrid->IsHiddenRow(r)) continue;
    settings << (PMSetValuesGrid->GetCheckBoxState(0, r) ? PMSetValuesGrid->Cells(1, r) : QString());
  }
  return settings;
}

// Applies the settings to one row and returns an empty string, or the text of the session's
// refusal. Text that is not a number throws before the session is called, so the parameter is then
// unchanged.
QString TParameterViews::ApplyNewSettings(int row, const QStringList& settings) {
  TParameterBase* object = ParametersGridObject(row);
  if (object == nullptr) return QString();
  const double minimum = settings.value(1).isEmpty() ? object->LeftMargin : Number(settings.value(1));
  const double value = settings.value(0).isEmpty() ? object->Value : Number(settings.value(0));
  const double maximum = settings.value(2).isEmpty() ? object->RightMargin : Number(settings.value(2));
  // The three numbers go in together because the session keeps minimum <= value <= maximum. Moving
  // a parameter from 0, 5, 10 to 20, 25, 30 one number at a time would fail at once, as a minimum
  // of 20 lies above the old value 5.
  const TSessionRefusal refusal = session_.SetLimits(object, minimum, value, maximum);
  if (refusal != TSessionRefusal::None) {
    // The refused row becomes current, so the user can see which parameter the message is about.
    // The fixed and CI settings are not applied to it.
    ParametersGrid->setCurrentCell(row, 0);
    return QString::fromStdString(SessionRefusalText(refusal, object->Name));
  }
  if (!settings.value(3).isEmpty()) session_.SetFixed(object, settings.value(3) == "true");
  // The fifth entry is missing when the CI row is hidden, hence the test of the size.
  if (settings.size() > 4 && !settings.value(4).isEmpty())
    session_.SetNeedsCIAnalysis(object, settings.value(4) == "true");
  return QString();
}

void TParameterViews::InfoBox(const QString& text) {
  Host().MessageBox(text.toStdString(), "Norv Data Processor Advanced", mkInformation, false);
}

void TParameterViews::RefreshAfterNewSettings() { FillParameterGrids(false); }

void TParameterViews::PMFirstBtnClick() {
  // Open editors are closed before any cell is read, as the checks and the search work on the
  // cells' text.
  HideGridEditors();
  if (Running() || !CheckSelectionCriteria()) return;
  try {
    const int row = FindMatchingRow(-1, -1);
    if (row < 0)
      InfoBox("The search of parameters list is completed.\r\n No suitable paraments found.");
    else
      SelectGridCell(ParametersGrid, 0, row);
  } catch (const EConvertError& error) {
    Warning(error.what(), true);
  }
}

void TParameterViews::PMNextBtnClick() {
  HideGridEditors();
  if (Running() || !CheckSelectionCriteria()) return;
  const int current = ParametersGrid->Row();
  // Without a usable current row the search starts at row 1, like "Find". Otherwise it starts one
  // row below the current one, and it does not wrap around at the end.
  const bool none = ParametersGrid->SelectionHidden() || current < 1 || current >= ParametersGrid->RowCount();
  try {
    const int row = FindMatchingRow(none ? 1 : current + 1, -1);
    if (row < 0)
      InfoBox("The search of parameters list is completed");
    else
      SelectGridCell(ParametersGrid, 0, row);
  } catch (const EConvertError& error) {
    Warning(error.what(), true);
  }
}

void TParameterViews::PMReplaceCurrentBtnClick() {
  HideGridEditors();
  if (Running() || !CheckSelectionCriteria() || !CheckNewSettings()) return;
  const int row = ParametersGrid->Row();
  if (!ParametersGrid->isEnabled() || ParametersGrid->SelectionHidden() || row < 1) {
    InfoBox("There are no parameters currently selected in 'Parameters settings' grid");
    return;
  }
  try {
    // A range of one row tests just the current row, so a parameter that does not meet the
    // criteria is not changed by mistake.
    if (FindMatchingRow(row, row) < 0) {
      InfoBox(
          "Parameter currently selected in 'Parameters settings' grid does not correspond to the current "
          "find "
          "criteria");
      return;
    }
    ParametersGrid->setFocus();
    const TOwnEdit edit(*this);
    const QString error = ApplyNewSettings(row, ReadNewSettings());
    // The grids are refilled only after a success; a refusal returns before the session has
    // changed anything in this row.
    if (error.isEmpty())
      RefreshAfterNewSettings();
    else
      InfoBox(error);
  } catch (const EConvertError& error) {
    Warning(error.what(), true);
  }
}

// Walks through the grid once and changes the matching rows until the end or the first error.
// Predicates and new settings are read before the loop, so they are the same for every row.
void TParameterViews::PMReplaceAllBtnClick() {
  HideGridEditors();
  if (Running() || !CheckSelectionCriteria() || !CheckNewSettings()) return;
  ParametersGrid->setFocus();
  TFunctionsList list;
  BuildCriteriaPredicates(list);
  const QStringList settings = ReadNewSettings();
  int count = 0;
  QString error;
  // Tells the two kinds of error apart afterwards: text that could not be converted is shown as a
  // warning, a refusal by the session as information.
  bool converted = true;
  {
    // The inner block ends this object's life after the grids are refreshed and before a message
    // box opens.
    const TOwnEdit edit(*this);
    try {
      for (int row = 1; ParametersGrid->isEnabled() && row < ParametersGrid->RowCount(); ++row) {
        if (!RowMatches(row, list)) continue;
        error = ApplyNewSettings(row, settings);
        // The first refusal ends the run. ApplyNewSettings has already made that row current, and
        // later rows are not tried.
        if (!error.isEmpty()) break;
        ++count;
      }
    } catch (const EConvertError& e) {
      error = e.what();
      converted = false;
    }
    // Rows changed before an error stay changed, so the views show them too.
    if (count > 0) RefreshAfterNewSettings();
  }
  if (!converted)
    Warning(error, true);
  else if (error.isEmpty())
    InfoBox(QString("Settings change is accomplished. Number of modified parameters: %1.").arg(count));
  else
    InfoBox(error);
}

// Operations can be changed where the hidden column lists some. "Type", "Analysis type", "Fixed"
// and "CI Analysis" list none, so they keep "=".
bool TParameterViews::PMSelectionCriteriaGridCanEditCell(int row, int col) const {
  if (Running() || row < 1) return false;
  if (col == 1) return !PMSelectionCriteriaGrid->Cells(kAllowedCol, row).isEmpty();
  return col == 2;
}

bool TParameterViews::PMSelectionCriteriaGridCellValidate(int col, int row, const QString& text) {
  if (col != 2) return true;
  const bool ci = row == crCILeft || row == crCIRight;
  // "-" is accepted for the CI bounds whatever the operation is; CheckSelectionCriteria refuses it
  // later if the operation is not "=".
  if (ci && text == "-") return true;
  if (ci || row == crValue || row == crMinimum || row == crMaximum) {
    double x = 0.0;
    // The non-throwing conversion is used, since a typing mistake is an expected case here. The
    // entry is rejected with a message.
    if (!TryStrToFloat(text.toStdString(), x)) {
      Warning(ci ? "This value should be numerical or equal to '-'" : "This value should be numerical",
              false);
      return false;
    }
  }
  return true;
}

bool TParameterViews::PMSetValuesGridCanEditCell(int row, int col) const {
  return !Running() && row >= 1 && col == 1;
}

bool TParameterViews::PMSetValuesGridCellValidate(int col, int row, const QString& text) {
  // Rows 1 to 3 hold numbers. The rows after them are filled from a true/false list and need no
  // check.
  if (col != 1 || row > 3) return true;
  double x = 0.0;
  if (!TryStrToFloat(text.toStdString(), x)) {
    Warning("This value should be numerical", false);
    return false;
  }
  return true;
}

}  // namespace nv
