/*
 * Checks a shown form for texts and controls that do not fit, by measuring each text with its
 * widget's font and comparing it with the room the widget has. AuditForm walks all descendants of
 * the root, tests some kinds for being cut off by an ancestor, and then hands each widget to the
 * check for its kind. The checks share one list, to which they append faults and from which they
 * remove nothing. Describe turns that list into text for a test's failure message.
 */
#include "testsupport/formaudit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <algorithm>
#include <filesystem>

#include "testsupport/tempdir.h"

namespace nvtest {

namespace {

// Pixels a text may run over before it counts as cut (rounding of the font's advances).
constexpr int kSlack = 1;

// Climbs through the parents until one has an object name, so an unnamed label in a panel named
// "box" is reported as "QLabel in box".
std::string NameOf(const QWidget* w) {
  if (!w->objectName().isEmpty()) return w->objectName().toStdString();
  std::string name = w->metaObject()->className();
  if (const QWidget* p = w->parentWidget()) name += " in " + NameOf(p);
  return name;
}

// The text as shown when the "&" marks a mnemonic: "&&" is one "&", a single "&" is not drawn.
QString WithoutMnemonics(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the mark and takes the character after it, so "&File" gives "File" and "A && B" gives
    // "A & B". An "&" at the very end has nothing after it and is kept.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// A single "&" before a character that a mnemonic would use.
bool HasMnemonicMark(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    // A pair is stepped over as a whole, or its second "&" would be taken for a mark: "A &&B" has
    // none. "R & D" has none either, because a blank follows.
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    if (text[i + 1].isLetterOrNumber()) return true;
  }
  return false;
}

// Measures line by line, since horizontalAdvance does not break a text at its newlines.
int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// isVisible is false until the window itself is on screen, so a form must be shown before it is
// audited; otherwise each widget is skipped and the fault list stays empty.
bool Shown(const QWidget* w, const QWidget* root) {
  return w->isVisible() && w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

void AuditLabel(const QLabel* label, std::vector<FormFault>& faults) {
  const QString text = label->text();
  // Rich text is left out because measuring its source would count the tags as well. For AutoText
  // the same Qt guess that the label relies on decides.
  if (text.isEmpty() || label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
    return;
  // QLabel treats "&" as a mnemonic mark when it has a buddy and draws it literally otherwise, so
  // the text to measure depends on this.
  const bool mnemonic = label->buddy() != nullptr;
  if (!mnemonic && HasMnemonicMark(text))
    faults.push_back({NameOf(label), text.toStdString(), "shows \"&\": the label has no buddy"});
  const QString shown = mnemonic ? WithoutMnemonics(text) : text;
  // A negative indent means that Qt chooses it, and it counts as 0 here: contents 100 wide with
  // margin 2 and indent -1 leave 96.
  const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  const QFontMetrics metrics(label->font());
  if (label->wordWrap()) {
    int longestWord = 0;
    for (const QString& word : shown.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    // Wrapping can fail in two ways: a single word is wider than the room and cannot be broken at
    // a blank, or the wrapped lines need more height than the label has.
    if (longestWord > room + kSlack || label->heightForWidth(label->width()) > label->height() + kSlack)
      faults.push_back({NameOf(label), text.toStdString(), "is cut: the wrapped text does not fit"});
    return;
  }
  const int lines = static_cast<int>(shown.count(QLatin1Char('\n'))) + 1;
  if (WidestLine(metrics, shown) > room + kSlack ||
      lines * metrics.height() > label->contentsRect().height() + kSlack)
    faults.push_back(
        {NameOf(label), text.toStdString(), "is cut: the text is wider or taller than the label"});
}

void AuditEdit(const QLineEdit* edit, std::vector<FormFault>& faults) {
  const QString text = edit->displayText();
  if (text.isEmpty()) return;
  const QMargins margins = edit->textMargins();
  const int frame =
      edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
  // The edit keeps two pixels each side of its text.
  const int room = edit->contentsRect().width() - margins.left() - margins.right() - 2 * frame - 4;
  if (QFontMetrics(edit->font()).horizontalAdvance(text) > room + kSlack)
    faults.push_back({NameOf(edit), text.toStdString(), "is cut: the text is wider than the edit"});
}

void AuditButton(const QAbstractButton* button, std::vector<FormFault>& faults) {
  const QString text = button->text();
  // A button with an icon is skipped, as the sum below has no share for the icon.
  if (text.isEmpty() || !button->icon().isNull()) return;
  int need = 0;
  if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
    // The size hint of these two includes the indicator beside the caption, which the text width
    // alone would miss.
    need = button->sizeHint().width();
  } else {
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    need = QFontMetrics(button->font()).horizontalAdvance(WithoutMnemonics(text)) + margin;
  }
  if (need > button->width() + kSlack)
    faults.push_back({NameOf(button), text.toStdString(), "is cut: the caption is wider than the button"});
}

void AuditGroupBox(const QGroupBox* box, std::vector<FormFault>& faults) {
  const QString title = WithoutMnemonics(box->title());
  if (title.trimmed().isEmpty()) return;
  // Allows 8 pixels besides the title. In a box 100 wide a title of 93 still passes (101 against
  // 101 with the slack), and one of 94 is reported.
  if (QFontMetrics(box->font()).horizontalAdvance(title) + 8 > box->width() + kSlack)
    faults.push_back({NameOf(box), box->title().toStdString(), "is cut: the title is wider than the group"});
}

// The captions of a tab bar's tabs, each at the width its caption needs.
void AuditTabs(const QTabBar* bar, std::vector<FormFault>& faults) {
  QStringList captions;
  for (int i = 0; i < bar->count(); ++i)
    if (bar->isTabVisible(i)) captions << bar->tabText(i);
  const int need = bar->sizeHint().width();
  // Tabs on the west or east side are stacked downwards, so the bar's width does not tell whether
  // their captions fit.
  const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast;
  if (!vertical && need > bar->width() + kSlack)
    faults.push_back({NameOf(bar), captions.join(QStringLiteral(" | ")).toStdString(),
                      "tab captions do not fit: they scroll or are cut"});
}

// The titles of the columns and the cells of the rows that show.
void AuditGrid(const QTableView* grid, std::vector<FormFault>& faults) {
  const QAbstractItemModel* model = grid->model();
  if (!model) return;
  const QHeaderView* header = grid->horizontalHeader();
  const QFontMetrics cellMetrics(grid->font());
  // The item delegate keeps this margin on both sides of a cell's text: with a focus margin of 2
  // it is 3, and a cell needs its text width plus 6.
  const int textMargin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  // rowAt gives -1 where no row lies, which becomes row 0 here.
  const int firstRow = std::max(grid->rowAt(0), 0);
  int lastRow = grid->rowAt(grid->viewport()->height() - 1);
  // The rows end above the bottom of the view, so all up to the model's last are checked. An empty
  // model leaves -1, and the row loop does not run.
  if (lastRow < 0) lastRow = model->rowCount() - 1;
  for (int c = 0; c < model->columnCount(); ++c) {
    if (grid->isColumnHidden(c) || grid->columnWidth(c) <= 0) continue;
    const int width = grid->columnWidth(c);
    const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    // The hint is the width the header needs for this section, so it covers more than the bare
    // title text.
    if (header->isVisible() && !title.isEmpty() && header->sectionSizeHint(c) > width + kSlack)
      faults.push_back({NameOf(grid), title.toStdString(), "column title is cut"});
    for (int r = firstRow; r <= lastRow && r < model->rowCount(); ++r) {
      const QString cell = model->data(model->index(r, c), Qt::DisplayRole).toString();
      if (cell.isEmpty()) continue;
      if (WidestLine(cellMetrics, cell) + 2 * textMargin > width + kSlack) {
        faults.push_back(
            {NameOf(grid), cell.toStdString(), "cell of column \"" + title.toStdString() + "\" is cut"});
        break;  // one cut cell names the column
      }
    }
  }
}

// A widget that reaches beyond a widget it lies in (other than a scrolled
// view's viewport, whose contents may scroll) is cut off by it.
void AuditClipping(const QWidget* w, const QWidget* root, std::vector<FormFault>& faults) {
  // Goes up from the parent to the root inclusive; stopping at the root's own parent leaves out
  // whatever surrounds the form. The first ancestor that cuts the widget ends the walk, so a
  // widget gets at most one such fault.
  for (const QWidget* a = w->parentWidget(); a && a != root->parentWidget(); a = a->parentWidget()) {
    // Ends the whole walk, not just this step: beyond a viewport the widget's position depends on
    // scrolling. The scroll area itself is still tested against its own ancestors when AuditForm
    // reaches it.
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(a->parentWidget());
        area && area->viewport() == a)
      return;
    // Brings the widget into the ancestor's coordinates. At x 90 with width 20 it ends at 110 and
    // sticks out of an ancestor 100 wide; no slack applies here.
    const QRect inside(w->mapTo(a, QPoint(0, 0)), w->size());
    if (a->rect().contains(inside)) continue;
    faults.push_back({NameOf(w), std::string(), "is cut off by " + NameOf(a)});
    return;
  }
}

}  // namespace

std::vector<FormFault> AuditForm(QWidget* root, const std::string& shot) {
  std::vector<FormFault> faults;
  if (!shot.empty()) {
    // The picture is taken before the checks, so it is there for forms with faults too. With an
    // empty shot name nothing is written.
    const std::filesystem::path folder = ScreenshotDir() / "forms";
    std::filesystem::create_directories(folder);
    root->grab().save(QString::fromStdString((folder / (shot + ".png")).string()));
  }
  // findChildren also returns nested widgets but not the root, whose own text is therefore not
  // checked.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!Shown(w, root)) continue;
    if (qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
        qobject_cast<QAbstractScrollArea*>(w))
      AuditClipping(w, root, faults);
    if (auto* label = qobject_cast<QLabel*>(w))
      AuditLabel(label, faults);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
      AuditEdit(edit, faults);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
      AuditButton(button, faults);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
      AuditGroupBox(box, faults);
    else if (auto* grid = qobject_cast<QTableView*>(w))
      AuditGrid(grid, faults);
    else if (auto* bar = qobject_cast<QTabBar*>(w))
      AuditTabs(bar, faults);
  }
  return faults;
}

// Gives one line for each fault and an empty string for none. A clipping fault has no text, so its
// line reads like: okButton "": is cut off by panel.
std::string Describe(const std::vector<FormFault>& faults) {
  std::string text;
  for (const FormFault& f : faults) text += f.widget + " \"" + f.text + "\": " + f.what + "\n";
  return text;
}

}  // namespace nvtest
