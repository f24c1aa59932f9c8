#pragma once
#include <QLatin1String>
#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QObject;
class QTabWidget;
class QWidget;

namespace nv {

class TDBActiveGrid;
class TDBEdit;
class TDBMemo;
class TDBModule;
class TDataSource;

// Gives a control its object name (how the forms and their tests find it).
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// What the import wizards build their pages from: pages of one tab control,
// data-aware edits on the wizard's data set, named labels.
class TWizardPageKit {
 public:
  TWizardPageKit(QTabWidget* pages, TDataSource* source) : pages_(pages), source_(source) {}
  QWidget* Page(const char* name, const char* caption) const;
  TDBEdit* Edit(const char* name, const char* field) const;
  static QLabel* Label(const char* name, const char* text);

 private:
  QTabWidget* pages_;
  TDataSource* source_;
};

// The controls of a wizard's Guest and Sample page.
struct TGuestSampleControls {
  QGroupBox *GuestsGroupBox, *SamplesGroupBox;
  TDBActiveGrid *GuestsGrid, *SamplesGrid;
  TDBMemo* SamplesDescriptionDBMemo;
};

// Builds the Guest and Sample page into `controls`: the guests and the samples
// to choose from and the chosen sample's description; `owner` filters their events.
void BuildGuestSamplePage(const TWizardPageKit& kit, const char* caption, TDBModule& module, QObject* owner,
                          TGuestSampleControls& controls);

// The controls of a wizard's Parameters page: the new data set's main
// parameters, its analysis channels and its two parameter grids.
struct TDataSetParameterControls {
  TDBEdit *EditTimeStep, *EditDimension, *EditParDarkNoise, *EditParTUBackground, *EditPerpDarkNoise,
      *EditPerpTUBackground, *EditStartChannel, *EditEndChannel;
  QLabel *ParDarkNoiseLabel, *ParTUBackgroundLabel, *PerpDarkNoiseLabel, *PerpTUBackgroundLabel;
  QTabWidget* ParamsPageControl;
  TDBActiveGrid *ParametersGrid, *ExtParametersGrid;
  // "Add To Pick List" of the external parameters grid; the program shows its pick list.
  std::function<void()> OnAddToPickList;

  // The first entry of the page that cannot be stored, with its message in
  // `message`; nullptr when all can. The time step is checked when `timeStep`.
  TDBEdit* RefusedParameter(bool timeStep, QString& message) const;
};

// Builds the Parameters page into `controls`; `owner` filters the grids' events.
// The time step label is named only when `timeStepLabelName` is given; the
// grids' help contexts are left at 0 when not given. Returns the time step label.
QLabel* BuildParametersPage(const TWizardPageKit& kit, TDBModule& module, QObject* owner,
                            TDataSetParameterControls& controls, const char* timeStepLabelName = nullptr,
                            int parametersHelp = 0, int extParametersHelp = 0);

}  // namespace nv
