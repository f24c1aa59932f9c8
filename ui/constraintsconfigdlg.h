#pragma once
#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace nv {

class TBaseConstraint;
class TDBInfoNode;
class TTheoreticalModel;

// The dialog in which the user adds, configures and removes the constraints of
// a model, one list per parameter set (fluorescence, and anisotropy when the
// model is in anisotropy analysis). It works on snapshots of the constraints'
// settings; the model changes only on Ok, which keeps every constraint whose
// type stays at its position (it only reloads its settings), replaces those
// whose type changed and deletes the surplus. Cancel discards every edit.
// Constraints are made and freed through the model's constraints loader; the
// ones the dialog makes for itself live only inside one handler.
//
// Controls carry the names the code and the tests find them by (objectName):
// AvailableListBox, FCreatedListBox, ACreatedListBox, CreatedCPageControl,
// AddBtn, RemoveBtn, ConfigBtn, OkBtn, CancelBtn, HelpBtn.
class TConstraintsConfigDlgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TConstraintsConfigDlgForm(QWidget* parent = nullptr);
  ~TConstraintsConfigDlgForm() override;

  // Lists the types the model's loader offers and snapshots the model's
  // constraints; hides the anisotropy page when the model is not in anisotropy
  // analysis. Call once, before showing the dialog.
  void SetModel(TTheoreticalModel* model);

  QListWidget* AvailableListBox = nullptr;
  QTabWidget* CreatedCPageControl = nullptr;
  QListWidget* FCreatedListBox = nullptr;
  QListWidget* ACreatedListBox = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* ConfigBtn = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* RemoveBtn = nullptr;

  // The settings of each listed constraint, one sub-node per line of the list
  // of the same side, each with its own sub-node 0 for the base object's line.
  TDBInfoNode& FluorSnapshot() { return *fluor_snapshot_; }
  TDBInfoNode& AnisSnapshot() { return *anis_snapshot_; }

 public slots:
  void AddBtnClick();
  void RemoveBtnClick();
  void ConfigBtnClick();
  void OkBtnClick();
  void HelpBtnClick();
  void CreatedCPageControlChange();
  void FCreatedListBoxClick();
  void ACreatedListBoxClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void UpdateButtons();
  bool FluorescenceSide() const;
  QListWidget* CurrentListBox() const;
  TDBInfoNode& CurrentSnapshot();
  void Snapshot(TDBInfoNode& snapshot, QListWidget* list, bool anisotropy);
  void ApplySide(QListWidget* list, TDBInfoNode& snapshot, bool anisotropy);
  // Shows the message of an exception that left a handler.
  void ShowFailure(const char* what);

  TTheoreticalModel* model_ = nullptr;
  std::unique_ptr<TDBInfoNode> fluor_snapshot_;
  std::unique_ptr<TDBInfoNode> anis_snapshot_;
};

// Shows the dialog modally for the model and returns mrOk (1) or mrCancel (2).
// A model library sets TTheoreticalModel::ConstraintsEditorHook to it.
int RunConstraintsConfigDlg(TTheoreticalModel* model);

}  // namespace nv
