/*
 * Brings the program up: it makes sure the user's alias settings exist, opens the endpoint under
 * the program's title, then builds the data module and the windows behind a progress box and runs
 * the event loop. A failure in either of the first two steps ends the start before any table or
 * window is created.
 */
#include "bramwell/startup.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "bramwell/dbmodule.h"
#include "bramwell/mainform.h"
#include "bramwell/previewdbform.h"
#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace nv::bramwell {

bool CheckRegistryAliases() {
  const QString key = QString::fromLatin1(kSuiteKey);
  CreateRegKey(TRegRoot::CurrentUser, key);
  // The creation's outcome is judged by looking for the key afterwards.
  if (!RegKeyExists(TRegRoot::CurrentUser, key)) {
    Host().MessageBox("Registry Error. Please check the Registry.\nApplication will not work correctly.",
                      "Registry Error", mkError, false);
    return false;
  }
  bool result = true;
  for (const QString& name : {QStringLiteral("CurrentAnalysisAlias"), QStringLiteral("CurrentAlias")}) {
    // Presence is tested, not content, so an existing user value is kept even when it is empty.
    if (RegValueExists(TRegRoot::CurrentUser, key, name)) continue;
    const QString value = ReadRegString(TRegRoot::LocalMachine, key, name, QString());
    WriteRegString(TRegRoot::CurrentUser, key, name, value);
    if (value.isEmpty()) {
      Host().MessageBox(("Registry Error. Check the key 'HKEY_LOCAL_MACHINE\\" + key + "'.\nThe Value '" +
                         name + "' is not accessible")
                            .toStdString(),
                        "Registry Error", mkError, false);
      // The loop goes on after a failure, so both values are written and reported in one run.
      result = false;
    }
  }
  return result;
}

QStringList BramwellMessages() {
  return {QStringLiteral("Corvina_IsReadyEvent"),
          QStringLiteral("Bramwell_IsReadyEvent"),
          QStringLiteral("Halyard_IsReadyEvent"),
          QStringLiteral("Halyard_LocateDataEvent"),
          QStringLiteral("Bramwell_LocateExperimentEvent"),
          QStringLiteral("Corvina_OpenExperimentEvent"),
          QStringLiteral("Bramwell_ExperimentsDataChangeEvent"),
          QStringLiteral("Bramwell_ChangeAliasEvent")};
}

TProgressForm::TProgressForm(QWidget* parent) : TLoadingBox(parent, QStringLiteral("Loading Database"), 10) {}

void StartBramwell(TProgramApplication& app) {
  if (!CheckRegistryAliases()) return;
  TProgramEndpoint endpoint(BramwellMessages());
  if (!endpoint.Open(QString::fromLatin1(kBramwellTitle))) return;

  auto progress = std::make_unique<TProgressForm>();
  progress->Label1->setText(QStringLiteral("Opening Tables"));
  progress->show();
  progress->UpdateNow();
  TDBModule module;
  progress->StepBy(40);
  progress->Label1->setText(QStringLiteral("Creating Forms"));
  progress->UpdateNow();
  TMainDBForm form(module);
  // The preview is a child of the form but also a local object. Declared after the form, it is
  // destroyed first and leaves the parent's child list, so the form does not delete it a second
  // time. The module and endpoint, declared earlier, outlive both windows.
  TPreviewDBForm preview(module, &form);
  form.PreviewDBForm = &preview;
  form.AttachEndpoint(endpoint);
  progress->StepBy(25);
  progress->ProgressBar1->setValue(progress->ProgressBar1->maximum());
  progress->UpdateNow();
  // Closes the progress box before the main window appears, so it does not stay open during the
  // event loop.
  progress.reset();

  form.show();
  app.exec();
}

}  // namespace nv::bramwell
