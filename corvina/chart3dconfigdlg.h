#pragma once
#include <QDialog>
#include <array>
#include <string>

#include "charts3d/Common/dx8utils.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;

namespace nv {

class TCS3D_Direction;
class TColorComboBox;
class TDX8_Chart3D;

// The "3D chart configuration" dialog of one 3D chart window: window colours
// and mouse action, the scene's proportional and perspective settings, a list
// of curves (shown, colour) and the titles and labels of the three directions.
// In normal mode every page is read from the window and written back on OK;
// in advanced mode a page marked external is filled and read back by the
// caller. Nothing reaches the window before OK, and OK checks the rate before
// it applies any page. Accessors given an unknown name throw std::runtime_error.
class TChart3DConfigDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TChart3DConfigDlg(QWidget* parent = nullptr);
  ~TChart3DConfigDlg() override;

  TDX8_Chart3D* Chart3D = nullptr;

  bool AdvancedMode() const { return FAdvancedMode; }
  void SetAdvancedMode(bool on);
  void SetPageExternal(const std::string& page, bool external);
  bool IsPageExternal(const std::string& page) const;
  bool IsPageVisible(const std::string& page) const;
  void LoadFromChart();

  void AddCurve(const std::string& name, bool shown, TColor color);
  bool GetCurveVisible(const std::string& name) const;
  TColor GetCurveColor(const std::string& name) const;

  void SetColor(const std::string& item, TColor c);
  TColor GetColor(const std::string& item) const;
  void SetProportional(const std::string& item, bool on);
  bool GetProportional(const std::string& item) const;
  TCS3D_Direction* GetDirection(const std::string& axis) const;

  void OKBtnClick();
  void HelpBtnClick();
  void DefaultColorsBtnClick();

  QTabWidget* PageControl;
  QWidget* WindowTab;
  QWidget* SceneTab;
  QWidget* CurvesTab;
  QWidget* AxesTab;
  TColorComboBox* BackgroundBox;
  TColorComboBox* GridBox;
  TColorComboBox* TitlesFontBox;
  TColorComboBox* AxesBox;
  TColorComboBox* LabelsFontBox;
  QPushButton* DefaultColorsBtn;
  QCheckBox* ChBoxWProportional;
  QComboBox* ComboBoxTransformType;
  QComboBox* ComboBoxRotationType;
  QLineEdit* EditRate;
  QCheckBox* ChBoxSProportional;
  QCheckBox* ChBoxPerspective;
  QTableWidget* CurvesGrid;
  QTabBar* TabControlAxis;
  QCheckBox* ChBoxTitle;
  QLineEdit* TitleEdit;
  QCheckBox* ChBoxLabels;
  QLineEdit* LabelFormatEdit;
  QCheckBox* ChBoxGrid;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The axis buffers: titles and label formats by direction (X, Y, Z) and the
  // flags (0-2 title shown, 3-5 grid, 6-8 labels shown).
  std::array<std::string, 3> AxisTitles;
  std::array<std::string, 3> AxisLabelFormats;
  std::array<bool, 9> AxisFlags{};

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LoadWindowPage();
  void ApplyWindowPage(float rate);
  void LoadScenePage();
  void ApplyScenePage();
  void LoadAxesPage();
  void ApplyAxesPage();
  void LoadAxis(const std::string& name, int i);
  void ApplyAxis(const std::string& name, int i);
  void ShowAxisBuffer();
  void StoreAxisBuffer();
  bool PageApplies(QWidget* tab, bool external) const;
  TColorComboBox* ColorBox(const std::string& item) const;
  QCheckBox* ProportionalBox(const std::string& item) const;
  int FindCurve(const std::string& name) const;
  void ResetCurvesGrid();

  bool FAdvancedMode = false;
  bool FWindowExternal = true;
  bool FSceneExternal = false;
  bool FCurvesExternal = true;
  bool FAxesExternal = true;
  int FAxisTab = 0;
};

}  // namespace nv
