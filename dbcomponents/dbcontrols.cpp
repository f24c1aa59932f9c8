/*
 * Binds edit boxes, memos, check boxes, combo boxes and labels to one field of a data set. Each
 * control owns a TFieldDataLink: data set signals go through it to OnDataChange, which shows the
 * field, and UpdateRecord calls OnUpdateData, which writes the typed text back. A control must get
 * true from link_.Edit() before it lets the user change anything, and then marks the link
 * modified. While that mark is set, notifications about the same record do not overwrite the text.
 * Text boxes write when they lose the focus or when the data set asks; check boxes and lookup
 * lists write at once.
 */
#include "dbcomponents/dbcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "dbcomponents/datasource.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

void ShowError(const std::exception& e) { Host().MessageBox(e.what(), "", mkError, true); }

// Keys that change the text of an editor (besides printable characters).
bool IsEditingKey(QKeyEvent* event) {
  // matches follows the platform's own key bindings, so alternative shortcuts for these commands
  // count too.
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
    return true;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    default:
      return false;
  }
}

// Returns a null character for anything that does not type exactly one visible character. Ctrl+V
// is rejected here for its modifier and is recognised by IsEditingKey instead.
QChar PrintableChar(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() != 1 || !text[0].isPrint() ||
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return QChar();
  return text[0];
}

}  // namespace

// ---- TFieldDataLink

TFieldDataLink::TFieldDataLink(QObject* parent) : QObject(parent) {}

TFieldDataLink::~TFieldDataLink() {
  // The handler captures this, so the data set must not keep it once the link is gone.
  if (bound_ && update_handler_) bound_->RemoveUpdateRecordHandler(update_handler_);
}

// A null source is allowed: Bind then drops the old connections and the control shows an empty
// field.
void TFieldDataLink::SetDataSource(TDataSource* source) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source) connect(source, &TDataSource::DataSetChanged, this, &TFieldDataLink::Bind);
  Bind();
}

void TFieldDataLink::SetFieldName(const QString& name) {
  // Text typed for the previous field is dropped, since writing it now would put it into the new
  // one.
  field_name_ = name;
  modified_ = false;
  DataChanged();
}

TDataSet* TFieldDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

TField* TFieldDataLink::Field() const {
  // The field is looked up on each call and never stored, so closing and reopening the data set
  // leaves no stale pointer. Callers get null when nothing is bound, the set is closed or the name
  // is unknown.
  TDataSet* ds = DataSet();
  return ds && ds->Active() && !field_name_.isEmpty() ? ds->FindField(field_name_) : nullptr;
}

bool TFieldDataLink::Editing() const {
  TDataSet* ds = DataSet();
  return ds && (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert);
}

bool TFieldDataLink::Edit() {
  TField* f = Field();
  // A read-only field is turned down before the data set is touched, so typing into it cannot put
  // the record into edit. A non-null field also proves that source_ is set.
  if (!f || f->ReadOnly()) return false;
  try {
    return source_->Edit();
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
}

void TFieldDataLink::UpdateRecord() {
  if (!modified_ || !OnUpdateData || !Field()) return;
  // The mark is cleared only after the write succeeds. If it throws, the text still counts as
  // modified and can be corrected; during the write the mark keeps the field's own change signal
  // from redrawing the control.
  OnUpdateData();
  modified_ = false;
}

void TFieldDataLink::Reset() {
  // Gives up the typed text only; the data set stays in edit.
  modified_ = false;
  DataChanged();
}

void TFieldDataLink::Bind() {
  // Connections are dropped through their saved handles, and bound_ remembers which data set
  // received the handler. DataSet() cannot be used for that, because by now it may already return
  // the new one.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  if (bound_ && update_handler_) bound_->RemoveUpdateRecordHandler(update_handler_);
  update_handler_ = 0;
  modified_ = false;
  bound_ = DataSet();
  if (TDataSet* ds = bound_) {
    // Another record is current, so text typed for the previous one no longer applies and is
    // discarded.
    const auto moved = [this] {
      modified_ = false;
      DataChanged();
    };
    connections_ << connect(ds, &TDataSet::CurrentRowChanged, this, moved);
    connections_ << connect(ds, &TDataSet::RowsReset, this, moved);
    connections_ << connect(ds, &TDataSet::RowChanged, this, [this](int row) {
      // Changes to other rows do not concern this control, and unsaved text wins over a change of
      // its own row.
      if (!modified_ && bound_ && row == bound_->CurrentRow()) DataChanged();
    });
    connections_ << connect(ds, &TDataSet::FieldChanged, this, [this](TField* f) {
      if (!modified_ && f == Field()) DataChanged();
    });
    // Entering edit also passes here, normally before the typed key is applied and marked, so the
    // field is shown once more. TDBEdit and TDBComboBox allow for that redraw.
    connections_ << connect(ds, &TDataSet::StateChanged, this, [this] {
      if (!Editing()) modified_ = false;  // posted or cancelled
      if (!modified_) DataChanged();
    });
    // Lets the data set fetch typed text by itself, without the control having to lose the focus.
    update_handler_ = ds->AddUpdateRecordHandler([this] { UpdateRecord(); });
  }
  DataChanged();
}

void TFieldDataLink::DataChanged() {
  if (OnDataChange) OnDataChange();
}

// ---- TDBControl

void TDBControl::CommitOnExit(QWidget* self) {
  // Showing the error box and moving the focus can cause another focus loss while this one is
  // still being handled; the flag stops a second write and a second message.
  if (committing_) return;
  committing_ = true;
  try {
    link_.UpdateRecord();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowError(e);
    // The rejected text is still in the control, so the user is brought back to correct it. After
    // EAbort the focus is left where it went.
    self->setFocus();
  }
  committing_ = false;
}

QString ControlClassName(const QWidget* control) {
  if (!control) return {};
  if (const auto* c = dynamic_cast<const TDBControl*>(control)) return c->ClassName();
  // Keeps the part after the last "::", so "nv::TDBActiveGrid" becomes "TDBActiveGrid".
  return QString::fromLatin1(control->metaObject()->className()).section(QLatin1String("::"), -1);
}

// ---- TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
  // textEdited fires for user input but not for setText, so showing a field does not mark it
  // modified.
  connect(this, &QLineEdit::textEdited, this, [this] { link_.SetModified(); });
}

// Translates a field's edit mask into Qt's mask language, one character at a time. With a date
// separator of '.', "!99/99/0000;1;_" loses its last two parts, drops '!' and becomes
// "00.00.9999;_".
QString TDBEdit::InputMaskOf(const QString& editMask) {
  if (editMask.isEmpty()) return {};
  // "mask;keep literals;blank": the last two parts are optional.
  QStringList parts = editMask.split(QLatin1Char(';'));
  QChar blank = QLatin1Char('_');
  // Taking parts off the end keeps any semicolon inside the mask itself: join puts it back. The
  // middle part is not used, and an empty last part leaves the blank as '_'.
  if (parts.size() >= 3) {
    if (!parts.last().isEmpty()) blank = parts.last()[0];
    parts.removeLast();
    parts.removeLast();
  } else if (parts.size() == 2) {
    parts.removeLast();
  }
  const QString mask = parts.join(QLatin1Char(';'));
  QString out;
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar c = mask[i];
    switch (c.unicode()) {
      case '!':  // leading blanks are kept out of the value anyway
        break;
      case '\\':
        // An escaped character is copied with its backslash and skipped by the loop; a backslash
        // at the very end is dropped.
        if (i + 1 < mask.size()) out += QLatin1Char('\\') + mask[++i];
        break;
      // The two digit codes trade places, because in Qt 9 demands a digit and 0 merely permits
      // one.
      case '0':  // a required digit
        out += QLatin1Char('9');
        break;
      case '9':  // an optional digit
        out += QLatin1Char('0');
        break;
      case 'L':
        out += QLatin1Char('A');
        break;
      case 'l':
        out += QLatin1Char('a');
        break;
      case 'A':
        out += QLatin1Char('N');
        break;
      case 'a':
        out += QLatin1Char('n');
        break;
      case 'C':
        out += QLatin1Char('X');
        break;
      case 'c':
        out += QLatin1Char('x');
        break;
      case '#':
      case '>':
      case '<':
        out += c;
        break;
      case '/': {
        const QChar separator = QChar::fromLatin1(FormatSettings.DateSeparator);
        // A separator that Qt would read as a mask code has to be escaped to appear as itself.
        if (QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\").contains(separator)) out += QLatin1Char('\\');
        out += separator;
        break;
      }
      default:
        // These are plain text in the field's mask but codes in Qt's, so "D-00" becomes "\D-99".
        if (QStringLiteral("NnXxDdHhBb[]{}").contains(c)) out += QLatin1Char('\\');
        out += c;
        break;
    }
  }
  return out + QLatin1Char(';') + blank;
}

QString TDBEdit::EditText() const {
  const TField* f = Field();
  if (!f || f->IsNull()) return {};
  if (f->DataType() == TFieldType::Float) {
    // A value read from a file's single-precision field (a PHD file's 0.02 ns
    // is 0.019999999552965164 as a double) is edited as the text of that
    // single-precision number, as the views show it; any other value shows
    // every digit it has. Unchanged, the text writes nothing back.
    const double value = f->AsFloat();
    const auto single = static_cast<float>(value);
    if (std::isfinite(value) && static_cast<double>(single) == value) {
      // to_chars writes the shortest text that reads back as the same float, which fits easily in
      // 32 characters. It adds no terminating zero, so the length comes from the returned pointer.
      char buffer[32];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, single);
      return QString::fromLatin1(buffer, static_cast<qsizetype>(written.ptr - buffer));
    }
  }
  if (f->DataType() != TFieldType::Date) return f->AsString();
  const QDate d = f->AsDate();
  if (!d.isValid()) return f->AsString();
  // The short date order with the date separator; a mask that leaves two places
  // for the year takes the year's last two digits.
  const QString mask = f->EditMask().section(QLatin1Char(';'), 0, 0);
  // Counts the places after the last slash: "!99/99/00" has length 9 and its last slash at 6,
  // leaving 2 and a short year; "!99/99/0000" leaves 4 and the full year.
  const qsizetype yearPlaces = mask.size() - mask.lastIndexOf(QLatin1Char('/')) - 1;
  const bool shortYear = !mask.isEmpty() && mask.contains(QLatin1Char('/')) && yearPlaces <= 2;
  // Lower case first, so that one pattern per letter is enough. The month must end up as MM
  // because mm means minutes in Qt. With '.' as separator "d/M/yyyy" becomes "dd.MM.yyyy", and the
  // fixed two digits fill the places of a mask.
  QString pattern = QString::fromStdString(FormatSettings.ShortDateFormat).toLower();
  pattern.replace(QRegularExpression(QStringLiteral("y+")),
                  shortYear ? QStringLiteral("yy") : QStringLiteral("yyyy"));
  pattern.replace(QRegularExpression(QStringLiteral("d+")), QStringLiteral("dd"));
  pattern.replace(QRegularExpression(QStringLiteral("m+")), QStringLiteral("MM"));
  pattern.replace(QLatin1Char('/'), QChar::fromLatin1(FormatSettings.DateSeparator));
  return d.toString(pattern);
}

void TDBEdit::ShowField() {
  const TField* f = Field();
  const QString mask = f ? InputMaskOf(f->EditMask()) : QString();
  // The mask is set before the text, so the new text is laid out by the new field's mask and not
  // by the previous one.
  if (inputMask() != mask) setInputMask(mask);
  if (!f) {
    setText({});
    return;
  }
  // Formatted display text is used only while the user is elsewhere and there is no mask; text
  // with added formatting might not fit a mask or read back as a value.
  setText(hasFocus() || !mask.isEmpty() ? EditText() : f->DisplayText());
  setAlignment(f->Alignment() ? f->Alignment() : Qt::AlignLeft | Qt::AlignVCenter);
  // A value longer than the box shows its beginning, not its last digits.
  if (!hasFocus()) setCursorPosition(0);
}

void TDBEdit::WriteField() {
  TField* f = Field();
  // With a mask, text() leaves out the blanks, so an untouched date box gives only its separators,
  // and nothing once these are stripped.
  QString t = text();
  // A mask left blank is an empty value.
  if (!inputMask().isEmpty() && t.remove(QRegularExpression(QStringLiteral("[^\\w]"))).isEmpty()) {
    f->SetAsString({});
    return;
  }
  // The test above may have stripped t in place, so the text is read again.
  t = text();
  if (f->DataType() == TFieldType::Date && !t.trimmed().isEmpty()) {
    const TDateTime days = StrToDate(t.trimmed().toStdString());
    // Day 0 is 30 December 1899 and the fraction is the time of day, which floor removes: 2.5
    // gives 1 January 1900.
    f->SetAsDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days))));
    return;
  }
  f->SetAsString(t);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // Escape first undoes the typing. With nothing typed it goes on to the base class.
  if (event->key() == Qt::Key_Escape && link_.Modified()) {
    link_.Reset();
    selectAll();
    return;
  }
  const QChar c = PrintableChar(event);
  if (!c.isNull() || IsEditingKey(event)) {
    const TField* f = Field();
    // Refused before Edit is called, so a wrong key does not put the record into edit. With a
    // mask, the mask itself decides what may be typed.
    if (!c.isNull() && f && !f->IsValidChar(c) && inputMask().isEmpty()) {
      QApplication::beep();
      return;
    }
    // Going into edit shows the field again: the caret and selection stay where
    // the user put them.
    const int position = cursorPosition();
    const int selStart = selectionStart();
    const int selLength = selectionLength();
    if (!link_.Edit()) return;
    // selectionStart is -1 when nothing is selected; then only the caret is put back.
    if (selStart >= 0)
      setSelection(selStart, selLength);
    else
      setCursorPosition(position);
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Swaps the formatted display text for the editable one, unless a rejected entry is still
  // waiting to be corrected.
  if (!link_.Modified()) ShowField();
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Opening the box's own context menu is not leaving it, so nothing is written yet.
  if (event->reason() == Qt::PopupFocusReason) return;
  CommitOnExit(this);
  // After a successful write the formatted text returns; after a failed one the typed text stays
  // visible.
  if (!link_.Modified()) ShowField();
}

// ---- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_.OnDataChange = [this] {
    const TField* f = Field();
    // textChanged fires for setPlainText too, so without the blocker showing a field would mark
    // the memo modified.
    const QSignalBlocker block(this);
    setPlainText(f ? f->AsString() : QString());
  };
  // UpdateRecord has already checked that the field exists.
  link_.OnUpdateData = [this] { Field()->SetAsString(toPlainText()); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] { link_.SetModified(); });
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  // Return and Enter insert a line break, but their text is not printable, so they are tested by
  // key.
  if ((!PrintableChar(event).isNull() || IsEditingKey(event) || event->key() == Qt::Key_Return ||
       event->key() == Qt::Key_Enter) &&
      !link_.Edit())
    return;
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason) CommitOnExit(this);
}

// ---- TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  link_.OnDataChange = [this] {
    const TField* f = Field();
    // Any text other than ValueChecked, and a missing field, shows as unchecked; case does not
    // matter.
    setChecked(f && f->AsString().compare(ValueChecked, Qt::CaseInsensitive) == 0);
  };
  link_.OnUpdateData = [this] { Field()->SetAsString(isChecked() ? ValueChecked : ValueUnchecked); };
}

QString TDBCheckBox::SelectedText() const {
  const TField* f = Field();
  return f ? f->AsString() : QString();
}

void TDBCheckBox::nextCheckState() {
  // Qt calls this for a user's toggle, not for setChecked. Edit comes first because entering edit
  // may set the box from the field again, and the toggle must start from that state.
  if (!link_.Edit()) return;
  QCheckBox::nextCheckState();
  link_.SetModified();
  try {
    // The value is written at once and not when the focus leaves; if the field refuses it, Reset
    // puts the old check mark back.
    link_.UpdateRecord();
  } catch (const std::exception& e) {
    ShowError(e);
    link_.Reset();
  }
}

// ---- TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // In an editable combo box the keys go to the inner line edit, so they are checked in a filter
  // there.
  lineEdit()->installEventFilter(this);
  link_.OnDataChange = [this] {
    const TField* f = Field();
    setEditText(f ? f->AsString() : QString());
  };
  link_.OnUpdateData = [this] { Field()->SetAsString(currentText()); };
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { link_.SetModified(); });
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!link_.Edit()) {
      link_.Reset();
      return;
    }
    // The choice is put in again because entering edit may have brought back the field's old text.
    // It is written when the focus leaves.
    setEditText(itemText(index));
    link_.SetModified();
  });
}

QString TDBComboBox::SelectedText() const {
  return lineEdit()->hasSelectedText() ? lineEdit()->selectedText() : currentText();
}

bool TDBComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning true swallows the key when the record cannot be edited.
    if ((!PrintableChar(key).isNull() || IsEditingKey(key)) && !link_.Edit()) return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason) CommitOnExit(this);
}

// ---- TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent) {
  // No OnUpdateData is set here: a choice goes to the field immediately, so no text waits for the
  // focus to leave.
  link_.OnDataChange = [this] { ShowField(); };
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!link_.Edit()) {
      ShowField();
      return;
    }
    try {
      Field()->SetValue(itemData(index));
    } catch (const std::exception& e) {
      ShowError(e);
      ShowField();
    }
  });
}

// A null list is allowed and leaves the box empty. The list is filled again only when its rows are
// reset.
void TDBLookupComboBox::SetListSource(TDataSet* list, const QString& keyField, const QString& listField) {
  if (list_) disconnect(list_, nullptr, this, nullptr);
  list_ = list;
  key_field_ = keyField;
  list_field_ = listField;
  if (list) connect(list, &TDataSet::RowsReset, this, &TDBLookupComboBox::FillList);
  FillList();
}

void TDBLookupComboBox::FillList() {
  const QSignalBlocker block(this);
  clear();
  const TField* key = list_ && list_->Active() ? list_->FindField(key_field_) : nullptr;
  const TField* shown = list_ && list_->Active() ? list_->FindField(list_field_) : nullptr;
  // Each entry shows the list field and carries the key as its data; the key is what gets stored
  // in the bound field.
  if (key && shown)
    for (int row = 0; row < list_->RecordCount(); ++row)
      addItem(list_->ValueAt(row, shown->Index()).toString(), list_->ValueAt(row, key->Index()));
  // Clearing the entries lost the current choice, so it is looked up again.
  ShowField();
}

void TDBLookupComboBox::ShowField() {
  const TField* f = Field();
  int index = -1;
  if (f && !f->IsNull())
    for (int i = 0; i < count() && index < 0; ++i)
      if (itemData(i).toString() == f->Value().toString()) index = i;
  const QSignalBlocker block(this);
  setCurrentIndex(index);
}

// ---- TDBText

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Display only: with no write handler, the label follows the field's formatted text and is empty
  // without a field.
  link_.OnDataChange = [this] {
    const TField* f = Field();
    setText(f ? f->DisplayText() : QString());
  };
}

}  // namespace nv
