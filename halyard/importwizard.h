#pragma once
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "halyard/wizardpages.h"

class QBoxLayout;
class QCheckBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeView;
class QVBoxLayout;

namespace nv {

class TDataSet;
class TPassingSink;

}  // namespace nv

namespace nv::halyard {

class TDBModule;

// The registry key of the remembered import options.
extern const char* const ImportOptionsKey;

// The question asked when a file's title and type are already stored: import it
// again under another name, or link the stored row. The program shows its
// file-name dialog; tests answer from a script.
using TStoredFileDialog = TStoredFileQuestion;

// The wizards' own stored-file question, used until the program sets its dialog.
std::unique_ptr<TStoredFileDialog> MakeStoredFileDialog(QWidget* owner);

// The remembered import options, values of ImportOptionsKey.
struct TImportOptions {
  static bool Exists();
  static bool Has(const char* name);
  static QString Read(const char* name);
  // "0" and "false" are off, any other text on; `absent` when nothing is stored.
  static bool Flag(const char* name, bool absent);
  static void Write(const char* name, const QString& text);
  static void WriteFlag(const char* name, bool on);
};

// The file-type options of a text import: the separator, the order of the
// rows, values only or time and value, and the header rows to skip.
struct TFileTypeControls {
  QCheckBox *CSVCheckBox, *LabelsCheckBox;
  QRadioButton *DirectFilesTypeRadioButton, *InvertedFilesTypeRadioButton;
  QRadioButton *UniformFilesTypeRadioButton, *TwoColumnFilesTypeRadioButton;
  QLabel* IgnoreRowsLabel;
  QSpinBox* IgnoreRowsEdit;

  // Makes the controls with the wizard's captions and their first values;
  // `owner` carries the connection of the labels check box.
  void BuildFileTypes(QObject* owner, const char* csv, const char* uniform, const char* labels);
  // The skipped rows are offered while labels are ignored.
  void LabelsClick();
  // What a reader of the files is told.
  TCurveTextOptions TextOptions() const;
  // The remembered direction, separator, labels and skipped rows. A value not
  // stored sets the control's first value when `defaults`, else leaves it.
  void ReadFileTypes(bool defaults);
  void WriteFileTypes() const;
};

// What every import wizard shares: the pages of one tab control without tabs,
// Back / Next / Finish / Exit / Help, the folder and file browser, the page
// checks that keep the wizard open on their page, and the import of the plan
// the wizard builds, in one transaction, with the report of a failure.
class TImportWizard : public QDialog, public TFactorControls, public TDataSetParameterControls {
  Q_OBJECT

 public:
  TImportWizard(TDBModule& module, int pageCount, QWidget* owner);
  ~TImportWizard() override;

  void NextClick();
  void BackClick();
  int ActivePage() const;
  // The last page shown; Next on it finishes.
  int LastVisiblePage() const;
  // The shown page after `page`, or before it (the first page when none is).
  int NearestVisiblePage(int page, bool forward) const;
  // Refuses what a page holds with its message, on the page; true when accepted.
  virtual bool CheckPage(int page) = 0;
  // The first activation of a showing starts the wizard's row.
  virtual void FormActivate() {}
  // The folder of the file browser; its files are listed.
  void SetDirectory(const QString& folder);
  QString Directory() const { return directory_; }
  // The stored-file question (owned); replaceable.
  void SetFileNameDialog(std::unique_ptr<TStoredFileDialog> dialog);

  // Whether each page is shown; a hidden page is passed over and not checked.
  std::vector<bool> PageVisible;

  QTabWidget* MainPageControl;
  QTreeView* DataDirectoryListBox = nullptr;
  QFileSystemModel* DirectoryModel = nullptr;
  QLineEdit* FolderEdit = nullptr;
  QListWidget* FilesListBox = nullptr;
  QPushButton *BackButton, *NextButton, *ExitButton, *HelpBtn;

 protected:
  TDBModule& M() const { return module_; }
  static bool Editing(const TDataSet* d);
  // The wizard's layout with its page control; the pages follow, then the buttons.
  QVBoxLayout* BuildFrame();
  void BuildButtons(QVBoxLayout* top, const char* nextCaption);
  // The folder box, the folder tree and the wizard's list of files, into `layout`.
  void BuildFileBrowser(QBoxLayout* layout, QListWidget* files);
  // The captions of the parallel entries and the perpendicular entries of a
  // polarized data set, or of a total one.
  void ShowPolarization(bool polarized);
  // "Current date": today's date in the observation date of the wizard's row.
  void StampCurrentDate();
  // The folder remembered with the options, when it still exists.
  void RestoreDirectory();

  virtual int WizardHelpTopic() const = 0;
  // Once a showing starts (not for a window coming back from being minimized).
  virtual void FormShow() = 0;
  virtual void PageShown(int /*page*/) {}
  // Next does what the mode of the wizard asks instead of turning the page; true when it did.
  virtual bool NextOfMode() { return false; }
  // After the folder's files are listed.
  virtual void FolderShown() {}

  // Finish: every shown page from `finish_checks_from_` on is checked in page
  // order (the first refusal shows its page), then CheckBeforeImport, then
  // the plan is imported; the wizard closes only when all of it is stored.
  void Finish();
  virtual bool CheckBeforeImport() { return true; }
  // Builds the plan and hands it to the import service.
  virtual TWizardImport RunImport() = 0;
  TWizardImport Import(const TImportPlan& plan, TPassingSink* tap = nullptr);
  // Closes on a stored import, or reports why nothing was stored and stays open.
  void Conclude(const TWizardImport& result);
  virtual void Imported(const TWizardImport& /*result*/) {}
  virtual void ShowFailure(const TWizardImport& result) = 0;

  // Leaving asks first when `LeaveAsks`; what was entered is then dropped by
  // Leave. Remember keeps the options of an accepted wizard; Closing runs
  // either way.
  virtual bool LeaveAsks() const { return true; }
  virtual void Leave() {}
  virtual void Remember() {}
  virtual void Closing() {}

  bool Fail(int page, QWidget* control, const QString& text);
  // Refuses an entry of a page with its message; true when all are accepted.
  bool CheckEntries(int page, const std::vector<TNumberEntry>& entries);

  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void done(int result) override;

  int finish_checks_from_ = 1;
  // Back and Next are the wizard's (a refusal on another page sets them for it).
  bool wizard_buttons_ = true;
  std::unique_ptr<TStoredFileDialog> file_name_dialog_;
  QString directory_;

 private:
  TDBModule& module_;
  TFolderBrowser folders_;
};

// An import wizard that enters one new data set row through data-aware pages:
// its guest and sample, its parameters (stored as soon as a parameter grid is
// entered, since parameter rows need its DataSetID) and its file-type options.
class TDataSetImportWizard : public TImportWizard, public TGuestSampleControls, public TFileTypeControls {
  Q_OBJECT

 public:
  TDataSetImportWizard(TDBModule& module, int pageCount, QWidget* owner);
  ~TDataSetImportWizard() override;

  // The DataSetID of the wizard's row once it is stored; 0 before.
  int StoredDataSetID() const { return stored_id_; }

  bool GuestChosen = false, SampleChosen = false;
  bool DataSetsWasFiltered = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A showing starts: the data sets unfiltered, nothing chosen or stored yet.
  void StartShowing();
  // The new row at the table's defaults, the perpendicular BM factor at 1.
  void StartRow();
  // The name page clears a guest and sample taken before; the page after the
  // guest and sample page takes what was chosen there.
  void ClearGuestAndSample();
  void TakeGuestAndSample();
  // The time step of a file of time and value rows read with the file-type options.
  void ReadTimeStepOf(const QString& path);
  // Removes the stored row of this showing with what only it uses.
  void RemoveStoredDataSet();
  void Closing() override;

  bool row_started_ = false;
  int stored_id_ = 0;
};

}  // namespace nv::halyard
