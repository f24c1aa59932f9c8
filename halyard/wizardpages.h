#pragma once
#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "measurementdb/importplan.h"
#include "measurementdb/importservice.h"

class QBoxLayout;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QTabWidget;
class QTreeView;
class QWidget;

namespace nv {

class TDBActiveGrid;
class TDBEdit;
class TDBMemo;
class TDataSource;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// Gives a control its object name (how the forms and their tests find it).
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// The number a wizard's entry text stands for: in the user's format, or with
// '.' as a focused data-aware edit shows it; raises the conversion error otherwise.
double WizardNumber(const QString& text);

// What a number entry of a new data set accepts.
enum class TAccepts {
  AboveZero,   // a number more than 0
  ZeroOrMore,  // a number of 0 or more
  Dimension,   // 2 or 3
  Channel,     // a whole number from 0 to 32767
  AnyNumber,   // any number
};

// The phrase of a message ("a number more than 0", "2 or 3", ...).
QString AcceptsText(TAccepts accepts);
// The short note shown beside an entry ("> 0", "2 or 3", ...).
QString AcceptsNote(TAccepts accepts);

// A number entry of a wizard page: what it accepts and what names it.
struct TNumberEntry {
  QLineEdit* edit;
  TAccepts accepts;
  bool required;  // an empty entry is refused
  QLabel* label;  // its text (without "&" and the colon) names the field
  QString name;   // names the field instead of the label when not empty
};

// The field's name in messages.
QString EntryName(const TNumberEntry& entry);
// The refusal of a field's text: a message that names the field and what it
// accepts; empty when the text is accepted.
QString Refusal(const QString& name, const QString& text, TAccepts accepts, bool required);
// The refusal of an entry's text.
QString RefusalOf(const TNumberEntry& entry);
// The first refused entry of a list, with its message; nullptr when all are accepted.
const TNumberEntry* FirstRefused(const std::vector<TNumberEntry>& entries, QString& message);

// A data-aware number edit of a wizard: a text that is no number stays in the
// edit when the focus leaves, unwritten, for the page check to name it.
class TWizardNumberEdit : public TDBEdit {
  Q_OBJECT
 public:
  using TDBEdit::TDBEdit;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// What the import wizards build their pages from: pages of one tab control,
// data-aware edits on the wizard's data set, named labels.
class TWizardPageKit {
 public:
  TWizardPageKit(QTabWidget* pages, TDataSource* source) : pages_(pages), source_(source) {}
  QWidget* Page(const char* name, const char* caption) const;
  TDBEdit* Edit(const char* name, const char* field) const;
  // A number edit with its note of what it accepts (named <edit name>Note).
  TDBEdit* NumberEdit(const char* name, const char* field) const;
  static QLabel* Label(const char* name, const char* text);
  // A label that names an editor: its mnemonic moves the focus there.
  static QLabel* Label(const char* name, const char* text, QWidget* buddy);
  // The note beside an entry that says what it accepts.
  static QLabel* Note(QLineEdit* edit, TAccepts accepts);

 private:
  QTabWidget* pages_;
  TDataSource* source_;
};

// A wizard's import: its plan written through the data module under the
// hourglass, in one transaction. The failure is caught and kept; nothing of the
// plan is then stored, and the wizard's row is given back as the user left it.
struct TWizardImport {
  int DataSetID = 0;  // the plan's target, once stored
  std::exception_ptr Failure;
  std::optional<TImportFile> File;  // the file being read when the import stopped
  int DataSet = -1;                 // the entry of a table of data sets being written then
};
TWizardImport RunWizardImport(TDBModule& module, const TImportPlan& plan, TStoredFileQuestion* question,
                              TPassingSink* tap = nullptr);

// Leaves a wizard's data set: a row being entered is dropped, and the one the
// wizard stored (`storedID`, 0 when none) is deleted with what only it uses.
void RemoveWizardDataSet(TDBModule& module, int& storedID);

// Shows why a wizard's import failed: nothing where a reader has told the user
// already, a file that cannot be opened in the file error's words, otherwise the
// text `describe` gives for the error (`database`: the database refused a row).
void ShowImportFailure(const std::exception_ptr& failure,
                       const std::function<QString(const std::exception& error, bool database)>& describe);

// The folder part of a wizard's file browser: a folder box (a folder typed
// there and Enter open it), the folder tree, and what the wizard does with the
// folder chosen in either.
struct TFolderBrowser {
  QLabel* FolderLabel;
  QLineEdit* FolderEdit;
  QTreeView* Tree;
  QFileSystemModel* Model;
  // The box and the tree show the folder.
  void Show(const QString& folder) const;
};

// Builds the folder box and the tree into `layout`; `chosen` gets the folder
// the user opens. A typed folder that does not exist is refused with a message.
TFolderBrowser BuildFolderBrowser(QObject* owner, QBoxLayout* layout,
                                  const std::function<void(const QString&)>& chosen);
// The folder a file browser starts in: the remembered one when it exists, else
// the user's home folder.
QString StartFolder(const QString& remembered);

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

// The end channel when it is below the start channel (both given), with the
// message; nullptr otherwise.
QLineEdit* RefusedChannelRange(QLineEdit* start, QLineEdit* end, QString& message);

// The controls of a wizard's Parameters page: the new data set's main
// parameters, its analysis channels and its two parameter grids.
struct TDataSetParameterControls {
  TDBEdit *EditTimeStep = nullptr, *EditDimension = nullptr, *EditParDarkNoise = nullptr,
          *EditParTUBackground = nullptr, *EditPerpDarkNoise = nullptr, *EditPerpTUBackground = nullptr,
          *EditStartChannel = nullptr, *EditEndChannel = nullptr;
  QLabel *TimeStepCaption = nullptr, *DimensionLabel = nullptr, *StartChannelLabel = nullptr,
         *EndChannelLabel = nullptr;
  QLabel *ParDarkNoiseLabel = nullptr, *ParTUBackgroundLabel = nullptr, *PerpDarkNoiseLabel = nullptr,
         *PerpTUBackgroundLabel = nullptr;
  // The page control and grids of the parameters; null in a wizard whose file gives them.
  QTabWidget* ParamsPageControl = nullptr;
  TDBActiveGrid *ParametersGrid = nullptr, *ExtParametersGrid = nullptr;
  // "Add To Pick List" of the external parameters grid; the program shows its pick list.
  std::function<void()> OnAddToPickList;

  // The entries of the page with what they accept; the time step when `timeStep`.
  std::vector<TNumberEntry> Entries(bool timeStep) const;
  // The first entry of the page that cannot be stored, with its message in
  // `message`; nullptr when all can. The time step is checked when `timeStep`.
  QLineEdit* RefusedParameter(bool timeStep, QString& message) const;
};

// Builds the Parameters page into `controls`; `owner` filters the grids' events.
// The time step label is named only when `timeStepLabelName` is given; the
// grids' help contexts are left at 0 when not given. Returns the time step label.
QLabel* BuildParametersPage(const TWizardPageKit& kit, TDBModule& module, QObject* owner,
                            TDataSetParameterControls& controls, const char* timeStepLabelName = nullptr,
                            int parametersHelp = 0, int extParametersHelp = 0);

// The controls of a wizard's shifts, G-factors and background factors.
struct TFactorControls {
  TDBEdit *ParShiftDBEdit, *PerpShiftDBEdit;
  QLabel *ParShiftLabel, *PerpShiftLabel;
  TDBEdit *EditGFactor, *EditGFactorScat;
  QLabel* ScatterGFLabel;
  TDBEdit *BParFactorEdit, *BPerpFactorEdit;
  QLabel *BParalFactorLabel, *BPerpFactorLabel;

  // The group of the parallel and perpendicular shifts.
  QGroupBox* BuildShifts(const TWizardPageKit& kit);
  // The G-Factors page: the sample's and the scatter's factor; returns the sample's label.
  QLabel* BuildGFactorsPage(const TWizardPageKit& kit);
  // The group of the background multiplication factors.
  QGroupBox* BuildBackgroundFactors(const TWizardPageKit& kit);
  // The G-factor entries the page check refuses: the scatter's while it shows.
  std::vector<TNumberEntry> GFactorEntries() const;
  // The entries of the deconvolution page: the reference's life time when
  // given, the shifts (the perpendicular one of a polarized data set).
  std::vector<TNumberEntry> DeconvolutionEntries(const std::optional<TNumberEntry>& reference,
                                                 bool polarized) const;
  // The BM factor entries: the perpendicular one of a polarized data set.
  std::vector<TNumberEntry> BackgroundEntries(bool polarized) const;
};

}  // namespace nv::halyard
