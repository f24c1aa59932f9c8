#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <string>

#include "platform/aliasfile.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace nv {

class TBrillStringGrid;
class TDBInfoNode;
class TTable;

// The "Simulator" page of the experiment configuration dialog: the kind of a
// simulated data set, its sample model and external parameters, and its
// scatter, reference and background parts. It checks itself and turns itself
// into a data-set node; the dialog it sits in sets SimulatorHooks before
// BuildSimulatorPage and keeps the analysis rows.
class TConfigSimulatorPage {
 public:
  // What the page needs of the dialog.
  struct THooks {
    // Parent of the page's pickers and context of its connections.
    QWidget* Owner = nullptr;
    TAliasFile Aliases;
    // The measurements alias of the dialog's connection.
    std::function<QString()> MeasurementsAlias;
    // The PNames table on the dialog's connection.
    TTable* ParameterNames = nullptr;
    // The data-set name of an analysis row (0-based), empty when there is no such row.
    std::function<std::string(int dataRow)> DataSetName;
    // The page's "Add" button.
    std::function<void()> AddDataSet;
  };
  THooks SimulatorHooks;

  QWidget* SimulatorTabSheet = nullptr;
  QTabWidget* MainPageControl = nullptr;
  // The Name=Value descriptions of the measured files of the Simulator page's
  // six file labels (scatter, reference, background; 1 and 2 each).
  std::array<QStringList, 6> FileLists;

  QGroupBox* SimConfigGroupBox = nullptr;
  QCheckBox* MECheckBox = nullptr;
  QCheckBox* PolarizationCheckBox = nullptr;
  QCheckBox* ConvolutionCheckBox = nullptr;
  QRadioButton* ScatterRadioBtn = nullptr;
  QRadioButton* ReferenceRadioBtn = nullptr;
  QCheckBox* BGCheckBox = nullptr;
  QCheckBox* NoiseCheckBox = nullptr;
  QPushButton* AddSimDSButton = nullptr;
  QWidget* SampleTabSheet = nullptr;
  QWidget* ScatterTabSheet = nullptr;
  QWidget* ReferenceTabSheet = nullptr;
  QWidget* BGTabSheet = nullptr;
  QComboBox* SampleModelComboBox = nullptr;
  TBrillStringGrid* ExtParamGrid = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* DeleteBtn = nullptr;
  QPushButton* NewExtParBtn = nullptr;
  QRadioButton* ScatterSimulatedRadioBtn = nullptr;
  QRadioButton* ScatterMeasuredRadioBtn = nullptr;
  QComboBox* ScatterComboBox = nullptr;
  QPushButton* ScatterLoadBtn = nullptr;
  QRadioButton* ReferenceSimulatedRadioBtn = nullptr;
  QRadioButton* ReferenceMeasuredRadioBtn = nullptr;
  QLineEdit* ReferenceLifeTimeEdit = nullptr;
  QPushButton* ReferenceLoadBtn = nullptr;
  QRadioButton* BGSimulatedRadioBtn = nullptr;
  QRadioButton* BGMeasuredRadioBtn = nullptr;
  QPushButton* BGLoadBtn = nullptr;
  QLabel* ScatterFileItem1Label = nullptr;
  QLabel* ScatterFileItem2Label = nullptr;
  QLabel* ScatterFileName1Label = nullptr;
  QLabel* ScatterFileName2Label = nullptr;
  QLabel* ReferenceFileItem1Label = nullptr;
  QLabel* ReferenceFileItem2Label = nullptr;
  QLabel* ReferenceFileName1Label = nullptr;
  QLabel* ReferenceFileName2Label = nullptr;
  QLabel* BGFileItem1Label = nullptr;
  QLabel* BGFileItem2Label = nullptr;
  QLabel* BGFileName1Label = nullptr;
  QLabel* BGFileName2Label = nullptr;
  // The names the "Name" column of ExtParamGrid offers (PNames).
  QStringList ExtParamNames;

  // Rules of the page's boxes; they run whenever a box changes, from code too.
  void MECheckBoxClick();
  void PolarizationCheckBoxClick();
  void ConvolutionCheckBoxClick();
  void ConvolutionTypeRadioBtnClick();
  void BGCheckBoxClick();
  void ScatterTypeRadioBtnClick();
  void ReferenceTypeRadioBtnClick();
  void BGTypeRadioBtnClick();
  // Picks a measured curve for the part through the simulation file picker.
  void ScatterLoadFileBtnClick();
  void ReferenceLoadBtnClick();
  void BGLoadFileBtnClick();
  void ExtParamGridGetEditorType(int col, int row, int& kind, QStringList& items);
  void AddBtnClick();
  void DeleteBtnClickClick();
  // Edits PNames in a pick list, then reloads the names.
  void NewExtParBtnClick();
  void MainPageControlChange();
  // Reads the names of PNames and drops the rows whose name is not among them.
  void LoadExtParamNames();
  int ExtParamRowCount() const;

  // A node of the page's simulated data set named by the row's "Data set"
  // cell (grid row); owned by the caller. Raises for a curve that does not read.
  TDBInfoNode* CreateSimulatedDataSetNode(int row);
  // Channel count, time step and reference lifetime of the page's first
  // measured part (1024, 0.005 and 0.01 without one).
  int SimulatedChannelsCount() const;
  double SimulatedTimeStep() const;
  double SimulatedReferenceLifeTime() const;
  // False, after a warning at the control concerned, when the page is incomplete.
  bool CheckSimulatorPage();
  // A measured part has a file and as many channels as the part checked before
  // it; on success it becomes the last part checked.
  bool CheckMeasuredPart(const QStringList& list, const QString& name, const QStringList*& lastList,
                         QString& lastName, QString& message) const;

 protected:
  TConfigSimulatorPage() = default;
  ~TConfigSimulatorPage() = default;

  void BuildSimulatorPage();
  void SimulatorPageShow();
  void LoadPart(int part);
};

}  // namespace nv
