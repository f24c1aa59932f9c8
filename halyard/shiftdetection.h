#pragma once
// The dialog that shows the parallel and perpendicular instrument responses of
// a polarized data set with the total built from them, proposes the channel
// shift between them and lets the user change it before the split uses it.
#include <QDialog>
#include <memory>
#include <vector>

#include "halyard/dbmodule.h"
#include "halyard/scurve.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace nv {

class TChart;
class TLineSeries;

}  // namespace nv

namespace nv::halyard {

class TShiftDetectionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TShiftDetectionForm(QWidget* parent = nullptr);
  ~TShiftDetectionForm() override;

  // Set by the caller before LoadIRFCurves.
  int ChannelCount = 256;
  int CurveCount = 2;
  int Dimension = 3;
  double GFactor = 1.0;
  // The shift in channels; read by the caller however the dialog closed.
  double Shift = 0.0;
  int ParIndex = 0;
  int PerpIndex = 1;
  double PerpNorm = 1.0;
  double TotalNorm = 1.0;
  bool Cancelled = false;
  // Number of Redraw calls (the dialog's own bookkeeping of chart updates).
  int RedrawCount = 0;

  TChart* Chart;
  std::unique_ptr<TLineSeries> Ch0Series;
  std::unique_ptr<TLineSeries> Ch1Series;
  std::unique_ptr<TLineSeries> TotalSeries;
  QToolButton* LogBtn;
  QToolButton* ChannelNormBtn;
  QLabel* IrfLabel;
  QCheckBox* Ch0CheckBox;
  QCheckBox* Ch1CheckBox;
  QCheckBox* TotalCheckBox;
  QLineEdit* GFactorEdit;
  QLineEdit* ShiftEdit;
  QPushButton* AutoBtn;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  const std::vector<std::unique_ptr<SCurve>>& Curves() const { return curves_; }

  // Copies ChannelCount values of each response into a new curve pair.
  void LoadIRFCurves(const double* parallel, const double* perpendicular);
  void Redraw();
  void EnableControls(bool enable);
  // The first title line of the chart.
  QString ChartTitle() const;

  void FormShow();
  void ShiftEditChange();
  void AutoBtnClick();
  void CheckBoxClick();
  void LogBtnClick();
  void ChannelNormBtnClick();
  void CancelBtnClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void SetChartTitle(const QString& line);
  QString AutoShiftText() const;

  std::vector<std::unique_ptr<SCurve>> curves_;
};

// The shift dialog of the data module's split: one dialog per split, owned by
// the given window.
class TShiftDetectionService : public TShiftDialogService {
 public:
  explicit TShiftDetectionService(QWidget* owner = nullptr) : owner_(owner) {}
  double ChooseShift(long n, int dimension, double gFactor, const double* parallel,
                     const double* perpendicular) override;

 private:
  QWidget* owner_;
};

}  // namespace nv::halyard
