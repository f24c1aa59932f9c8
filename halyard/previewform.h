#pragma once
// Curve previews: a chart window that follows a record source, with the chart
// commands and settings kept in the registry; and its descendant that draws
// the measured curve of the current observation file.
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <memory>

#include "dbcomponents/datasource.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace nv {

class TChart;
class TDBNavigator;
class TLineSeries;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

class TPreviewDBForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPreviewDBForm(QWidget* owner = nullptr);
  ~TPreviewDBForm() override;

  int XAxisLogMode = 0;
  int YAxisLogMode = 0;
  bool XYAutoMode = false;
  bool ShowXOptions = true;
  bool ShowYOptions = true;
  bool ShowAutoOption = false;
  QString XOptionCaptions;
  QString YOptionCaptions;
  QString SettingsKey;
  QString SettingsSection;
  bool RightButtonDown = false;

  TChart* Chart1;
  std::unique_ptr<TLineSeries> Series1;
  TDBNavigator* DBNavigator1;
  QPushButton* Button1;
  QWidget* BottomPanel;
  QMenu* ChartsPopupMenu;
  QAction* CustomizeChart;
  QAction* Options1;
  QAction* ExporttoASCIIfile1;
  QAction* CopytoClipboard1;
  QAction* SavetoBMPfile1;
  QAction* RegSeparator;
  QAction* SaveSettings;
  QAction* LoadSettings;
  QAction* ResetSettings;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return source_; }
  void OfferSettings(const QString& key, const QString& section);
  // Draws the preview from the current record.
  virtual void Refresh() {}
  // The source's change handler.
  virtual void DataChanged() { Refresh(); }

  void FormActivate();
  void FormDeactivate();
  // The options dialog for the chart (double click or the menu).
  void ShowOptions();
  void ChartsPopupMenuPopup();
  void SaveSettingsClick();
  void LoadSettingsClick();
  void ResetSettingsClick();
  void WritePreviewOptions();
  void ReadPreviewOptions();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QPointer<TDataSource> source_;
  QList<QMetaObject::Connection> handlers_;
};

// The preview of the observation files of the measurements program.
class TPreviewDataForm : public TPreviewDBForm {
  Q_OBJECT
 public:
  explicit TPreviewDataForm(TDBModule& module, QWidget* owner = nullptr);

  QPushButton* HelpBtn;
  QLabel* TypeLabel;

  void Refresh() override;

 private:
  TDBModule& module_;
};

}  // namespace nv::halyard
