/*
 * Adapts the data-set import wizard to PHD files: the constructor hides or disables what the files
 * supply themselves, and BuildPlan turns the state of the pages into an import plan. The plan
 * takes its files from the base form's six numbered list boxes, where 0, 2 and 4 are the main
 * lists and the number after each is its perpendicular list. The base form then runs the import
 * with this plan.
 */
#include "halyard/cfdwizard.h"

#include <QCheckBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "halyard/dbmodule.h"
#include "measurementdb/importservice.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

namespace {

// Falls back to 0, the first button, when none is checked.
int CheckedIndex(QRadioButton* const (&buttons)[3]) {
  for (int i = 0; i < 3; ++i)
    if (buttons[i]->isChecked()) return i;
  return 0;
}

}  // namespace

// The base constructor has already built the pages, so the controls touched here exist. Showing
// DSCreationTypeRadioGroup matters later too: the base form offers the scatter and background
// actions only while that group is not hidden and one data set per sample is chosen.
TCFDWizard::TCFDWizard(TDBModule& module, QWidget* owner, TPassingSink* sink)
    : TDBDSWizardForm(module, owner), sink_(sink) {
  setObjectName(QStringLiteral("CFDWizard"));
  setWindowTitle(QStringLiteral("Import PHD (PicoQuant) Data Wizard"));
  HelpTopic = 6100;
  // The group name, the date and the time step come from the files.
  for (QWidget* w :
       std::initializer_list<QWidget*>{EditGroupName, GroupNameLabel, GroupAddLabel, EditObservDate,
                                       DateLabel, CurrentDateBtn, FilesTypeGroupBox})
    w->hide();
  DSCreationTypeRadioGroup->show();
  SingleFileCheckBox->show();
  EditTimeStep->setEnabled(false);
  TimeStepLabel->setEnabled(false);
  ScaterActionButtons[0]->setChecked(true);
  BGActionButtons[0]->setChecked(true);
}

TCFDWizard::~TCFDWizard() = default;

TImportPlan TCFDWizard::BuildPlan() const {
  TImportPlan plan;
  plan.Format = TImportFormat::PHDFiles;
  plan.FilesGroup = GroupNameEdit->text();
  // The time step comes from the files; a data set without one gets 1.
  plan.Target.DefaultTimeStep = true;
  TPHDImport& phd = plan.PHD;
  phd.SingleFile = SingleFileCheckBox->isChecked();
  phd.BackgroundAction = CheckedIndex(BGActionButtons);
  phd.ScatterAction = CheckedIndex(ScaterActionButtons);
  phd.DataSetPerSample = !DSCreateSingleRadio->isChecked();
  phd.Polarized = IsPolarization->isChecked();
  phd.Convolved = IsConvolution->isChecked();
  phd.Background = IsBackground->isChecked();

  const auto list = [&](int box, const QString& type, const QString& polarization) {
    plan.Lists.push_back(FileList(box, type, polarization));
  };
  if (phd.SingleFile) {
    // Every curve is in the files of the one list; its type and polarization are the user's.
    list(0, QString(), QString());
    return plan;
  }
  // Polarized, convolved and with background, the plan holds boxes 0 to 5 in that order; with
  // background alone it holds 0 and 4.
  const auto lists = [&](int main, const QString& type) {
    if (phd.Polarized) {
      list(main, type, QStringLiteral("Parallel"));
      list(main + 1, type, QStringLiteral("Perpendicular"));
    } else {
      list(main, type, QStringLiteral("Not Polarized"));
    }
  };
  lists(0, QStringLiteral("Sample"));
  if (phd.Convolved)
    lists(2, ScatterRadioButton->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference"));
  if (phd.Background) lists(4, QStringLiteral("Background"));
  return plan;
}

QStringList TCFDWizard::FileTypes() const {
  return {QStringLiteral("PHD files (*.phd)"), QStringLiteral("All files (*)")};
}

}  // namespace nv::halyard
