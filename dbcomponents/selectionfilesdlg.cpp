/*
 * Marks rows of an open list in its grid by criteria the user checks, without filtering the list.
 * Prepare has to run first: it stores the list and grid, fills the boxes and registers the ID
 * criterion. Each check box then adds or removes its field name in the shared criteria list. On
 * OK, done runs FormCloseQuery for the range texts and then FormClose, which copies the boxes into
 * members, tests each row against them and selects the matches. Either step can keep the dialog
 * open, while Cancel skips both.
 */
#include "dbcomponents/selectionfilesdlg.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>

#include "dbcomponents/bdetools.h"
#include "dbcomponents/dbgrid.h"
#include "platform/dataset.h"
#include "platform/querysort.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Returns the widget under its own type, so creating, naming and storing it fit in one expression.
// A help context of 0 sets no property.
template <class W>
W* Named(W* widget, const char* name, int helpContext = 0) {
  widget->setObjectName(QString::fromLatin1(name));
  if (helpContext) widget->setProperty("HelpContext", helpContext);
  return widget;
}

// The buddy receives the focus for the "&" shortcut in the caption, so the edit has to be created
// before its label.
QLabel* Label(const QString& caption, const char* name, QWidget* buddy = nullptr) {
  auto* label = Named(new QLabel(caption), name);
  if (buddy) label->setBuddy(buddy);
  return label;
}

// The whole-day part of a stored date (ISO text, date or date-time).
QDate DayOf(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.typeId() == QMetaType::QDate) return value.toDate();
  if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date();
  // The first ten characters hold the day: "2024-03-05T14:30" is cut to "2024-03-05". Text that
  // doesn't parse gives an invalid date, which callers have to test for.
  return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

// An error box captioned with the application's title, with its beep; then
// the focus on the box to correct.
void ShowError(const QString& text, QWidget* focus = nullptr) {
  Host().MessageBox(text.toStdString(), std::string(), mkError, true);
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

// Re-enables the list's controls however the walk ends.
struct TControlsOff {
  TDataSet* ds;
  explicit TControlsOff(TDataSet* d) : ds(d) { ds->DisableControls(); }
  ~TControlsOff() { ds->EnableControls(); }
};

// These names serve both as field names for reading rows and as the entries of the criteria list,
// where FormClose compares them and passes a single one on as the sort field.
const char kIDField[] = "DataSetID";
const char kNameField[] = "Name";
const char kGroupField[] = "GroupName";
const char kDateField[] = "ObservDate";

}  // namespace

TSelectionFilesDlgForm::TSelectionFilesDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectionFilesDlgForm"));
  setWindowTitle(QStringLiteral("Select DataSets by criteria"));
  setProperty("HelpContext", 900);

  IDRangeCheckBox = Named(new QCheckBox(QStringLiteral("&ID Range:")), "IDRangeCheckBox", 5159);
  // Set before the signals are connected, so the handler doesn't run here and the criteria list
  // stays empty until Prepare calls it.
  IDRangeCheckBox->setChecked(true);
  IDFromEdit = Named(new QLineEdit(QStringLiteral("0")), "IDFromEdit", 5153);
  IDFromLabel = Label(QStringLiteral("&from:"), "IDFromLabel", IDFromEdit);
  IDToEdit = Named(new QLineEdit(QStringLiteral("0")), "IDToEdit", 5156);
  IDToLabel = Label(QStringLiteral("&to:"), "IDToLabel", IDToEdit);
  AndFileNameLabel = Label(QStringLiteral("and"), "AndFileNameLabel");
  NameCheckBox = Named(new QCheckBox(QStringLiteral("Data &Sets name:")), "NameCheckBox", 5165);
  DataSetNameEdit = Named(new QLineEdit, "DataSetNameEdit", 5168);
  NamePartLabel = Label(QStringLiteral("(part of Dataset name)"), "NamePartLabel");
  AndGroupNameLabel = Label(QStringLiteral("and"), "AndGroupNameLabel");
  GroupNameCheckBox = Named(new QCheckBox(QStringLiteral("&Group name:")), "GroupNameCheckBox", 5162);
  GroupNameEdit = Named(new QLineEdit, "GroupNameEdit", 5163);
  GroupPartLabel = Label(QStringLiteral("(part of Group name)"), "GroupPartLabel");
  AndDateLabel = Label(QStringLiteral("and"), "AndDateLabel");
  DateCheckBox = Named(new QCheckBox(QStringLiteral("&Date:")), "DateCheckBox", 5170);
  DateTimePicker = Named(new QDateTimeEdit(QDateTime::currentDateTime()), "DateTimePicker", 5171);
  DateTimePicker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  DateTimePicker->setCalendarPopup(true);
  OKBtn = Named(new QPushButton(QStringLiteral("OK")), "OKBtn", 5173);
  OKBtn->setDefault(true);
  CancelBtn = Named(new QPushButton(QStringLiteral("Cancel")), "CancelBtn", 5176);
  // Without auto-default these buttons don't take over the default role when focused, so Enter
  // keeps meaning OK.
  CancelBtn->setAutoDefault(false);
  HelpBtn = Named(new QPushButton(QStringLiteral("&Help")), "HelpBtn", 5179);
  HelpBtn->setAutoDefault(false);

  // Design state: the name and group parts start disabled; the date picker and
  // the "and" labels start enabled whatever their boxes show.
  for (QWidget* w : {static_cast<QWidget*>(DataSetNameEdit), static_cast<QWidget*>(NamePartLabel),
                     static_cast<QWidget*>(GroupNameEdit), static_cast<QWidget*>(GroupPartLabel)})
    w->setEnabled(false);

  auto* grid = new QGridLayout;
  grid->addWidget(IDRangeCheckBox, 0, 0);
  auto* range = new QHBoxLayout;
  range->addWidget(IDFromLabel);
  range->addWidget(IDFromEdit);
  range->addWidget(IDToLabel);
  range->addWidget(IDToEdit);
  grid->addLayout(range, 0, 1, 1, 2);
  grid->addWidget(AndFileNameLabel, 1, 0);
  grid->addWidget(NameCheckBox, 2, 0);
  grid->addWidget(DataSetNameEdit, 2, 1);
  grid->addWidget(NamePartLabel, 2, 2);
  grid->addWidget(AndGroupNameLabel, 3, 0);
  grid->addWidget(GroupNameCheckBox, 4, 0);
  grid->addWidget(GroupNameEdit, 4, 1);
  grid->addWidget(GroupPartLabel, 4, 2);
  grid->addWidget(AndDateLabel, 5, 0);
  grid->addWidget(DateCheckBox, 6, 0);
  grid->addWidget(DateTimePicker, 6, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  // The widgets were created without a parent; attaching the layouts to this one makes the dialog
  // their owner.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  // The toggled signal also fires when code changes a box, so controls and criteria follow
  // setChecked as well as a click.
  connect(IDRangeCheckBox, &QCheckBox::toggled, this, &TSelectionFilesDlgForm::IDRangeCheckBoxClick);
  connect(NameCheckBox, &QCheckBox::toggled, this, &TSelectionFilesDlgForm::NameCheckBoxClick);
  connect(GroupNameCheckBox, &QCheckBox::toggled, this, &TSelectionFilesDlgForm::GroupNameCheckBoxClick);
  connect(DateCheckBox, &QCheckBox::toggled, this, &TSelectionFilesDlgForm::DateCheckBoxClick);
  // Accept ends in the overridden done, so OK can still be refused there.
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TSelectionFilesDlgForm::HelpBtnClick);
}

// ---- boxes

void TSelectionFilesDlgForm::SetIDFrom(int value) { IDFromEdit->setText(QString::number(value)); }
int TSelectionFilesDlgForm::GetIDFrom() const { return StrToInt(IDFromEdit->text().toStdString()); }
void TSelectionFilesDlgForm::SetIDTo(int value) { IDToEdit->setText(QString::number(value)); }
int TSelectionFilesDlgForm::GetIDTo() const { return StrToInt(IDToEdit->text().toStdString()); }
QString TSelectionFilesDlgForm::GetNamePart() const { return DataSetNameEdit->text(); }
void TSelectionFilesDlgForm::SetGroupPart(const QString& text) { GroupNameEdit->setText(text); }
QString TSelectionFilesDlgForm::GetGroupPart() const { return GroupNameEdit->text(); }
void TSelectionFilesDlgForm::SetDate(const QDateTime& date) { DateTimePicker->setDateTime(date); }
QDateTime TSelectionFilesDlgForm::GetDate() const { return DateTimePicker->dateTime(); }

// ---- check boxes

void TSelectionFilesDlgForm::SwitchCriterion(QCheckBox* box, const std::vector<QWidget*>& controls,
                                             const QString& field) {
  // The state is read from the box itself, which lets Prepare call a handler directly without any
  // toggle.
  const bool on = box->isChecked();
  for (QWidget* w : controls) w->setEnabled(on);
  if (on)
    criteria_.append(field);
  else
    criteria_.removeOne(field);
}

void TSelectionFilesDlgForm::IDRangeCheckBoxClick() {
  SwitchCriterion(IDRangeCheckBox, {IDFromEdit, IDToEdit, IDFromLabel, IDToLabel}, QLatin1String(kIDField));
}

void TSelectionFilesDlgForm::NameCheckBoxClick() {
  SwitchCriterion(NameCheckBox, {DataSetNameEdit, NamePartLabel, AndFileNameLabel},
                  QLatin1String(kNameField));
}

void TSelectionFilesDlgForm::GroupNameCheckBoxClick() {
  SwitchCriterion(GroupNameCheckBox, {GroupNameEdit, GroupPartLabel, AndGroupNameLabel},
                  QLatin1String(kGroupField));
}

void TSelectionFilesDlgForm::DateCheckBoxClick() {
  SwitchCriterion(DateCheckBox, {DateTimePicker, AndDateLabel}, QLatin1String(kDateField));
}

void TSelectionFilesDlgForm::HelpBtnClick() { Host().ShowHelp("Corvina.hlp", 900); }

// ---- preparing

QVariant TSelectionFilesDlgForm::Value(int row, const char* field) const {
  // The list is held by a guarded pointer and may be gone by now; that case and an absent field
  // both give a null value.
  TDataSet* ds = query_;
  if (!ds) return {};
  // The id is the list's first field, whatever its name.
  const TField* f = qstrcmp(field, kIDField) == 0 && ds->FieldCount() > 0
                        ? ds->Fields()[0]
                        : ds->FindField(QLatin1String(field));
  return f ? ds->ValueAt(row, f->Index()) : QVariant();
}

void TSelectionFilesDlgForm::Prepare(TDataSet* query, TDBGrid* grid) {
  query_ = query;
  grid_ = grid;
  // Starting values for the search of the extremes. Ids 7, 3 and 12 give 3 and 12. The upper end
  // is at least 1, and with no rows the boxes show 2147483647 and 1, a range the closing check
  // refuses.
  int smallest = INT_MAX;
  int largest = 1;
  if (query && query->Active()) {
    // The rows are read in place, so the list's current row never moves.
    TControlsOff off(query);
    const int rows = query->RecordCount();
    if (rows > 0) {
      // Only the first row supplies the group and date suggestions. A row without a readable date
      // leaves the picker at its present value.
      SetGroupPart(Value(0, kGroupField).toString());
      if (const QDate day = DayOf(Value(0, kDateField)); day.isValid()) SetDate(QDateTime(day, QTime(0, 0)));
    }
    for (int row = 0; row < rows; ++row) {
      const int id = Value(row, kIDField).toInt();
      smallest = std::min(smallest, id);
      largest = std::max(largest, id);
    }
  }
  SetIDFrom(smallest);
  SetIDTo(largest);
  // The box was checked before its signal was connected, so this call is what enters the ID range
  // as a criterion.
  IDRangeCheckBoxClick();
}

// ---- closing

void TSelectionFilesDlgForm::done(int result) {
  // The order matters: the range is checked, with a message for each kind of mistake, before the
  // grid is touched. Returning without the base call leaves the dialog open.
  if (result == QDialog::Accepted && (!FormCloseQuery() || !FormClose())) return;
  QDialog::done(result);
}

bool TSelectionFilesDlgForm::FormCloseQuery() {
  // With the range switched off its texts aren't checked here, so they may still hold something
  // that isn't a number.
  if (!IDRangeCheckBox->isChecked()) return true;
  if (IDFromEdit->text().isEmpty()) {
    ShowError(QStringLiteral("'ID Range from' has to be set"), IDFromEdit);
    return false;
  }
  if (IDToEdit->text().isEmpty()) {
    ShowError(QStringLiteral("'ID Range to' has to be set"), IDToEdit);
    return false;
  }
  int from = 0;
  int to = 0;
  if (!TryStrToInt(IDFromEdit->text().toStdString(), from) ||
      !TryStrToInt(IDToEdit->text().toStdString(), to)) {
    ShowError(QStringLiteral("Could not convert to int. Check From and To values."), IDFromEdit);
    return false;
  }
  // Equal ends are allowed and select a single id: 5 to 5 marks only the rows with id 5.
  if (to < from) {
    ShowError(QStringLiteral("'ID Range to' must not be less than 'ID Range from'"), IDToEdit);
    return false;
  }
  return true;
}

bool TSelectionFilesDlgForm::FormClose() {
  TDataSet* ds = query_;
  TDBGrid* grid = grid_;
  if (!ds || !grid) return true;
  // Whole-row and multiple selection have to be on before rows are marked. They stay on even when
  // no criterion is checked and the existing selection is left alone.
  grid->SetRowSelect(true);
  grid->SetMultiSelect(true);
  if (criteria_.isEmpty()) return true;
  try {
    // Converted whatever the ID Range box shows.
    id_from_ = GetIDFrom();
    id_to_ = GetIDTo();
  } catch (const EConvertError& e) {
    // Reached when the ID range is unchecked, since only then did the earlier check let a text
    // that isn't an integer through.
    ShowError(QString::fromStdString(e.what()));
    return false;
  }
  // The row tests read these copies, not the boxes, so they have to be filled before the walk.
  name_part_ = GetNamePart();
  group_part_ = GetGroupPart();
  date_ = GetDate();
  if (!ds->Active()) return true;

  std::vector<int> matching;
  {
    TControlsOff off(ds);
    // Remembered by id, not by row number, because the sort below can change the row numbers. An
    // empty list leaves it null.
    const QVariant current = ds->IsEmpty() || ds->FieldCount() == 0 ? QVariant() : ds->Fields()[0]->Value();
    // Only a single criterion sorts the list, by its own field. The sort has to precede the walk,
    // since the collected row numbers refer to the order at that time.
    if (criteria_.size() == 1) {
      // A refused sort leaves the list as it was; the marking goes on.
      if (auto* q = qobject_cast<TQuery*>(ds))
        SortQueries(q, criteria_.first(), QString(), false);
      else if (auto* t = qobject_cast<TTable*>(ds))
        SortTables(t, criteria_.first(), 0);
    }
    for (int row = 0; row < ds->RecordCount(); ++row) {
      bool match = true;
      // The criteria are joined by "and", so the first failed test settles the row. The last
      // branch needs no name test, as the date is the only criterion left.
      for (const QString& field : criteria_) {
        if (field == QLatin1String(kIDField))
          match = IDInRange(row);
        else if (field == QLatin1String(kNameField))
          match = NameMatches(row);
        else if (field == QLatin1String(kGroupField))
          match = GroupMatches(row);
        else
          match = DateMatches(row);
        if (!match) break;
      }
      if (match) matching.push_back(row);
    }
    const QString idField = ds->FieldCount() > 0 ? ds->Fields()[0]->FieldName() : QString();
    // The cursor goes to the last matching row. Without a match it returns to the record that was
    // current before the sort, provided its id is above 0; a null id converts to 0 and is skipped.
    if (!matching.empty())
      ds->Locate(idField, Value(matching.back(), kIDField));
    else if (current.toInt() > 0)
      ds->Locate(idField, current);
  }

  // The marks go on after the controls are enabled again: a re-sort resets the
  // grid's rows, which would drop marks set before.
  QItemSelection selection;
  const int lastColumn = grid->model()->columnCount() - 1;
  // Neighbouring rows are joined into one range to keep the selection small: rows 2, 3, 4 and 7
  // become 2 to 4 and 7 to 7. Data set row numbers are used directly as grid rows. A grid without
  // columns gives a last column of -1 and skips the loop.
  for (size_t i = 0; i < matching.size() && lastColumn >= 0;) {
    size_t j = i;
    while (j + 1 < matching.size() && matching[j + 1] == matching[j] + 1) ++j;
    selection.select(grid->model()->index(matching[i], 0), grid->model()->index(matching[j], lastColumn));
    i = j + 1;
  }
  // Replaces the earlier marks, so with no match the grid ends up with nothing selected.
  grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return true;
}

// ---- row tests

bool TSelectionFilesDlgForm::IDInRange(int row) const {
  // Both ends belong to the range. A null id reads as 0 and so matches a range such as 0 to 10.
  const int id = Value(row, kIDField).toInt();
  return id_from_ <= id && id <= id_to_;
}

// Case counts here: the part "log" is found in "well log 2" but not in "Log 2".
bool TSelectionFilesDlgForm::NameMatches(int row) const {
  // An empty part occurs nowhere.
  return !name_part_.isEmpty() && Value(row, kNameField).toString().contains(name_part_, Qt::CaseSensitive);
}

bool TSelectionFilesDlgForm::GroupMatches(int row) const {
  const QString group = Value(row, kGroupField).toString();
  // Unlike the name test, an empty part has a meaning here: it picks the rows that have no group.
  if (group_part_.isEmpty()) return group.isEmpty();
  return group.contains(group_part_, Qt::CaseSensitive);
}

bool TSelectionFilesDlgForm::DateMatches(int row) const {
  const QDate day = DayOf(Value(row, kDateField));
  // Only the day counts, so the picker's time of day plays no part. The validity test matters
  // because two invalid dates compare as equal.
  return day.isValid() && day == date_.date();
}

}  // namespace nv
