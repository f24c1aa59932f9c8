#pragma once
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nv {

class TDataSet;
class TDBGrid;

// "Select DataSets by criteria": marks rows of a data-set list in its grid by up
// to four criteria joined by "and" (an ID range, a part of the name, a part of
// the group name, an observation date). It filters nothing: on OK it walks the
// rows of the list and sets each row's selection mark in the grid. The list is
// any open data set with the fields DataSetID (first), Name, GroupName and
// ObservDate; a query is re-sorted by SortQueries, a table by SortTables.
class TSelectionFilesDlgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectionFilesDlgForm(QWidget* parent = nullptr);

  // Fills the boxes from the list (ID range from the smallest and largest
  // DataSetID, group and date of the first row) and remembers list and grid.
  void Prepare(TDataSet* query, TDBGrid* grid);

  // The boxes. The integer getters raise EConvertError for a text that is not
  // an integer.
  void SetIDFrom(int value);
  int GetIDFrom() const;
  void SetIDTo(int value);
  int GetIDTo() const;
  QString GetNamePart() const;
  void SetGroupPart(const QString& text);
  QString GetGroupPart() const;
  void SetDate(const QDateTime& date);
  QDateTime GetDate() const;

  // Field names of the checked criteria, in the order they were checked.
  const QStringList& Criteria() const { return criteria_; }

  QCheckBox* IDRangeCheckBox;
  QLabel* IDFromLabel;
  QLineEdit* IDFromEdit;
  QLabel* IDToLabel;
  QLineEdit* IDToEdit;
  QLabel* AndFileNameLabel;
  QCheckBox* NameCheckBox;
  QLineEdit* DataSetNameEdit;
  QLabel* NamePartLabel;
  QLabel* AndGroupNameLabel;
  QCheckBox* GroupNameCheckBox;
  QLineEdit* GroupNameEdit;
  QLabel* GroupPartLabel;
  QLabel* AndDateLabel;
  QCheckBox* DateCheckBox;
  QDateTimeEdit* DateTimePicker;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The row tests, on a row of the list (data set row number).
  bool IDInRange(int row) const;
  bool NameMatches(int row) const;
  bool GroupMatches(int row) const;
  bool DateMatches(int row) const;

 public slots:
  void IDRangeCheckBoxClick();
  void NameCheckBoxClick();
  void GroupNameCheckBoxClick();
  void DateCheckBoxClick();
  void HelpBtnClick();

 protected:
  void done(int result) override;

 private:
  // The closing check of OK: false (after its message) keeps the dialog open.
  bool FormCloseQuery();
  // Marks the matching rows; false when a box could not be converted.
  bool FormClose();
  void SwitchCriterion(QCheckBox* box, const std::vector<QWidget*>& controls, const QString& field);
  QVariant Value(int row, const char* field) const;

  QPointer<TDataSet> query_;
  QPointer<TDBGrid> grid_;
  QStringList criteria_;
  int id_from_ = 0;
  int id_to_ = 0;
  QString name_part_;
  QString group_part_;
  QDateTime date_;
};

}  // namespace nv
