/*
 * Searches a grid's field as the user types, in a small frameless window placed by the grid. The
 * hot key or a direct call runs Execute, which hands the data set and field to the dialog and runs
 * it modally. Showing the dialog bookmarks the current record, and a change of the text moves the
 * data set's cursor, so the grid shows the match at once. Enter leaves the cursor there; closing
 * in another way goes back to the bookmark.
 */
#include "dbcomponents/dbgridsearch.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dbcomponents/dbgrid.h"
#include "dbcomponents/searchlocate.h"

namespace nv {

TfdbgridSearchdlg::TfdbgridSearchdlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("fdbgridSearchdlg"));
  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameShape(QFrame::Panel);
  Panel->setFrameShadow(QFrame::Raised);
  Panel->setLineWidth(1);
  Edit = new QLineEdit(Panel);
  Edit->setObjectName(QStringLiteral("Edit"));
  auto* inner = new QVBoxLayout(Panel);
  inner->setContentsMargins(kSearchEditOffset, kSearchEditOffset, kSearchEditOffset, kSearchEditOffset);
  inner->addWidget(Edit);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel);
  connect(Edit, &QLineEdit::textChanged, this, &TfdbgridSearchdlg::EditChange);
  // Lets the dialog see keys before the editor does, for Enter, Escape and the character check.
  Edit->installEventFilter(this);
}

void TfdbgridSearchdlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The bookmark is taken before any typing can move the cursor; DataSet must therefore be set
  // before the dialog is shown.
  if (DataSet && DataSet->Active()) bookmark_ = DataSet->GetBookmark();
  Edit->setFocus();
}

// Both accept() and reject() end here, so this one place decides whether the cursor returns to the
// bookmark.
void TfdbgridSearchdlg::done(int result) {
  if (result != QDialog::Accepted && DataSet && DataSet->Active() && bookmark_.IsValid()) {
    try {
      DataSet->GotoBookmark(bookmark_);
    } catch (const EDatabaseError&) {
      // The starting record is gone; the cursor stays on the found one.
    }
  }
  bookmark_ = TBookmark();
  QDialog::done(result);
}

bool TfdbgridSearchdlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      reject();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      accept();
      return true;
    }
    const QString text = key->text();
    // Control characters such as Backspace (code 8) are below 32 and pass to the editor. Pasted
    // text is not checked here; EditChange deals with text that does not fit the field.
    if (Field && text.size() == 1 && text[0].unicode() >= 32 && !Field->IsValidChar(text[0])) {
      QApplication::beep();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfdbgridSearchdlg::EditChange(const QString& text) {
  if (!DataSet || !Field || !DataSet->Active()) return;
  if (text.isEmpty()) {
    // With the text deleted the search starts over at the first record, not at the bookmarked one.
    DataSet->First();
    return;
  }
  TLocateOptions options = loPartialKey;
  if (CaseInsensitive) options |= loCaseInsensitive;
  const TFieldType type = Field->DataType();
  // A half-typed word such as "tr" is no Boolean value, so the cursor waits until "true" or
  // "false" is complete.
  if (type == TFieldType::Boolean) {
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
      LocateQuietly(DataSet, Field, text.toLower(), options);
    return;
  }
  if (type == TFieldType::Date || type == TFieldType::DateTime || type == TFieldType::Time) {
    // A partly typed date or time is skipped until it converts.
    if (ConvertsAsDateOrTime(text, type)) LocateQuietly(DataSet, Field, text, options);
    return;
  }
  bool found = false;
  try {
    found = DataSet->Locate(Field->FieldName(), text, options);
  } catch (const EDatabaseError&) {
    return;  // a text that cannot be a value of the field finds nothing
  }
  // Scan runs when Locate finds nothing; when Locate throws, it is not reached.
  if (!found) Scan(text);
}

// The search of last resort: the first record whose string value starts with the
// text in any letter case, or whose number reads exactly as the text. With no
// match the cursor ends on the last record.
bool TfdbgridSearchdlg::Scan(const QString& text) {
  const TFieldType type = Field->DataType();
  // A field of unknown type is searched as text. A type that is neither text nor number matches no
  // row here.
  const bool isString = IsStringType(type) || type == TFieldType::Unknown;
  const bool isNumber = IsIntegerType(type) || type == TFieldType::Float;
  const int count = DataSet->RecordCount();
  // With no records this is -1, and the check before SetCurrentRow then leaves the cursor alone.
  int target = count - 1;
  bool matched = false;
  for (int row = 0; row < count; ++row) {
    const QVariant value = DataSet->ValueAt(row, Field->Index());
    const QString shown = Field->DisplayTextOf(value);
    const bool match = (isString && value.toString().startsWith(text, Qt::CaseInsensitive)) ||
                       (isNumber && !value.isNull() && (shown == text || value.toString() == text));
    if (match) {
      target = row;
      matched = true;
      break;
    }
  }
  if (target >= 0) DataSet->SetCurrentRow(target);
  return matched;
}

// ---- TDBGridSearch

TDBGridSearch::TDBGridSearch(QObject* owner) : QObject(owner) {}

TDBGridSearch::~TDBGridSearch() {
  if (grid_) grid_->removeEventFilter(this);
}

TDBGrid* TDBGridSearch::DBGrid() const { return qobject_cast<TDBGrid*>(grid_.data()); }

void TDBGridSearch::SetDBGrid(TDBGrid* grid) {
  if (grid_.data() == static_cast<QObject*>(grid)) return;
  if (grid_) grid_->removeEventFilter(this);
  grid_ = grid;
  if (grid_) grid_->installEventFilter(this);
}

bool TDBGridSearch::eventFilter(QObject* watched, QEvent* event) {
  // A hot key of 0 turns the key off; Execute can still be called directly.
  if (event->type() == QEvent::KeyPress && hot_key_ != 0 && watched == grid_.data() &&
      static_cast<QKeyEvent*>(event)->key() == hot_key_)
    Execute();
  return QObject::eventFilter(watched, event);
}

// Returns true once the dialog has been shown, whether the user accepted or cancelled; false means
// there was no grid, open data set or field to search.
bool TDBGridSearch::Execute() {
  TDBGrid* grid = DBGrid();
  if (!grid) return false;
  TDataSet* ds = grid->DataSet();
  if (!ds || !ds->Active()) return false;
  TField* field = data_field_.isEmpty() ? nullptr : ds->FindField(data_field_);
  // The selected column stands in when no field is named or the data set lacks the named one.
  if (!field) field = grid->SelectedField();
  if (!field) return false;

  TfdbgridSearchdlg dialog(grid->window());
  // Set before exec(), because showing the dialog and handling its text read these members.
  dialog.DataSet = ds;
  dialog.Field = field;
  dialog.CaseInsensitive = case_insensitive_;

  const int margins = (dialog.Panel->lineWidth() + kSearchEditOffset) * 2;
  int width = 50;
  for (int c = 0; c < grid->Model()->columnCount(); ++c) {
    if (grid->Model()->FieldOfColumn(c) != field || grid->isColumnHidden(c)) continue;
    // The editor is made as wide as the column, plus frame and margins on both sides. A 500 pixel
    // column in a 400 pixel grid gives 400; a field with no visible column keeps 50, which is also
    // the minimum.
    width = grid->width() < grid->columnWidth(c) ? grid->width() : margins + grid->columnWidth(c);
    break;
  }
  width = std::max(width, 50);
  dialog.resize(width, dialog.sizeHint().height());
  // Comes after the resize, since the position depends on the dialog's height.
  dialog.move(PopupPosition(grid, dialog.height()));
  dialog.exec();
  return true;
}

}  // namespace nv
