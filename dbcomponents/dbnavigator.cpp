/*
 * Builds a bar of ten tool buttons and keeps it in step with the data set behind a TDataSource.
 * The source's DataSetChanged leads to Bind, which moves the cursor connections to the new data
 * set, and the data set's own signals lead to UpdateButtons, which recomputes what is enabled. A
 * click goes the other way: BtnClick calls BeforeAction, RunAction and OnClick in that order,
 * reports errors and refreshes the buttons. The numeric value of TNavigateBtn indexes the button
 * array and both tables, so their orders must agree.
 */
#include "dbcomponents/dbnavigator.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "dbcomponents/datasource.h"
#include "platform/dataset.h"
#include "platform/dberror.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

struct TButtonInfo {
  const char* name;
  const char* caption;
  const char* hint;
};

// Indexed by TNavigateBtn, so the entries must keep the order of the enumeration. The name becomes
// the object name of the button, the other two its text and tool tip.
const TButtonInfo kButtons[kNavigateBtnCount] = {
    {"nbFirst", "First", "First record"},    {"nbPrior", "Previous", "Prior record"},
    {"nbNext", "Next", "Next record"},       {"nbLast", "Last", "Last record"},
    {"nbInsert", "Insert", "Insert record"}, {"nbDelete", "Delete", "Delete record"},
    {"nbEdit", "Edit", "Edit record"},       {"nbPost", "Post", "Post edit"},
    {"nbCancel", "Cancel", "Cancel edit"},   {"nbRefresh", "Refresh", "Refresh data"},
};

// Our own small glyphs, drawn in the text colour of the palette.
QIcon Glyph(TNavigateBtn button, const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 1.6));
  p.setBrush(color);
  // Draws a triangle 5 wide and 10 high with x as its left edge. With left set and x = 6, the tip
  // is at (6, 8) and the upright side at x = 11, which leaves room for the bar that First draws at
  // x = 4.
  const auto triangle = [&](bool left, double x) {
    QPainterPath path;
    if (left) {
      path.moveTo(x + 5, 3);
      path.lineTo(x, 8);
      path.lineTo(x + 5, 13);
    } else {
      path.moveTo(x, 3);
      path.lineTo(x + 5, 8);
      path.lineTo(x, 13);
    }
    path.closeSubpath();
    p.drawPath(path);
  };
  switch (button) {
    case TNavigateBtn::First:
      p.drawLine(QPointF(4, 3), QPointF(4, 13));
      triangle(true, 6);
      break;
    case TNavigateBtn::Prior:
      triangle(true, 5);
      break;
    case TNavigateBtn::Next:
      triangle(false, 6);
      break;
    case TNavigateBtn::Last:
      triangle(false, 5);
      p.drawLine(QPointF(12, 3), QPointF(12, 13));
      break;
    case TNavigateBtn::Insert:
      p.drawLine(QPointF(8, 3), QPointF(8, 13));
      p.drawLine(QPointF(3, 8), QPointF(13, 8));
      break;
    case TNavigateBtn::Delete:
      p.drawLine(QPointF(3, 8), QPointF(13, 8));
      break;
    case TNavigateBtn::Edit: {
      QPainterPath path;
      path.moveTo(3, 11);
      path.lineTo(8, 4);
      path.lineTo(13, 11);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case TNavigateBtn::Post:
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
    case TNavigateBtn::Cancel:
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TNavigateBtn::Refresh:
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
      // arc starts at the top (90 degrees) and runs 300 degrees, leaving a gap of 60 at the upper
      // right, and the arrow head sits at its start.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 300 * 16);
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(11, 3), QPointF(8, 5)}));
      break;
  }
  return QIcon(pixmap);
}

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  for (int i = 0; i < kNavigateBtnCount; ++i) {
    const auto kind = static_cast<TNavigateBtn>(i);
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(kButtons[i].name));
    b->setText(QLatin1String(kButtons[i].caption));
    b->setToolTip(QLatin1String(kButtons[i].hint));
    b->setIcon(Glyph(kind, palette().color(QPalette::ButtonText)));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(false);
    // Without a focus policy a click leaves the keyboard focus in the control where the user is
    // typing.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
    buttons_[static_cast<size_t>(i)] = b;
  }
  Layout();
  UpdateButtons();
}

// Compares the width of each button with its caption plus 8 pixels of room: a caption 40 wide
// needs a button of 48 to be shown. The style is set just when it differs, which avoids needless
// layout work.
void TDBNavigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QToolButton* b : buttons_) {
    const int needed = b->fontMetrics().horizontalAdvance(b->text()) + 8;
    const Qt::ToolButtonStyle style =
        b->width() >= needed ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    if (b->toolButtonStyle() != style) b->setToolButtonStyle(style);
  }
}

void TDBNavigator::Layout() {
  // A widget holds one layout at a time, so the old one has to go before the new one is installed.
  // The buttons survive this because they are children of the navigator, not of the layout. On the
  // first call there is no layout and the delete does nothing.
  delete layout();
  auto* box = new QBoxLayout(
      orientation_ == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(1);
  for (QToolButton* b : buttons_) box->addWidget(b);
  box->addStretch();
}

void TDBNavigator::SetOrientation(Qt::Orientation orientation) {
  if (orientation_ == orientation) return;
  orientation_ = orientation;
  Layout();
}

// The list decides which buttons show, not their order, which stays that of the enumeration. An
// empty list hides the whole set.
void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  for (QToolButton* b : buttons_) b->setVisible(false);
  for (TNavigateBtn b : buttons) Button(b)->setVisible(true);
}

// Asks isHidden rather than isVisible, so the answer is right even while the navigator or its
// window is not on screen yet.
bool TDBNavigator::ButtonVisible(TNavigateBtn button) const { return !Button(button)->isHidden(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source) connect(source, &TDataSource::DataSetChanged, this, &TDBNavigator::Bind);
  Bind();
}

void TDBNavigator::Bind() {
  // The connections are kept as handles because the previous data set is no longer reachable
  // through the source once it has been replaced. Disconnecting a handle that was never connected
  // is harmless.
  for (auto* c : {&state_connection_, &row_connection_, &reset_connection_}) disconnect(*c);
  if (TDataSet* ds = source_ ? source_->DataSet() : nullptr) {
    state_connection_ = connect(ds, &TDataSet::StateChanged, this, &TDBNavigator::UpdateButtons);
    row_connection_ = connect(ds, &TDataSet::CurrentRowChanged, this, &TDBNavigator::UpdateButtons);
    reset_connection_ = connect(ds, &TDataSet::RowsReset, this, &TDBNavigator::UpdateButtons);
  }
  UpdateButtons();
}

// Without an active data set all buttons are disabled. On record 1 of 3 up is false and down is
// true; on record 3 it is the reverse. An empty, modifiable data set in browse state still offers
// Insert and Refresh, but not Delete or Edit.
void TDBNavigator::UpdateButtons() {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  const bool active = ds && ds->Active();
  const bool editing = active && (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert);
  const bool canModify = active && ds->CanModify();
  const bool empty = !active || ds->IsEmpty();
  const bool up = active && !empty && ds->RecNo() > 1;
  const bool down = active && !empty && ds->RecNo() < ds->RecordCount();
  const bool enabled[kNavigateBtnCount] = {
      up,                               // First
      up,                               // Prior
      down,                             // Next
      down,                             // Last
      canModify,                        // Insert
      canModify && !empty,              // Delete
      canModify && !editing && !empty,  // Edit
      canModify && editing,             // Post
      canModify && editing,             // Cancel
      active && !editing,               // Refresh: never drops an edit
  };
  for (int i = 0; i < kNavigateBtnCount; ++i) buttons_[static_cast<size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  try {
    if (BeforeAction) BeforeAction(button);
    // OnClick depends on the true result of RunAction, so a declined deletion does not reach it.
    // EAbort is caught ahead of the general handler to end the action without a box.
    if (RunAction(button) && OnClick) OnClick(button);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    Host().MessageBox(e.what(), "", mkError, true);
  }
  // Runs after failures too, since a failed action may still have changed the state of the cursor.
  UpdateButtons();
}

// Returns false when nothing was done: no active data set, nothing to delete, or a deletion not
// confirmed. It does not look at the enabled state of the button, because BtnClick can also be
// called from code.
bool TDBNavigator::RunAction(TNavigateBtn button) {
  TDataSet* ds = source_ ? source_->DataSet() : nullptr;
  if (!ds || !ds->Active()) return false;
  switch (button) {
    case TNavigateBtn::First:
      ds->First();
      break;
    case TNavigateBtn::Prior:
      ds->Prior();
      break;
    case TNavigateBtn::Next:
      ds->Next();
      break;
    case TNavigateBtn::Last:
      ds->Last();
      break;
    case TNavigateBtn::Insert:
      ds->Insert();
      break;
    case TNavigateBtn::Delete:
      if (ds->IsEmpty()) return false;
      if (confirm_delete_ && Host().MessageBox("Delete record?", "", mkQuestion, false) != mrYes)
        return false;
      ds->Delete();
      break;
    case TNavigateBtn::Edit:
      ds->Edit();
      break;
    case TNavigateBtn::Post:
      ds->Post();
      break;
    case TNavigateBtn::Cancel:
      ds->Cancel();
      break;
    case TNavigateBtn::Refresh:
      ds->Refresh();
      break;
  }
  return true;
}

}  // namespace nv
