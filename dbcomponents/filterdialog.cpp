/*
 * Lets the user put together a filter expression from a list of conditions and applies it to a
 * data set. TFilterDialog is the component side: Execute copies the filter of its table into the
 * public fields of the TFFilterDialog form, runs it modally, and on acceptance reads the fields
 * back and sets them on the table. In the form each list line is a piece of the expression, and
 * the "And" or "Or" that links two lines stands at the end of the earlier one. The add, replace
 * and delete handlers keep that rule, and ConditionCount has to follow the number of lines.
 * FormShow and FormClose bracket the session by disabling and enabling the table's controls and
 * restoring its cursor.
 */
#include "dbcomponents/filterdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dbcomponents/filtertext.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Returns the widget so that it can be created, named and assigned in one expression.
template <class W>
W* Named(W* widget, const char* name, int helpContext) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setProperty("HelpContext", helpContext);
  return widget;
}

QPushButton* Button(const QString& caption, const char* name, int helpContext) {
  auto* b = Named(new QPushButton(caption), name, helpContext);
  // In a QDialog, Enter would otherwise also press an auto-default button, while here it has to
  // add a condition from the edit fields.
  b->setAutoDefault(false);
  return b;
}

// Splits a trailing connector ("And" or "Or") off a condition item; the rest is
// trimmed at the right.
QString StripConnector(const QString& item, QString* connector) {
  QString text = item;
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  // Three characters cover both words: "A = 1 And" yields "And", and "A = 1 Or" yields " Or",
  // which becomes "Or" after trimming. Chopping three characters then removes the blank before
  // "Or" as well. The comparison is case-sensitive.
  const QString last = text.right(3).trimmed();
  if (last == QLatin1String("And") || last == QLatin1String("Or")) {
    if (connector) *connector = last;
    text.chop(3);
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  } else if (connector) {
    connector->clear();
  }
  return text;
}

void ShowConversionError(const QString& text) {
  Host().MessageBox(text.toStdString(), std::string(), mkError, true);
}

}  // namespace

TFFilterDialog::TFFilterDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FFilterDialog"));
  setWindowTitle(QStringLiteral("Filter"));
  setProperty("HelpContext", 11);
  setProperty("HelpFile", QStringLiteral("Filter.hlp"));

  gbListCondition = Named(new QGroupBox(QStringLiteral("Condition(s)")), "gbListCondition", 20);
  lbxListCondition = Named(new QListWidget, "lbxListCondition", 21);
  DeleteBtn = Button(QStringLiteral("&Delete"), "DeleteBtn", 30);
  chkCaseSensitive = Named(new QCheckBox(QStringLiteral("Case sensitive")), "chkCaseSensitive", 40);
  // Despite its name, this box being checked stands for foNoPartialCompare, that is, partial
  // comparison off.
  chkPartialCompare = Named(new QCheckBox(QStringLiteral("Whole word only")), "chkPartialCompare", 50);
  auto* listLayout = new QGridLayout(gbListCondition);
  listLayout->addWidget(lbxListCondition, 0, 0, 3, 1);
  listLayout->addWidget(DeleteBtn, 0, 1);
  listLayout->addWidget(chkCaseSensitive, 1, 1);
  listLayout->addWidget(chkPartialCompare, 2, 1);

  gbCondition = Named(new QGroupBox(QStringLiteral("Criteria definition")), "gbCondition", 60);
  rbAND = Named(new QRadioButton(QStringLiteral("And")), "rbAND", 70);
  rbOR = Named(new QRadioButton(QStringLiteral("Or")), "rbOR", 80);
  cbColNames = Named(new QComboBox, "cbColNames", 90);
  cbOperators = Named(new QComboBox, "cbOperators", 100);
  cbOperators->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral(">="),
                         QStringLiteral("<"), QStringLiteral("<=")});
  edValue = Named(new QLineEdit, "edValue", 110);
  BtnAdd1 = Button(QStringLiteral("Add"), "BtnAdd1", 120);
  BtnReplace1 = Button(QStringLiteral("Replace"), "BtnReplace1", 130);
  edEdit = Named(new QLineEdit, "edEdit", 140);
  BtnAdd2 = Button(QStringLiteral("Add"), "BtnAdd2", 120);
  BtnReplace2 = Button(QStringLiteral("Replace"), "BtnReplace2", 130);
  auto* criteria = new QGridLayout(gbCondition);
  auto* connectors = new QHBoxLayout;
  connectors->addWidget(rbAND);
  connectors->addWidget(rbOR);
  connectors->addStretch();
  criteria->addLayout(connectors, 0, 0, 1, 5);
  criteria->addWidget(new QLabel(QStringLiteral("Field name:")), 1, 0);
  criteria->addWidget(new QLabel(QStringLiteral("Criteria:")), 1, 1);
  criteria->addWidget(new QLabel(QStringLiteral("Value:")), 1, 2);
  criteria->addWidget(cbColNames, 2, 0);
  criteria->addWidget(cbOperators, 2, 1);
  criteria->addWidget(edValue, 2, 2);
  criteria->addWidget(BtnAdd1, 2, 3);
  criteria->addWidget(BtnReplace1, 2, 4);
  criteria->addWidget(edEdit, 3, 0, 1, 3);
  criteria->addWidget(BtnAdd2, 3, 3);
  criteria->addWidget(BtnReplace2, 3, 4);
  criteria->setColumnStretch(0, 2);
  criteria->setColumnStretch(2, 2);

  ApplyBtn = Button(QStringLiteral("Apply &Filter"), "ApplyBtn", 150);
  SuppressBtn = Button(QStringLiteral("&Remove Filter"), "SuppressBtn", 160);
  CancelBtn = Button(QStringLiteral("Close"), "CancelBtn", 170);
  HelpBtn = Button(QStringLiteral("&Help"), "HelpBtn", 175);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ApplyBtn, SuppressBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);

  // The widgets were created without a parent; installing the layouts gives them one, and with it
  // an owner.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbListCondition);
  layout->addWidget(gbCondition);
  layout->addLayout(buttons);

  connect(DeleteBtn, &QPushButton::clicked, this, &TFFilterDialog::DeleteBtnClick);
  connect(BtnAdd1, &QPushButton::clicked, this, &TFFilterDialog::BtnAdd1Click);
  connect(BtnReplace1, &QPushButton::clicked, this, &TFFilterDialog::BtnReplace1Click);
  connect(BtnAdd2, &QPushButton::clicked, this, &TFFilterDialog::BtnAdd2Click);
  connect(BtnReplace2, &QPushButton::clicked, this, &TFFilterDialog::BtnReplace2Click);
  connect(edValue, &QLineEdit::returnPressed, this, &TFFilterDialog::BtnAdd1Click);
  connect(edEdit, &QLineEdit::returnPressed, this, &TFFilterDialog::BtnAdd2Click);
  connect(ApplyBtn, &QPushButton::clicked, this, &TFFilterDialog::ApplyBtnClick);
  connect(SuppressBtn, &QPushButton::clicked, this, &TFFilterDialog::SuppressBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TFFilterDialog::HelpBtnClick);
  connect(lbxListCondition, &QListWidget::itemClicked, this, &TFFilterDialog::lbxListConditionClick);
  // Key releases in the list arrive in eventFilter, which handles Delete and the movement keys.
  lbxListCondition->installEventFilter(this);
  ConditionCount = 0;
}

void TFFilterDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Running FormShow for them would overwrite the saved bookmark and disable the
  // controls a second time, while FormClose enables them once.
  if (!event->spontaneous()) FormShow();
}

// Prepares a session from the fields that the caller has set, so FilterTable, Options and FilterOn
// must be filled in before the form is shown. An active table has its position saved; an inactive
// one is opened and has no position to return to.
void TFFilterDialog::FormShow() {
  TDataSet* table = FilterTable;
  was_active_ = false;
  cbColNames->clear();
  if (table) {
    if (table->Active()) {
      was_active_ = true;
      saved_bookmark_ = table->GetBookmark();
    } else {
      table->Open();
    }
    table->DisableControls();
    controls_disabled_ = true;
    for (const TField* f : table->Fields())
      if (!f->Lookup() && !f->Calculated() && !IsLargeType(f->DataType()))
        cbColNames->addItem(f->FieldName());
  }
  // The box states the opposite of the flag: with Options at 0, "Case sensitive" is checked and
  // "Whole word only" is not.
  chkCaseSensitive->setChecked(!(Options & foCaseInsensitive));
  chkPartialCompare->setChecked(Options & foNoPartialCompare);
  UpdateControls();
  ResetCriteria();
}

// QDialog's accept and reject both end here, so the clean-up runs for Apply, Remove, Close and
// Escape alike. It comes before the base call, so the table has its cursor and controls back
// before Execute applies the new filter.
void TFFilterDialog::done(int result) {
  FormClose();
  QDialog::done(result);
}

// The two flags are cleared as their work is done, so a second call changes nothing. A table that
// FormShow opened stays open.
void TFFilterDialog::FormClose() {
  TDataSet* table = FilterTable;
  if (!table) return;
  if (was_active_) {
    try {
      // The failure is caught here so that the controls are still enabled below.
      if (table->Active()) table->GotoBookmark(saved_bookmark_);
    } catch (const EDatabaseError&) {
      // The record is no longer among the filtered rows; the cursor stays where it is.
    }
    saved_bookmark_ = TBookmark();
    was_active_ = false;
  }
  if (controls_disabled_) {
    controls_disabled_ = false;
    table->EnableControls();
  }
}

void TFFilterDialog::UpdateControls() {
  const bool any = ConditionCount > 0;
  rbAND->setEnabled(any);
  rbOR->setEnabled(any);
  // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
  // lifted while the pair is set. With an empty list both end up unchecked; with conditions the
  // choice goes back to "And" at each call.
  rbAND->setAutoExclusive(false);
  rbOR->setAutoExclusive(false);
  rbAND->setChecked(any);
  rbOR->setChecked(false);
  rbAND->setAutoExclusive(true);
  rbOR->setAutoExclusive(true);
  DeleteBtn->setEnabled(any);
  ApplyBtn->setEnabled(any);
  SuppressBtn->setEnabled(FilterOn);
  // A current item need not be selected, so both are tested before replacing is allowed.
  const bool selected = lbxListCondition->currentItem() && lbxListCondition->currentItem()->isSelected();
  BtnReplace1->setEnabled(selected);
  BtnReplace2->setEnabled(selected);
}

// An index of -1 leaves the boxes without a choice, and BtnAdd1Click does nothing until the user
// has picked a field and an operator.
void TFFilterDialog::ResetCriteria() {
  cbColNames->setCurrentIndex(-1);
  cbOperators->setCurrentIndex(-1);
  edValue->clear();
  cbColNames->setFocus();
}

// Joins field name, operator and value with blanks, after checking the value against the type of
// the field. An empty result means that there is no condition, and the callers then leave the list
// and the input as they are. For a field named Age, ">=" and 30, it gives the name as
// FilterFieldName writes it, followed by ">= 30".
QString TFFilterDialog::BuildCondition() {
  TDataSet* table = FilterTable;
  const QString name = cbColNames->currentText();
  const TField* field = table ? table->FindField(name) : nullptr;
  if (!field) return {};
  const QString start = FilterFieldName(field->FieldName()) + QLatin1Char(' ') + cbOperators->currentText();
  const QString value = edValue->text();
  const std::string typed = value.toStdString();
  // Reports the bad value, puts the focus back on it and supplies the empty result that stops the
  // caller.
  auto fail = [this](const QString& message) {
    ShowConversionError(message);
    edValue->setFocus();
    return QString();
  };
  QString literal;
  switch (field->DataType()) {
    case TFieldType::String:
      literal = FilterTextLiteral(value);
      break;
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::Boolean:
    case TFieldType::AutoInc: {
      int n = 0;
      // The number is parsed just as a check; the expression takes the text as typed. Boolean
      // fields pass through here too, so their value has to be an integer.
      if (!TryStrToInt(typed, n)) return fail(QStringLiteral("'%1' is not a valid integer value").arg(value));
      literal = value;
      break;
    }
    case TFieldType::Float: {
      double x = 0;
      if (!TryStrToFloat(typed, x))
        return fail(QStringLiteral("'%1' is not a valid floating point value").arg(value));
      literal = value;
      break;
    }
    case TFieldType::Date:
    case TFieldType::DateTime:
      if (!ConvertForField(value, TFieldType::Date).isValid())
        return fail(QStringLiteral("'%1' is not a valid date").arg(value));
      literal = FilterTextLiteral(value);
      break;
    case TFieldType::Time:
      if (!ConvertForField(value, TFieldType::Time).isValid())
        return fail(QStringLiteral("'%1' is not a valid time").arg(value));
      literal = FilterTextLiteral(value);
      break;
    case TFieldType::Memo:
    case TFieldType::Blob:
      return {};
    case TFieldType::Unknown: {
      // A column without a declared kind: a number stays a number, anything
      // else is one text value, never a piece of the expression.
      double x = 0;
      literal = TryStrToFloat(typed, x) || TryStrToFloat(DecimalSeparatorToPoint(typed), x)
                    ? value
                    : FilterTextLiteral(value);
      break;
    }
  }
  return start + QLatin1Char(' ') + literal;
}

// Adds the chosen connector to the line that a new condition will follow: "A = 1" becomes "A = 1
// And ". With no conditions yet there is nothing to link, so the first one is added bare.
void TFFilterDialog::AppendConnector(int index) {
  if (ConditionCount <= 0) return;
  QListWidgetItem* item = lbxListCondition->item(index);
  if (!item) return;
  if (rbAND->isChecked())
    item->setText(item->text() + QStringLiteral(" And "));
  else if (rbOR->isChecked())
    item->setText(item->text() + QStringLiteral(" Or "));
}

void TFFilterDialog::BtnAdd1Click() {
  if (cbColNames->currentIndex() < 0 || cbOperators->currentIndex() < 0 || edValue->text().isEmpty()) return;
  const QString condition = BuildCondition();
  if (condition.isEmpty()) return;
  // This has to come before addItem, while count() - 1 still means the line that precedes the new
  // one.
  AppendConnector(lbxListCondition->count() - 1);
  lbxListCondition->addItem(condition);
  ++ConditionCount;
  UpdateControls();
  ResetCriteria();
}

// The radio buttons describe the link to the line before, so the choice is written there, while
// the line's own trailing connector is kept. Take "A = 1 And ", "B = 2 And " and "C = 3":
// replacing the second by B = 5 with "Or" checked gives "A = 1 Or ", "B = 5 And " and "C = 3". For
// the first line the radio buttons have no effect.
void TFFilterDialog::BtnReplace1Click() {
  const int selected = lbxListCondition->currentRow();
  if (selected < 0) return;
  if (cbColNames->currentIndex() < 0 || cbOperators->currentIndex() < 0 || edValue->text().isEmpty()) return;
  const QString condition = BuildCondition();
  if (condition.isEmpty()) return;
  QString connector;
  StripConnector(lbxListCondition->item(selected)->text(), &connector);
  if (selected > 0) {
    QListWidgetItem* previous = lbxListCondition->item(selected - 1);
    QString text = StripConnector(previous->text(), nullptr);
    if (rbAND->isChecked())
      text += QStringLiteral(" And ");
    else if (rbOR->isChecked())
      text += QStringLiteral(" Or ");
    previous->setText(text);
  }
  lbxListCondition->item(selected)->setText(
      connector.isEmpty() ? condition : condition + QLatin1Char(' ') + connector + QLatin1Char(' '));
  ResetCriteria();
}

// Tries the text by setting it as the table's filter: an EDatabaseError means that it was refused.
// The table's own filter text is put back in either case, and before the message box opens.
// Without a table the result is false and no message appears.
bool TFFilterDialog::TestExpression(const QString& text) {
  TDataSet* table = FilterTable;
  if (!table) return false;
  const QString kept = table->Filter();
  bool ok = true;
  try {
    table->SetFilter(text);
  } catch (const EDatabaseError&) {
    ok = false;
  }
  try {
    table->SetFilter(kept);
  } catch (const EDatabaseError&) {
    // The kept text was the table's own; it stays as the failed setter left it.
  }
  if (!ok) {
    Host().MessageBox("Filter expression is incorrect.", "Error", mkError, false);
    edEdit->setFocus();
  }
  return ok;
}

void TFFilterDialog::BtnAdd2Click() {
  const QString text = edEdit->text();
  // The text is tested by itself, before a connector is written to the line above, so a refused
  // entry leaves the list untouched.
  if (text.isEmpty() || !TestExpression(text)) return;
  AppendConnector(lbxListCondition->count() - 1);
  lbxListCondition->addItem(text);
  ++ConditionCount;
  UpdateControls();
}

void TFFilterDialog::BtnReplace2Click() {
  const int selected = lbxListCondition->currentRow();
  const QString text = edEdit->text();
  if (selected < 0 || text.isEmpty()) return;
  // A line picked from the list may end in a connector, which is no complete expression by itself,
  // so the test leaves it out. The stored text keeps it: "B = 2 And" is saved as "B = 2 And ",
  // with one blank to separate it from what follows.
  if (!TestExpression(StripConnector(text, nullptr))) return;
  lbxListCondition->item(selected)->setText(text.trimmed() + QLatin1Char(' '));
}

void TFFilterDialog::DeleteBtnClick() {
  const int selected = lbxListCondition->currentRow();
  if (selected < 0) return;
  // Has to be worked out before the item is taken, because count() drops afterwards.
  const bool wasLast = selected == lbxListCondition->count() - 1;
  // takeItem hands the item over to the caller, who has to delete it.
  delete lbxListCondition->takeItem(selected);
  if (wasLast && lbxListCondition->count() > 0) {
    QListWidgetItem* last = lbxListCondition->item(lbxListCondition->count() - 1);
    // The new last line has nothing after it, so its connector goes: deleting "B = 2" after "A = 1
    // And " leaves "A = 1". Removing an earlier line needs no such step, since the remaining lines
    // still carry their own links.
    last->setText(StripConnector(last->text(), nullptr));
  }
  --ConditionCount;
  edEdit->clear();
  UpdateControls();
}

void TFFilterDialog::lbxListConditionClick() {
  QListWidgetItem* item = lbxListCondition->currentItem();
  if (!item) return;
  // The text is shown with its trailing connector, and BtnReplace2Click writes back whatever
  // connector is still there.
  edEdit->setText(item->text());
  BtnReplace1->setEnabled(true);
  BtnReplace2->setEnabled(true);
}

bool TFFilterDialog::eventFilter(QObject* watched, QEvent* event) {
  // Waits for the release because the list moves its current row on the press, so the handler
  // finds the new row.
  if (watched == lbxListCondition && event->type() == QEvent::KeyRelease) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_End:
      case Qt::Key_Home:
      case Qt::Key_Up:
      case Qt::Key_Down:
        lbxListConditionClick();
        break;
      case Qt::Key_Delete:
        if (lbxListCondition->currentRow() >= 0) DeleteBtnClick();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Leaves the result in Options, FilterText and FilterOn, where Execute reads it after exec
// returns; the table itself is not touched here. The lines are joined by line breaks, so "A = 1
// And " and "B = 2" form one expression over two lines. White space at the end is cut off.
void TFFilterDialog::ApplyBtnClick() {
  Options = 0;
  if (!chkCaseSensitive->isChecked()) Options |= foCaseInsensitive;
  if (chkPartialCompare->isChecked()) Options |= foNoPartialCompare;
  QStringList lines;
  for (int i = 0; i < lbxListCondition->count(); ++i) lines << lbxListCondition->item(i)->text();
  FilterText = lines.join(QLatin1Char('\n'));
  while (!FilterText.isEmpty() && FilterText.back().isSpace()) FilterText.chop(1);
  FilterOn = true;
  accept();
}

void TFFilterDialog::SuppressBtnClick() {
  Options = 0;
  FilterText.clear();
  FilterOn = false;
  // Removing the filter is also an acceptance, because Execute applies the emptied fields just in
  // that case.
  accept();
}

void TFFilterDialog::HelpBtnClick() { Host().ShowHelp("Filter.hlp", 11); }

// ---- TFilterDialog

TFilterDialog::TFilterDialog(QObject* owner, QWidget* dialogParent)
    : QObject(owner), form_(new TFFilterDialog(dialogParent)) {}

TFilterDialog::~TFilterDialog() { delete form_; }

// Takes over the filter, options and switch that the table has now; a null table resets them.
void TFilterDialog::SetTable(TDataSet* table) {
  table_ = table;
  if (table) {
    filter_ = table->Filter();
    options_ = table->FilterOptions();
    filtered_ = table->Filtered();
  } else {
    filter_.clear();
    options_ = 0;
    filtered_ = false;
  }
  RebuildList();
}

void TFilterDialog::RebuildList() {
  if (!form_) return;
  form_->lbxListCondition->clear();
  form_->ConditionCount = 0;
  if (!filter_.trimmed().isEmpty()) {
    // The filter text is not split into conditions: an expression of several parts comes back as
    // one line with a count of 1.
    form_->lbxListCondition->addItem(filter_);
    form_->ConditionCount = 1;
  }
}

bool TFilterDialog::Execute() {
  TDataSet* table = table_;
  if (!table || !table->Active()) {
    Host().MessageBox("Can not open Table.", "", mkInformation, false);
    return false;
  }
  form_->setWindowTitle(title_.isEmpty() ? QStringLiteral("Filter") : title_);
  filtered_ = table->Filtered();
  // While the table still has the text known here, the list keeps its separate lines from the last
  // session. A filter changed elsewhere replaces them by a single line.
  if (filter_ != table->Filter()) {
    filter_ = table->Filter();
    RebuildList();
  }
  form_->FilterTable = table;
  form_->FilterText = filter_;
  form_->Options = options_;
  form_->FilterOn = filtered_;
  form_->edEdit->clear();
  // On rejection the stored values and the table's filter settings are left alone.
  if (form_->exec() != QDialog::Accepted) return false;
  filter_ = form_->FilterText;
  options_ = form_->Options;
  filtered_ = form_->FilterOn;
  DoApplyFilter();
  return true;
}

void TFilterDialog::DoApplyFilter() {
  if (!table_) return;
  table_->SetFilter(filter_);
  table_->SetFilterOptions(options_);
  // The switch comes last, so that filtering is turned on with the new text and options already in
  // place.
  table_->SetFiltered(filtered_);
}

}  // namespace nv
