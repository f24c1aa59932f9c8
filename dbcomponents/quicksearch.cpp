/*
 * Runs a modal popup in which each text change moves the data set's cursor. Execute fills the
 * dialog's data pointers, size and position before exec, because showEvent then takes the starting
 * bookmark and fixes the search options. From there the edit's text changes drive Edit1Change,
 * while the event filter turns Enter and Escape into accept and reject. Both end in done, which
 * goes back to the bookmark unless the result is Accepted. In a lookup search a second query is
 * searched first, and its key leads the main data set.
 */
#include "dbcomponents/quicksearch.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "dbcomponents/searchlocate.h"
#include "syslib/hostservices.h"

namespace nv {

TSearchDlg::TSearchDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SearchDlg"));
  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameShape(QFrame::Panel);
  Panel->setFrameShadow(QFrame::Raised);
  Panel->setLineWidth(1);
  Edit1 = new QLineEdit(Panel);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  auto* inner = new QVBoxLayout(Panel);
  inner->setContentsMargins(kSearchEditOffset, kSearchEditOffset, kSearchEditOffset, kSearchEditOffset);
  inner->addWidget(Edit1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel);
  connect(Edit1, &QLineEdit::textChanged, this, &TSearchDlg::Edit1Change);
  // The filter sees a key before the edit does, so a refused character never reaches the text and
  // starts no search.
  Edit1->installEventFilter(this);
}

void TSearchDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (DataSet && DataSet->Active()) bookmark_ = DataSet->GetBookmark();
  // Rebuilt at each showing, so CaseInsensitive has to be set before the dialog is shown; a later
  // change has no effect on the running search.
  options_ = loPartialKey;
  if (CaseInsensitive) options_ |= loCaseInsensitive;
  shown_ = true;
  Edit1->setFocus();
}

void TSearchDlg::done(int result) {
  if (result != QDialog::Accepted && DataSet && DataSet->Active() && bookmark_.IsValid()) {
    try {
      DataSet->GotoBookmark(bookmark_);
    } catch (const EDatabaseError&) {
      // The starting record is gone; the cursor stays where the search left it.
    }
  }
  // Dropped on Enter as well, so that a later showing can't return to a record from this one.
  bookmark_ = TBookmark();
  shown_ = false;
  QDialog::done(result);
}

bool TSearchDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      accept();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      reject();
      return true;
    }
    // The typed text is matched against the lookup field when there is one, so that field decides
    // which characters are valid, not the key field of the main data set.
    const TField* field = LookupField ? LookupField : SearchField;
    const QString text = key->text();
    // Only single printable characters are tested. Backspace (code 8) and keys without text pass
    // on to the edit, and pasted text isn't checked here.
    if (field && text.size() == 1 && text[0].unicode() >= 32 && !field->IsValidChar(text[0])) {
      QApplication::beep();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TSearchDlg::LocateStep(TDataSet* dataSet, const TField* field, const QString& text,
                            TLocateOptions options) {
  // Half-typed dates and times are normal while typing, so they count as not found instead of
  // raising an error. A Boolean field is searched only once the whole lower-case word is there:
  // "tr" moves nothing, "true" does.
  const TFieldType type = field->DataType();
  if (type == TFieldType::Date || type == TFieldType::DateTime || type == TFieldType::Time)
    return ConvertsAsDateOrTime(text, type) && LocateQuietly(dataSet, field, text, options);
  if (type == TFieldType::Boolean)
    return (text == QLatin1String("true") || text == QLatin1String("false")) &&
           dataSet->Locate(field->FieldName(), text, options);
  return dataSet->Locate(field->FieldName(), text, options);
}

void TSearchDlg::Edit1Change(const QString& text) {
  if (!DataSet || !SearchField || !DataSet->Active()) return;
  try {
    if (text.isEmpty()) {
      // Clearing the text goes to the first record, not to the bookmarked one; before the dialog
      // is shown it moves nothing.
      if (shown_) DataSet->First();
      return;
    }
    if (!LookupField || !LookupQuery) {
      LocateStep(DataSet, SearchField, text, options_);
      return;
    }
    // When nothing is found in the lookup table, the main data set stays where it is. When
    // something is, the first column of the lookup row is taken as the key.
    if (LocateStep(LookupQuery, LookupField, text, options_)) {
      // The key is matched whole: a partial match would take key 12 for 123.
      const QVariant key = LookupQuery->Fields()[0]->Value();
      DataSet->Locate(SearchField->FieldName(), key, options_ & ~static_cast<TLocateOptions>(loPartialKey));
    }
  } catch (const EDatabaseError& e) {
    Host().MessageBox(e.Message().toStdString(), std::string(), mkError, false);
  }
}

// ---- TQuickSearch

TQuickSearch::TQuickSearch(QObject* owner) : QObject(owner) {}

bool TQuickSearch::Execute() {
  TDataSet* ds = data_set_;
  if (!ds || !ds->Active() || data_field_.isEmpty()) return false;
  TField* field = ds->FindField(data_field_);
  if (!field) return false;

  QWidget* anchor = display_control_ ? display_control_.data() : search_control_.data();
  TSearchDlg dialog(anchor ? anchor->window() : nullptr);
  dialog.DataSet = ds;
  dialog.SearchField = field;
  dialog.CaseInsensitive = case_insensitive_;

  const int margins = (dialog.Panel->lineWidth() + kSearchEditOffset) * 2;
  const int controlWidth = search_control_ ? search_control_->width() : (anchor ? anchor->width() : 0);
  // With a line width of 1 and an offset of 4 the margins are 10, so a control 120 wide gives 130,
  // one 300 wide is held at 200, and no control gives 50.
  dialog.resize(std::clamp(margins + controlWidth, 50, 200), dialog.sizeHint().height());
  // The resize has to come first, as the position depends on the final height.
  dialog.move(anchor ? PopupPosition(anchor, dialog.height()) : QCursor::pos());

  // Owns the lookup query while the dialog works with plain pointers to it and its field, so it
  // has to stay open until exec returns.
  std::unique_ptr<TQuery> lookup;
  if (is_lookup_field_ && !lookup_data_set_.isEmpty() && !lookup_data_field_.isEmpty()) {
    TDatabase* db = ds->Database();
    if (!db) throw EDatabaseError(QStringLiteral("The data set has no database"));
    if (!db->Connected()) db->Open();
    const QString table = db->FindTable(lookup_data_set_);
    if (table.isEmpty())
      throw EDatabaseError(QStringLiteral("Table '%1' does not exist").arg(lookup_data_set_));
    lookup = std::make_unique<TQuery>();
    lookup->SetDatabase(db);
    lookup->SetSQL(QStringLiteral("SELECT * FROM ") + TDatabase::QuoteIdentifier(table));
    lookup->Open();
    dialog.LookupQuery = lookup.get();
    dialog.LookupField = lookup->FieldByName(lookup_data_field_);
  }
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (lookup) lookup->Close();
  return ok;
}

}  // namespace nv
