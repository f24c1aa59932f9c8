#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "readers/delimitedtext.h"
#include "halyard/importwizard.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QAbstractTableModel;

namespace nv {

class TDBCheckBox;
class TDBLookupComboBox;
class TDBMemo;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The grid view of a multi-data-set file and the questions the import wizard
// asks of it. Every index is one of the cleaned table (blank rows and columns
// dropped).
class TFormNDSFileViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TFormNDSFileViewer(QWidget* owner = nullptr);

  // Loads and cleans the file; raises the loader's errors, leaving the grid empty.
  void LoadFile(const QString& fileName, char separator);
  void FindLabelRows();
  int FindRow(const QString& text, int column) const;
  int FindColumn(const QString& text, int row) const;
  // The first column of a data set in the name row (any letter case), or -1.
  int DataSetColumn(const QString& name) const;
  bool GetParameterText(const QString& label, const QString& dataSetName, QString& text) const;
  bool GetParameterValue(const QString& label, const QString& dataSetName, double& value) const;
  bool HasPolarization(const QString& dataSetName) const;
  bool HasBackground(const QString& dataSetName) const;
  bool HasScatter(const QString& dataSetName) const;
  bool HasReference(const QString& dataSetName) const;
  // The cell as a number ('.' or ',' as decimal point); 0 on failure, or the
  // cell message when raise is set.
  double CellToFloat(int column, int row, bool raise) const;

  int RowCount() const { return static_cast<int>(table_.size()); }
  int ColumnCount() const { return table_.empty() ? 0 : static_cast<int>(table_.front().size()); }
  QString Cell(int column, int row) const;
  // Whether a column belongs to a data set (its name cell, any letter case).
  bool InDataSet(int column, const QString& dataSetName) const;

  QTableView* Grid;
  int NameRow = -1, TypeRow = -1, PolarizationRow = -1, DataRow = -1, DurationRow = -1, DetectionRateRow = -1,
      StartTimeRow = -1, RangeRow = -1, SamplePosXRow = -1, SamplePosYRow = -1;
  QStringList ParameterNames;

 private:
  bool HasType(const QString& dataSetName, const QString& type) const;
  TTextTable table_;
  QAbstractTableModel* model_;
};

// The wizard that imports a multi-data-set file: one data set per name with its
// observation files, parameters and links.
class TFormNDSWizard : public TImportWizard {
  Q_OBJECT

 public:
  enum TPage {
    pgIntroduction,
    pgDestinctions,
    pgFiles,
    pgDeconvolution,
    pgGFactors,
    pgBackground,
    pgParameters,
    PageCount
  };

  explicit TFormNDSWizard(TDBModule& module, QWidget* owner = nullptr);
  ~TFormNDSWizard() override;

  void CheckFile();
  bool CheckPage(int page) override;
  // The file's data sets as the plan imports them, in the order of Names;
  // `building` follows the one being read (a cell that is no number raises).
  TImportPlan BuildPlan(int& building) const;
  // The parameters of a data set that the file gives, and its curves as stored files.
  std::vector<TParameterValue> ParametersOf(const QString& name) const;
  std::vector<TFieldValues> FilesOf(const QString& name) const;
  TFieldValues FileOf(const QString& fileName, int column) const;
  void FormActivate() override;
  void SelectFile(const QString& name);

  // The guest and sample insertion of the program's record forms; each returns
  // the new id, or 0 when nothing was inserted.
  std::function<int()> OnInsertGuest, OnInsertSample;

  TFormNDSFileViewer* Viewer;
  QStringList Names;
  QStringList FieldNames;
  bool Polarized = false, Convolved = false, WithBackground = false, WithReference = false;

  QLineEdit *EditName, *GroupNameEdit;
  TDBLookupComboBox *DBLookupComboBox1, *DBLookupComboBox2;
  QPushButton *Button2, *Button3, *CurrentDateBtn;
  TDBEdit* EditObservDate;
  QRadioButton *RadioBtnTab, *RadioBtnSemicolon, *RadioBtnOther;
  QLineEdit* EditColumnSepatator;
  QLabel *LabelFileName, *StatTextFileSize;
  QPlainTextEdit* MemoFileInfo;
  QPushButton* BtnShowFile;
  TDBCheckBox* IsMultiExcitation;
  QRadioButton *ScatterRadioButton, *ReferenceRadioButton;
  TDBEdit* RefLifeTimeEdit;
  QLabel* RefLifeTimeLabel;
  TDBMemo* DBMemo1;

 protected:
  int WizardHelpTopic() const override { return 6200; }
  void FormShow() override;
  void PageShown(int page) override;
  void FolderShown() override { CheckFile(); }
  // Refuses a value that the file gives a data set outside what its field accepts.
  bool CheckBeforeImport() override;
  TWizardImport RunImport() override;
  void ShowFailure(const TWizardImport& result) override;
  void Leave() override;
  void Remember() override;

 private:
  void ApplyFileFields(const QString& name);
  // The edit and label of one of the fourteen fields.
  QWidget* FieldEdit(int index) const;
  QLabel* FieldLabel(int index) const;
  void Grey(QLabel* label, bool grey);

  bool row_started_ = false;
  // Why the chosen file cannot be imported, for the box that refuses it; empty
  // when it can.
  QString file_refusal_;
  std::vector<QWidget*> field_edits_;
  std::vector<QLabel*> field_labels_;
};

}  // namespace nv::halyard
