#pragma once
#include <QDialog>
#include <QString>

class QPushButton;

namespace nv {

class TBrillStringGrid;
class TDBActiveGrid;
class TDBModule;
class TDBNavigator;
class TDataSet;

// The import templates of DefTemplates: each an ordered list of file kinds,
// stored as "type>polarization#" items. The form edits them in a grid; the
// main window shows it with the caption of the mode it wants.
class TTemplateDBWizardForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTemplateDBWizardForm(TDBModule& module, QWidget* owner = nullptr);
  ~TTemplateDBWizardForm() override;

  static QStringList TemplateTypes();
  static QStringList TemplatePolarizations();

  // Fills the item rows from a template text / builds the text from them.
  void GridFromText(const QString& text);
  QString TextFromGrid() const;
  // Hides the cell editor and posts the DefTemplates row when it is being
  // inserted or edited; false when the post was refused.
  bool PostTemplate();
  // The characteristics of the current stored template.
  void ReadCharacteristics();
  void AddClick();
  void DeleteClick();
  // Starting to edit a cell: the row goes into edit and the text is rebuilt at post.
  void MarkModified();
  bool Modified() const { return modified_; }
  int ItemCount() const;

  bool Convolved = false, WithBackground = false, Polarized = false, WithReference = false;
  int HelpTopic() const;

  TDBActiveGrid* TemplatesGrid;
  TDBNavigator* DBNavigator1;
  TBrillStringGrid* TemplateStringGrid;
  QPushButton *AddBtn, *DeleteBtn, *NextButton, *ExitButton, *HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TemplatesDataChange();
  void TemplatesAfterInsert();
  void TemplatesBeforePost();
  void OkClick();

  TDBModule& module_;
  TDataSet* templates_;
  bool modified_ = false;
};

}  // namespace nv
