#pragma once
#include <QComboBox>
#include <QDialog>
#include <string>

#include "charts3d/Common/dx8utils.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace nv {

class TChart;
class TChartAxis;

// A combo box of colours with swatches; the value is a Windows colour value
// (system colours such as clBtnFace included). A value outside the list is
// added as a custom entry.
class TColorComboBox : public QComboBox {
 public:
  explicit TColorComboBox(QWidget* parent = nullptr);
  TColor ColorValue() const;
  void SetColorValue(TColor c);
};

// The "2D chart configuration" dialog of one chart: window colours, the
// curves (shown, colour, width), the bottom and left axes (titles, ranges,
// scale) and their labels. In normal mode every page is read from the chart
// and written back on OK; in advanced mode a page marked external is filled
// and read back by the caller through the named accessors. Nothing reaches
// the chart before OK, and OK checks every entry before it applies any page.
// Accessors given an unknown name throw std::runtime_error.
class TTeeChartConfigDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TTeeChartConfigDlg(QWidget* parent = nullptr);

  TChart* Chart = nullptr;
  bool ExternalXAuto = false;
  bool ExternalYAuto = false;

  bool AdvancedMode() const { return FAdvancedMode; }
  void SetAdvancedMode(bool on);
  void SetPageExternal(const std::string& page, bool external);
  bool IsPageExternal(const std::string& page) const;
  bool IsPageVisible(const std::string& page) const;
  void SetPageVisible(const std::string& page, bool visible);
  void LoadFromChart();

  void AddCurve(const std::string& name, bool shown, TColor color, int width);
  bool GetCurveVisible(const std::string& name) const;
  TColor GetCurveColor(const std::string& name) const;
  int GetCurveWidth(const std::string& name) const;

  void SetColor(const std::string& item, TColor c);
  TColor GetColor(const std::string& item) const;
  void SetTitle(const std::string& item, const std::string& text);
  std::string GetTitle(const std::string& item) const;
  void SetTitleVisible(const std::string& item, bool visible);
  bool GetTitleVisible(const std::string& item) const;
  void SetAutomatic(const std::string& item, bool on);
  bool GetAutomatic(const std::string& item) const;
  void SetMinimum(const std::string& axis, double v);
  void SetMaximum(const std::string& axis, double v);
  void SetIncrement(const std::string& axis, double v);
  double GetIncrement(const std::string& axis) const;
  void SetNoOverlapping(const std::string& axis, bool on);
  bool GetNoOverlapping(const std::string& axis) const;
  void SetLabelsFormat(const std::string& axis, const std::string& format);
  std::string GetLabelsFormat(const std::string& axis) const;
  void SetLogarithmic(const std::string& axis, bool on);
  bool GetLogarithmic(const std::string& axis) const;
  TChartAxis& GetChartAxis(const std::string& axis) const;

  QTabWidget* PageControl;
  QWidget* WindowTab;
  QWidget* CurvesTab;
  QWidget* AxesTab;
  QWidget* LabelsTab;
  TColorComboBox* BackgroundBox;
  TColorComboBox* GridBox;
  TColorComboBox* FontBox;
  TColorComboBox* MarginsBox;
  QPushButton* DefaultColorsBtn;
  QTableWidget* CurvesGrid;
  QCheckBox *XTitleCheckBox, *YTitleCheckBox;
  QLineEdit *XTitleEdit, *YTitleEdit;
  QCheckBox *XAutoCheckBox, *YAutoCheckBox;
  QLabel *XMinLabel, *YMinLabel, *XMaxLabel, *YMaxLabel;
  QLineEdit *XMinEdit, *YMinEdit, *XMaxEdit, *YMaxEdit;
  QCheckBox *XLogCheckBox, *YLogCheckBox;
  // The title flags of the chart's Tag ("Auto"), shown on request.
  QCheckBox *XTitleAutoCheckBox, *YTitleAutoCheckBox;
  QCheckBox *XAutoLabelsCheckBox, *YAutoLabelsCheckBox;
  QLabel *XIncrementLabel, *YIncrementLabel;
  QLineEdit *XIncrementEdit, *YIncrementEdit;
  QCheckBox *XNoOverlappingCheckBox, *YNoOverlappingCheckBox;
  QLineEdit *XLabelFormatEdit, *YLabelFormatEdit;
  // The value-format flags of the chart's Tag ("Automatic"), shown on request.
  QCheckBox *XFormatAutoCheckBox, *YFormatAutoCheckBox;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OKBtnClick();
  void HelpBtnClick();
  void DefaultColorsBtnClick();
  void AutoCheckBoxClick(bool x);
  void AutoLabelsCheckBoxClick(bool x);
  void CurvesGridClickCell(int row, int col);
  void ResetCurvesGrid(int rows);
  void ShowNoCurves();
  bool PageLoaded(QWidget* tab, bool external) const;
  void LoadWindowPage();
  void LoadCurvesPage();
  void LoadAxesPage();
  void LoadLabelsPage();
  void ApplyWindowPage();
  void ApplyCurvesPage();
  void ApplyAxesPage();
  void ApplyLabelsPage();
  // Checks every entry that OK would apply; reports the first bad one with the focus on it.
  bool CheckEntries();
  int FindCurve(const std::string& name) const;

  bool FAdvancedMode = false;
  bool FWindowExternal = true;
  bool FCurvesExternal = true;
  bool FAxesExternal = true;
  bool FLabelsExternal = true;
};

// Shows the configuration dialog for a chart: bits 0 to 3 of pages select
// the Window, Curves, Axes and Labels pages; bit 4 shows and ticks the two
// value-format "Automatic" boxes, bit 5 shows the two title "Auto" boxes. On
// OK the shown pages are applied, the four Tag flags written from the boxes
// and the chart repainted. True on OK.
bool ConfigureChart(TChart* chart, int pages, QWidget* parent = nullptr);

}  // namespace nv
