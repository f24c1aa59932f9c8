/*
 * Edits a model's constraints through copies and carries the result over on Ok. SetModel fills the
 * lists and saves each constraint's settings into a snapshot node; the handlers for adding,
 * removing and configuring then work on lists and snapshots alone. Line i of a list and sub-node i
 * of its snapshot describe the same constraint, and ApplySide relies on that pairing when it loads
 * settings into the model. The current tab decides which list and snapshot a handler uses.
 * SetModel has to run first, as the handlers that need a model return early without one.
 */
#include "ui/constraintsconfigdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "framework/constraint.h"
#include "framework/dbinfonode.h"
#include "framework/pluginkinds.h"
#include "framework/thmodel.h"
#include "syslib/hostservices.h"
#include "syslib/scopeguard.h"

namespace nv {

namespace {

constexpr const char* kHelpFile = "Corvina.hlp";
constexpr int kHelpContext = 6500;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry, int help) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  // The position is absolute within the parent, since the panels that hold buttons have no layout
  // to place them.
  button->setGeometry(geometry);
  button->setProperty("HelpContext", help);
  // Qt makes push buttons in a dialog auto-default, and Enter would then click one of them.
  button->setAutoDefault(false);
  return button;
}

QWidget* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

// A constraint the dialog makes for one handler, freed through the loader on
// every way out.
class TTemporaryConstraint {
 public:
  // Without a loader no object is made; operator bool lets a handler stop before it uses a null
  // constraint.
  TTemporaryConstraint(TConstraintsLoader* loader, const std::string& type)
      : loader_(loader), constraint_(loader != nullptr ? loader->CreateObject(type) : nullptr) {}
  ~TTemporaryConstraint() {
    if (loader_ != nullptr) loader_->FreeObject(constraint_);
  }
  // A copy would hand the same constraint to FreeObject a second time.
  TTemporaryConstraint(const TTemporaryConstraint&) = delete;
  TTemporaryConstraint& operator=(const TTemporaryConstraint&) = delete;

  TBaseConstraint* operator->() const { return constraint_; }
  explicit operator bool() const { return constraint_ != nullptr; }

 private:
  TConstraintsLoader* loader_;
  TBaseConstraint* constraint_;
};

// A missing list counts as empty, so loops bounded by this count never ask the model for an
// element.
int ConstraintCount(const TTypifiedList<TBaseConstraint>* list) {
  return list != nullptr ? list->Count() : 0;
}

}  // namespace

// The snapshots exist from construction on, so the accessors that dereference them work even
// before SetModel.
TConstraintsConfigDlgForm::TConstraintsConfigDlgForm(QWidget* parent)
    : QDialog(parent),
      fluor_snapshot_(std::make_unique<TDBInfoNode>()),
      anis_snapshot_(std::make_unique<TDBInfoNode>()) {
  setObjectName("ConstraintsConfigDlgForm");
  setWindowTitle("Add/Remove constraints");
  setProperty("HelpContext", kHelpContext);
  // The other panels have fixed widths of 34, 170 and 87, which leaves 451 - 291 = 160 for the
  // available list, the one panel with a stretch factor.
  setFixedSize(451, 271);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  QWidget* available = MakePanel(this, "AvailableCPanel");
  auto* availableColumn = new QVBoxLayout(available);
  availableColumn->setContentsMargins(4, 4, 0, 4);
  auto* availableLabel = new QLabel("Available constraints:", available);
  availableLabel->setObjectName("AvailableCLabel");
  AvailableListBox = new QListWidget(available);
  AvailableListBox->setObjectName("AvailableListBox");
  AvailableListBox->setProperty("HelpContext", 6510);
  availableColumn->addWidget(availableLabel);
  availableColumn->addWidget(AvailableListBox);
  row->addWidget(available, 1);

  QWidget* addRemove = MakePanel(this, "AddRemoveBtnPanel");
  addRemove->setFixedWidth(34);
  AddBtn = MakeButton(addRemove, "AddBtn", ">>", QRect(6, 96, 22, 22), 6530);
  RemoveBtn = MakeButton(addRemove, "RemoveBtn", "<<", QRect(6, 136, 22, 22), 6540);
  row->addWidget(addRemove);

  QWidget* created = MakePanel(this, "CreatedCPanel");
  created->setFixedWidth(170);
  auto* createdColumn = new QVBoxLayout(created);
  createdColumn->setContentsMargins(0, 4, 4, 4);
  auto* createdLabel = new QLabel("Created constraints:", created);
  createdLabel->setObjectName("CreatedCLabel");
  CreatedCPageControl = new QTabWidget(created);
  CreatedCPageControl->setObjectName("CreatedCPageControl");
  const auto makePage = [&](const char* name, const char* caption, const char* listName) {
    QWidget* page = MakePanel(CreatedCPageControl, name);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(page);
    list->setObjectName(listName);
    fill->addWidget(list);
    CreatedCPageControl->addTab(page, caption);
    return list;
  };
  // The order of the two pages matters: FluorescenceSide takes index 0 for fluorescence, and
  // SetModel hides index 1.
  FCreatedListBox = makePage("FluorescenceTabSheet", "Fluorescence", "FCreatedListBox");
  FCreatedListBox->setProperty("HelpContext", 6520);
  ACreatedListBox = makePage("AnisotropyTabSheet", "Anisotropy", "ACreatedListBox");
  createdColumn->addWidget(createdLabel);
  createdColumn->addWidget(CreatedCPageControl);
  row->addWidget(created);

  QWidget* buttons = MakePanel(this, "ButtonPanel");
  buttons->setFixedWidth(87);
  OkBtn = MakeButton(buttons, "OkBtn", "Ok", QRect(8, 8, 76, 30), 6560);
  CancelBtn = MakeButton(buttons, "CancelBtn", "Cancel", QRect(8, 40, 76, 30), 6570);
  HelpBtn = MakeButton(buttons, "HelpBtn", "&Help", QRect(8, 72, 76, 30), 6580);
  ConfigBtn = MakeButton(buttons, "ConfigBtn", "Configure", QRect(8, 120, 76, 30), 6550);
  row->addWidget(buttons);

  connect(OkBtn, &QPushButton::clicked, this, &TConstraintsConfigDlgForm::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TConstraintsConfigDlgForm::HelpBtnClick);
  connect(ConfigBtn, &QPushButton::clicked, this, &TConstraintsConfigDlgForm::ConfigBtnClick);
  connect(AddBtn, &QPushButton::clicked, this, &TConstraintsConfigDlgForm::AddBtnClick);
  connect(RemoveBtn, &QPushButton::clicked, this, &TConstraintsConfigDlgForm::RemoveBtnClick);
  // Connected only after both pages exist. Adding the first tab makes it current and emits
  // currentChanged, which would otherwise reach UpdateButtons while the list pointers are still
  // null.
  connect(CreatedCPageControl, &QTabWidget::currentChanged, this,
          &TConstraintsConfigDlgForm::CreatedCPageControlChange);
  // currentRowChanged also fires for keyboard moves and for setCurrentRow in code, so the buttons
  // follow the selection however it changes.
  connect(FCreatedListBox, &QListWidget::currentRowChanged, this,
          &TConstraintsConfigDlgForm::FCreatedListBoxClick);
  connect(ACreatedListBox, &QListWidget::currentRowChanged, this,
          &TConstraintsConfigDlgForm::ACreatedListBoxClick);
}

// Defined here because the unique_ptr members need the complete TDBInfoNode to delete it, and the
// header only declares that type.
TConstraintsConfigDlgForm::~TConstraintsConfigDlgForm() = default;

// Empties the snapshot and the list together, then adds one node and one line per constraint in
// the model's order, which sets up the pairing by index.
void TConstraintsConfigDlgForm::Snapshot(TDBInfoNode& snapshot, QListWidget* list, bool anisotropy) {
  snapshot.Clear();
  list->clear();
  const int count = ConstraintCount(anisotropy ? model_->AnisConstraints : model_->FluorConstraints);
  for (int i = 0; i < count; ++i) {
    TBaseConstraint* c = anisotropy ? model_->GetAnisConstraint(i) : model_->GetFluorConstraint(i);
    TDBInfoNode* node = snapshot.Add();
    // The child is added before saving. AddBtnClick and ConfigBtnClick build the same shape, so a
    // node looks alike whichever of them wrote it.
    node->Add();
    c->SaveToDataBase(node);
    list->addItem(QString::fromStdString(c->GetType()));
  }
}

void TConstraintsConfigDlgForm::SetModel(TTheoreticalModel* model) {
  model_ = model;
  AvailableListBox->clear();
  if (model_->ConstraintsLoader != nullptr)
    for (const std::string& type : model_->ConstraintsLoader->Names())
      AvailableListBox->addItem(QString::fromStdString(type));
  Snapshot(*fluor_snapshot_, FCreatedListBox, false);
  if (!model_->AnisotropyAnalysis) {
    // With page 0 current and page 1 hidden, CurrentListBox and CurrentSnapshot stay on the
    // fluorescence side.
    CreatedCPageControl->setCurrentIndex(0);
    CreatedCPageControl->setTabVisible(1, false);
    return;
  }
  Snapshot(*anis_snapshot_, ACreatedListBox, true);
}

bool TConstraintsConfigDlgForm::FluorescenceSide() const { return CreatedCPageControl->currentIndex() == 0; }

QListWidget* TConstraintsConfigDlgForm::CurrentListBox() const {
  return FluorescenceSide() ? FCreatedListBox : ACreatedListBox;
}

TDBInfoNode& TConstraintsConfigDlgForm::CurrentSnapshot() {
  return FluorescenceSide() ? *fluor_snapshot_ : *anis_snapshot_;
}

void TConstraintsConfigDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // SetModel does not call UpdateButtons itself, so the first selection and the button states are
  // set here, once the lists are filled.
  FormShow();
}

void TConstraintsConfigDlgForm::FormShow() {
  if (AvailableListBox->count() > 0) {
    AvailableListBox->setCurrentRow(0);
  } else {
    // AddBtn keeps this state, because UpdateButtons does not touch it; RemoveBtn is set again by
    // the call below.
    AddBtn->setEnabled(false);
    RemoveBtn->setEnabled(false);
  }
  UpdateButtons();
}

void TConstraintsConfigDlgForm::UpdateButtons() {
  const QListWidget* list = CurrentListBox();
  // A filled list can still have no current line, in which case currentRow is -1 and both buttons
  // stay off.
  const bool selected = list->count() > 0 && list->currentRow() >= 0;
  RemoveBtn->setEnabled(selected);
  ConfigBtn->setEnabled(selected);
}

void TConstraintsConfigDlgForm::ShowFailure(const char* what) {
  Host().MessageBox(what, Host().ApplicationTitle(), mkError, true);
}

// Saves the settings of a freshly made constraint as those of the new line, so Ok can load them
// like settings that came from the model.
void TConstraintsConfigDlgForm::AddBtnClick() {
  const QListWidgetItem* item = AvailableListBox->currentItem();
  if (item == nullptr || model_ == nullptr) return;
  const std::string type = item->text().toStdString();
  TDBInfoNode& snapshot = CurrentSnapshot();
  try {
    // The line is added only once its constraint exists, so the list and the
    // snapshot stay in step when the library fails.
    const TTemporaryConstraint c(model_->ConstraintsLoader, type);
    if (!c) return;
    TDBInfoNode* node = snapshot.Add();
    // If a later step throws, the guard removes the unfinished node. Otherwise the snapshot would
    // hold one node more than the list, and the next line added would pair with the wrong node.
    const auto drop = OnScopeFailure([&snapshot, node] { snapshot.Delete(node); });
    node->Add();
    c->SaveToDataBase(node);
  } catch (const std::exception& e) {
    ShowFailure(e.what());
    return;
  }
  CurrentListBox()->addItem(QString::fromStdString(type));
  UpdateButtons();
}

void TConstraintsConfigDlgForm::RemoveBtnClick() {
  QListWidget* list = CurrentListBox();
  const int i = list->currentRow();
  if (i < 0) return;
  // takeItem passes ownership to the caller, hence the delete. The node at the same index has to
  // go as well, or the lines after it would pair with their neighbours' settings.
  delete list->takeItem(i);
  CurrentSnapshot().Delete(i);
  // Selects the line that moved up, or the new last line. With 3 lines, removing row 1 or row 2
  // selects row 1; removing a sole line gives -1, which means no selection.
  list->setCurrentRow(i < list->count() ? i : i - 1);
  UpdateButtons();
}

// Loads the line's node into a temporary constraint, lets that constraint's Configure edit it and
// writes the result back into the same node, so the index pairing is untouched.
void TConstraintsConfigDlgForm::ConfigBtnClick() {
  QListWidget* list = CurrentListBox();
  const int i = list->currentRow();
  TDBInfoNode* node = CurrentSnapshot().SubNode(i);
  if (i < 0 || node == nullptr || model_ == nullptr) return;
  try {
    const TTemporaryConstraint c(model_->ConstraintsLoader, list->item(i)->text().toStdString());
    if (!c) return;
    // The temporary constraint comes from the loader and not from the model, so it is given the
    // parameter set of its side before it loads and configures.
    c->Parameters = FluorescenceSide() ? model_->FluorParameters : model_->AnisParameters;
    c->LoadFromDataBase(node);
    c->Configure();
    // The node still holds the settings loaded above; it is emptied so that the new ones do not
    // pile up behind them.
    node->Clear();
    node->Add();
    c->SaveToDataBase(node);
  } catch (const std::exception& e) {
    ShowFailure(e.what());
  }
}

void TConstraintsConfigDlgForm::ApplySide(QListWidget* list, TDBInfoNode& snapshot, bool anisotropy) {
  TTypifiedList<TBaseConstraint>* constraints =
      anisotropy ? model_->AnisConstraints : model_->FluorConstraints;
  const int lines = list->count();
  for (int i = 0; i < lines; ++i) {
    const std::string type = list->item(i)->text().toStdString();
    TBaseConstraint* c = nullptr;
    while (c == nullptr && i < ConstraintCount(constraints)) {
      c = anisotropy ? model_->GetAnisConstraint(i) : model_->GetFluorConstraint(i);
      if (c->GetType() == type) break;
      if (anisotropy)
        model_->DeleteAnisConstraint(c);
      else
        model_->DeleteFluorConstraint(c);
    }
    // c is still null when the model's list ends before position i. With 2 matching constraints
    // and 3 lines, i = 2 adds the third.
    if (c == nullptr) c = anisotropy ? model_->AddAnisConstraint(type) : model_->AddFluorConstraint(type);
    c->LoadFromDataBase(snapshot.SubNode(i));
  }
  // The index stays at lines because the list closes up after each deletion: with 2 lines and 4
  // constraints, index 2 is deleted twice.
  while (ConstraintCount(constraints) > lines) {
    TBaseConstraint* c = constraints->Get(lines);
    if (anisotropy)
      model_->DeleteAnisConstraint(c);
    else
      model_->DeleteFluorConstraint(c);
  }
}

// Invalidate and accept run only when the sides have been applied without an exception; after a
// failure the message is shown and the dialog stays open.
void TConstraintsConfigDlgForm::OkBtnClick() {
  if (model_ == nullptr) return;
  try {
    ApplySide(FCreatedListBox, *fluor_snapshot_, false);
    if (model_->AnisotropyAnalysis) ApplySide(ACreatedListBox, *anis_snapshot_, true);
  } catch (const std::exception& e) {
    ShowFailure(e.what());
    return;
  }
  model_->Invalidate();
  accept();
}

void TConstraintsConfigDlgForm::HelpBtnClick() { Host().ShowHelp(kHelpFile, kHelpContext); }

void TConstraintsConfigDlgForm::CreatedCPageControlChange() { UpdateButtons(); }
void TConstraintsConfigDlgForm::FCreatedListBoxClick() { UpdateButtons(); }
void TConstraintsConfigDlgForm::ACreatedListBoxClick() { UpdateButtons(); }

int RunConstraintsConfigDlg(TTheoreticalModel* model) {
  TConstraintsConfigDlgForm dialog;
  dialog.SetModel(model);
  // exec blocks until the dialog closes, so the model must live that long. Closing by Escape or
  // the close box counts as mrCancel too.
  return dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

}  // namespace nv
