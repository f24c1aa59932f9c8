#pragma once
#include <QDialog>
#include <QString>

#include "dbcomponents/aboutbox.h"
#include "dbcomponents/loadingbox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace nv {

class TDBActiveGrid;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The window shown while the program loads its data module and forms.
class TProgressForm : public TLoadingBox {
  Q_OBJECT
 public:
  explicit TProgressForm(QWidget* parent = nullptr);
};

// The about box: product name and the version of a program file (the running
// program's own unless another file is given).
class TAboutDBForm : public TDBAboutBox {
  Q_OBJECT
 public:
  explicit TAboutDBForm(QWidget* parent = nullptr, const QString& programFile = QString());
};

// The editor of the allowed external parameter names (the data module's PNames).
class TPNPickListForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPNPickListForm(TDBModule& module, QWidget* parent = nullptr);
  TDBActiveGrid* DBActiveGrid1;
  QPushButton* OKButton;

  // Keeps or drops a row being edited, then closes.
  void done(int result) override;

 private:
  TDBModule& module_;
};

// Asks what to do with a measurement file that the database holds already:
// link the stored one, or import it again under a new name.
class TSetFileNameForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetFileNameForm(QWidget* parent = nullptr);
  void SetFileName(const QString& name);
  QString GetFileName() const;
  bool ApplyToAll() const { return apply_to_all_; }

  QLabel* FileNameLabel;
  QRadioButton* AddRelationRadioButton;
  QCheckBox* AllCheckBox;
  QRadioButton* RenameRadioButton;
  QLabel* NewNameLabel;
  QLineEdit* NewNameEdit;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // Closes unless the new name is refused.
  void done(int result) override;

 private:
  void ChoiceChanged();
  QString old_name_;
  bool apply_to_all_ = false;
};

}  // namespace nv::halyard
