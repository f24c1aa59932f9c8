#pragma once
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nv {

class TAliasFile;

// The New Database dialog: a directory (or a server address) and an alias
// name; OK adds the alias (making the directory on request) and tells the
// caller whether the tables are to be generated there. The programs make the
// tables of their own database.
class TNewDatabaseForm : public QDialog {
  Q_OBJECT

 public:
  TNewDatabaseForm(const TAliasFile& aliases, QWidget* parent = nullptr);

  void SetHelpContext(int context);
  // The directory as typed; after OK it ends with "/".
  QString GetPath() const;
  // Runs the checks of OK; true when the alias was added and, when asked for,
  // the tables were made (the dialog may close). On any refusal or failure
  // the dialog stays open with what was typed, and no alias is left behind.
  bool OKBtnClick();
  bool GenerateTables = false;
  // Makes the program's tables at the path (after the alias was added);
  // throws what the database layer throws. None: the caller makes them.
  std::function<void(const QString& path)> MakeTables;

  QLineEdit *PathEdit, *AliasEdit;
  QPushButton *BrowseBtn, *OKBtn, *CancelBtn, *HelpBtn;
  QRadioButton *GenerateTablesRadioButton, *CreateAliasRadioButton;

  // The folder chooser (tests replace it): the chosen folder, empty when cancelled.
  std::function<QString()> ChooseFolder;
  // Whether a directory lies on a network file system.
  static bool IsRemoteDirectory(const QString& directory);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EditChange();
  const TAliasFile& aliases_;
  int help_context_ = -1;
};

}  // namespace nv
