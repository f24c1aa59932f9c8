/*
 * Starts the measurements program and stays in it until the event loop ends. The settings check
 * comes first, then the single-instance endpoint, and a refusal by either returns before the data
 * module is built. The module precedes the forms because they all take it by reference, and a
 * splash shows the progress meanwhile.
 */
#include "halyard/halyardprogram.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "halyard/dbmodule.h"
#include "halyard/mainform.h"
#include "halyard/recordforms.h"
#include "halyard/smalldialogs.h"
#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace nv::halyard {

bool CheckCurrentAlias() {
  const QString key = QLatin1String(HalyardRegistryKey);
  CreateRegKey(TRegRoot::CurrentUser, key);
  if (!RegKeyExists(TRegRoot::CurrentUser, key)) {
    Host().MessageBox("Registry Error. Please check the Registry.\nApplication will not work correctly.",
                      "Registry Error", mkError, false);
    return false;
  }
  if (RegValueExists(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"))) return true;
  const QString alias = ReadRegString(TRegRoot::LocalMachine, key, QStringLiteral("CurrentAlias"), QString());
  // Written before the test for empty text, so the user's value exists afterwards either way, and
  // the check above on a later start looks at existence alone.
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("CurrentAlias"), alias);
  if (!alias.isEmpty()) return true;
  Host().MessageBox(std::string("Registry Error. Check the key 'HKEY_LOCAL_MACHINE\\") + HalyardRegistryKey +
                        "'.\nThe Value 'CurrentAlias' is not accessible",
                    "Registry Error", mkError, false);
  return false;
}

void RunHalyard(TProgramApplication& app) {
  if (!CheckCurrentAlias()) return;
  TProgramEndpoint endpoint(HalyardMessages());
  // A running copy is brought to the front and this one ends.
  if (!endpoint.Open(QLatin1String(HalyardTitle))) return;
  auto splash = std::make_unique<TProgressForm>();
  splash->Label1->setText(QStringLiteral("Loading Tables"));
  splash->show();
  // The event loop does not run until app.exec, so events are pumped by hand to get the splash
  // painted.
  QCoreApplication::processEvents();
  TDBModule module;
  splash->Label1->setText(QStringLiteral("Creating Forms"));
  splash->ProgressBar1->setValue(splash->ProgressBar1->value() + 35);
  QCoreApplication::processEvents();
  TMainDBForm mainForm(module);
  mainForm.InstallMessageHandlers(endpoint);
  splash->ProgressBar1->setValue(splash->ProgressBar1->value() + 20);
  TGuestDBForm guests(module, &mainForm);
  splash->ProgressBar1->setValue(splash->ProgressBar1->value() + 10);
  TSampleDBForm samples(module, &mainForm);
  splash->ProgressBar1->setValue(splash->ProgressBar1->value() + 10);
  TObservGridDBForm files(module, &mainForm);
  mainForm.SetRecordForms({&guests, &samples, &files});
  splash->ProgressBar1->setValue(splash->ProgressBar1->maximum());
  splash.reset();
  mainForm.show();
  app.exec();
  // The main form was given pointers to the three record forms. As locals they are destroyed
  // before it, in reverse order, so the list is emptied while they still exist.
  mainForm.SetRecordForms({});
}

}  // namespace nv::halyard
