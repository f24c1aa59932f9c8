/*
 * Runs the modal dialog that edits a Ratio constraint by moving parameter names between five list
 * boxes. Setup copies the constraint into the widgets; drags then alter the widgets alone, until
 * OkBtnClick writes them back. A drag starts in the mouse handlers of the source box and ends in
 * dropEvent of the target box, which asks the form whether the pair of boxes is allowed and lets
 * it move the item.
 */
#include "plugins/fitting/ratio/rcconfigdlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "framework/parameter.h"
#include "plugins/fitting/ratio/ratioconstraint.h"
#include "syslib/hostservices.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Labels the drag's data, which is empty: the drop handlers go by the source widget and do not
// read this format.
constexpr const char* kDragFormat = "application/x-nv-ratio-listbox";

// Compares byte by byte, ignoring case. The cast matters because tolower is undefined for negative
// values other than EOF, which bytes outside ASCII can be as plain char.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> Items(const QListWidget* box) {
  std::vector<std::string> names;
  for (int i = 0; i < box->count(); ++i) names.push_back(box->item(i)->text().toStdString());
  return names;
}

}  // namespace

TRatioListBox::TRatioListBox(TRCConfigDlgForm* form, QWidget* parent) : QListWidget(parent), form_(form) {
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TRatioListBox::mousePressEvent(QMouseEvent* event) {
  // The base handler selects the pressed row, and the selected item is what a later drop moves.
  QListWidget::mousePressEvent(event);
  // An empty box has nothing to move, so a press there does not arm a drag.
  pressed_ = event->button() == Qt::LeftButton && count() > 0;
  press_ = event->position().toPoint();
}

void TRatioListBox::mouseMoveEvent(QMouseEvent* event) {
  // The drag begins once the mouse has moved at least one pixel.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - press_).manhattanLength() < 1) {
    QListWidget::mouseMoveEvent(event);
    return;
  }
  // Disarmed before exec, which returns only when the drag has ended, so one press starts at most
  // one drag.
  pressed_ = false;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kDragFormat, QByteArray());
  drag->setMimeData(mime);
  // The result is not needed: the item is taken out of this box by ListBoxDragDrop during the
  // drop.
  drag->exec(Qt::MoveAction);
}

void TRatioListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (form_->ListBoxDragOver(this, event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Qt asks again while the mouse moves over the box, so the test made on entering is repeated here
// instead of leaving the answer to QListWidget.
void TRatioListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (form_->ListBoxDragOver(this, event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TRatioListBox::dropEvent(QDropEvent* event) {
  // The source is null for a drag from another application, and the cast gives null for a widget
  // that is no list box; both drops are ignored.
  auto* source = qobject_cast<QListWidget*>(event->source());
  // ListBoxDragDrop refuses only null or identical boxes, so ListBoxDragOver must first rule out a
  // list box from outside this dialog.
  if (source != nullptr && form_->ListBoxDragOver(this, source) && form_->ListBoxDragDrop(this, source))
    event->acceptProposedAction();
  else
    event->ignore();
}

TRCConfigDlgForm::TRCConfigDlgForm(TRatioConstraint* constraint, QWidget* parent)
    : QDialog(parent), constraint_(constraint) {
  setObjectName("RCConfigDlgForm");
  setWindowTitle("Ratio constraint configuration ");

  auto* parametersLabel = new QLabel("Parameters:", this);
  ParametersListBox = new TRatioListBox(this, this);
  ParametersListBox->setObjectName("ParametersListBox");

  auto* formula = new QGroupBox("Formula:", this);
  auto* formulaLayout = new QHBoxLayout(formula);
  auto* picture = new QLabel("(Sum(List1) - Sum(List2)) / (Sum(List3) - Sum(List4))", formula);
  picture->setObjectName("FormulaImage");
  OperationComboBox = new QComboBox(formula);
  OperationComboBox->setObjectName("OperationComboBox");
  OperationComboBox->addItems({"<", ">"});
  NumberEdit = new QLineEdit(formula);
  NumberEdit->setObjectName("NumberEdit");
  formulaLayout->addWidget(picture);
  formulaLayout->addWidget(OperationComboBox);
  formulaLayout->addWidget(NumberEdit);

  auto* lists = new QGroupBox("Lists:", this);
  auto* listsLayout = new QGridLayout(lists);
  for (int k = 0; k < 4; ++k) {
    // Names count from 1: k = 2 gives the label List3 and the object name List3ListBox.
    const QString name = QString("List%1").arg(k + 1);
    listsLayout->addWidget(new QLabel(name, lists), 0, k);
    ListBoxes[k] = new TRatioListBox(this, lists);
    ListBoxes[k]->setObjectName(name + "ListBox");
    listsLayout->addWidget(ListBoxes[k], 1, k);
  }

  OkBtn = new QPushButton("Ok", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  HelpBtn = new QPushButton("&Help", this);
  HelpBtn->setObjectName("HelpBtn");
  // Ok goes to OkBtnClick rather than straight to accept, so that an invalid number can keep the
  // dialog open.
  connect(OkBtn, &QPushButton::clicked, this, &TRCConfigDlgForm::OkBtnClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(parametersLabel);
  left->addWidget(ParametersListBox);
  auto* right = new QVBoxLayout;
  right->addWidget(formula);
  right->addWidget(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpBtn);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  // Comes last because it writes into the widgets created above.
  Setup();
}

void TRCConfigDlgForm::Setup() {
  // Collects the names shown in the four lists, so that the parameters box can offer the remaining
  // ones.
  std::vector<std::string> used;
  for (int k = 0; k < 4; ++k) {
    ListBoxes[k]->clear();
    for (const std::string& name : constraint_->ListNames(k)) {
      ListBoxes[k]->addItem(QString::fromStdString(name));
      used.push_back(name);
    }
  }
  ParametersListBox->clear();
  if (constraint_->Parameters != nullptr) {
    for (const TParameter* p : *constraint_->Parameters) {
      const bool inList =
          std::any_of(used.begin(), used.end(), [&](const std::string& u) { return SameText(u, p->Name); });
      if (!inList) ParametersListBox->addItem(QString::fromStdString(p->Name));
    }
  }
  // Index 0 is "<" and 1 is ">", in the order the items were added; OkBtnClick relies on the same
  // order.
  OperationComboBox->setCurrentIndex(constraint_->Operation == TRatioConstraint::opLessThan ? 0 : 1);
  // FloatToStr is the counterpart of TryStrToFloat in OkBtnClick; the database text uses the
  // WithPoint pair instead.
  NumberEdit->setText(QString::fromStdString(FloatToStr(constraint_->RightSideValue)));
}

// Compares widget identity, so a box of another open Ratio dialog is refused too.
bool TRCConfigDlgForm::ListBoxDragOver(QObject* target, QObject* source) const {
  if (source == nullptr || source == target) return false;
  if (source == ParametersListBox) return true;
  return std::any_of(std::begin(ListBoxes), std::end(ListBoxes),
                     [&](const QObject* box) { return box == source; });
}

bool TRCConfigDlgForm::ListBoxDragDrop(QListWidget* target, QListWidget* source) {
  if (target == nullptr || source == nullptr || target == source) return false;
  QListWidgetItem* item = source->currentItem();
  // Qt keeps the current item apart from the selection, so an item can be current without being
  // selected.
  if (item == nullptr || !item->isSelected()) return false;
  const int row = source->row(item);
  target->addItem(item->text());
  // takeItem hands ownership to the caller, hence the delete; the text was copied to the target
  // while the item still existed.
  delete source->takeItem(row);
  return true;
}

void TRCConfigDlgForm::OkBtnClick() {
  // The number is read first, so that a refused text leaves the constraint as it was.
  double value = 0;
  if (!TryStrToFloat(NumberEdit->text().toStdString(), value)) {
    Host().MessageBox("'" + NumberEdit->text().toStdString() + "' is not a valid floating point value",
                      Host().ApplicationTitle(), mkError, true);
    return;
  }
  // The boxes hold names only; SetListNames turns them back into parameter pointers, replacing the
  // old lists.
  for (int k = 0; k < 4; ++k) constraint_->SetListNames(k, Items(ListBoxes[k]));
  constraint_->Operation =
      OperationComboBox->currentIndex() != 0 ? TRatioConstraint::opMoreThan : TRatioConstraint::opLessThan;
  constraint_->RightSideValue = value;
  constraint_->Invalidate();
  accept();
}

// Closing the window counts as a cancel: exec then returns Rejected and the result is 2.
int RunRatioConstraintDialog(TRatioConstraint* constraint) {
  TRCConfigDlgForm dialog(constraint);
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace nv
