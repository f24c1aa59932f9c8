#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

#include "platform/database.h"
#include "platform/dataset.h"

class QFrame;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace nv {

class TDBActiveGrid;

// Where a pick is written: the caller's control that shows the chosen file
// name, and the caller's lines that receive the observation's data as
// Name=Value lines.
struct TSimFileTarget {
  std::function<void(const QString&)> SetCaption;
  QStringList* Lines = nullptr;
};

// The dialog in which a simulated data set's scatter, reference or background
// curve is picked from the measured observations: one observation of the type,
// or a parallel and a perpendicular one that agree in channel count, time step
// and (for references) reference lifetime.
class TSimFileLoadDlgForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSimFileLoadDlgForm(QWidget* parent = nullptr);
  ~TSimFileLoadDlgForm() override;

  QFrame* NavigatorPanel;
  QToolButton* AZBtn;
  QToolButton* ZABtn;
  QToolButton* FindBtn;
  QPushButton* FilterBtn;
  QFrame* BtnPanel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QTabWidget* FilePageControl;
  QWidget* MainTabSheet;
  QWidget* AddTabSheet;
  TDBActiveGrid* MainDBGrid;
  TDBActiveGrid* AddDBGrid;
  TQuery* MainQuery;
  TQuery* AddQuery;

  // The connection both queries use ("NorvMeasurementsDataBaseAdv").
  TDatabase* Database() const { return database_; }
  void SetAlias(const QString& alias);
  QString GetObservationType() const;
  void SetObservationType(const QString& type);
  bool IsPolarized() const;
  void SetPolarized(bool polarized);
  TSimFileTarget MainTarget;
  TSimFileTarget AdditionalTarget;

 public slots:
  void FormShow();
  void FormHide();
  void OKBtnClick();
  void HelpBtnClick();
  void AZBtnClick();
  void ZABtnClick();
  void FindBtnClick();
  void FilterBtnClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TDBActiveGrid* ActiveGrid() const;
  bool SelectionMatches();
  TDatabase* database_;
};

}  // namespace nv
