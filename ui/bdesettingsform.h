#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace nv {

// The dialog of the two database session directories (network and private).
// It only holds the two paths: its caller fills it and stores what it returns.
class TBDESettingsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TBDESettingsForm(QWidget* parent = nullptr, const QString& caption = "BDE Settings");

  void SetNetworkDir(const QString& path);
  void SetPrivateDir(const QString& path);
  // The edit boxes' texts as typed.
  QString GetNetworkDir() const;
  QString GetPrivateDir() const;
  // A context of 0 or more shows the Help button, which opens it in helpFile;
  // a negative one hides it. A new dialog has context 3400 of "Halyard.hlp".
  void SetDialogHelpContext(int context, const QString& helpFile = "Halyard.hlp");

  // The folder chooser; tests replace it. Gets the title and the starting
  // folder, returns the chosen folder or an empty text when cancelled.
  using TFolderChooser = QString (*)(QWidget* parent, const QString& title, const QString& start);
  static TFolderChooser FolderChooser;

  QLineEdit* NetworkDirEdit;
  QLineEdit* PrivateDirEdit;
  QPushButton* HelpBtn;
  QTabWidget* PageControl1;

 public slots:
  void BrowseNetworkBtnClick();
  void BrowsePrivateDirBtnClick();
  void HelpBtnClick();

 private:
  int help_context_ = -1;
  QString help_file_;
};

}  // namespace nv
