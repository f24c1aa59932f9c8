#pragma once
#include <QDialog>
#include <QMetaObject>
#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace nv {

class TChart;
class TDBActiveGrid;
class TDBNavigator;
class TDBText;
class TLineSeries;

}  // namespace nv

namespace nv::bramwell {

class TDBModule;

// The fit-quality criteria of the current data set of the analysis in a grid,
// and the results of the chosen criterion as lines of text or as curves, one
// component at a time.
class TFQCPreviewForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFQCPreviewForm(TDBModule& module, QWidget* parent = nullptr);
  ~TFQCPreviewForm() override;

  // Rebuilds the tabs and the view for the current criterion; a given field
  // (an edit, not a record move) changes nothing.
  void CriterionDataSourceDataChange(const void* field = nullptr);
  void BuildTabs();
  void BuildView();
  // A series made from a stored curve text "title;colour;x y x y ... ": the
  // title up to the first ";", the colour and the points after the last two.
  // Raises EConvertError for a text that is no curve (a point text that is not
  // pairs of numbers each followed by a blank).
  std::unique_ptr<TLineSeries> AddCurve(const std::string& text);
  // Sets or clears the change event of the criterion list.
  void AttachCriterionChange(bool attach);

  int SeriesCount() const { return static_cast<int>(series_.size()); }
  TLineSeries* SeriesAt(int i) const { return series_[static_cast<std::size_t>(i)].get(); }

  QGroupBox *DataSetGroup, *CriteriaGroup;
  TDBNavigator* DBNavigator1;
  TDBText* DSNameText;
  TDBActiveGrid* DBGrid1;
  QTabBar* GraphicTypeTabControl;
  QStackedWidget* ViewPage;
  QPlainTextEdit* CriterionMemo;
  TChart* ViewChart;
  QPushButton *CancelBtn, *HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void ClearSeries();

  TDBModule& module_;
  std::vector<std::unique_ptr<TLineSeries>> series_;
  QMetaObject::Connection row_connection_, reset_connection_;
  bool building_ = false;
  bool change_pending_ = false;
};

}  // namespace nv::bramwell
