/*
 * Runs the program from start to end. WinMain first settles the two registry aliases, then opens
 * the message endpoint, and only then builds and shows the main window; a failure in either of the
 * first two steps returns before any window exists.
 */
#include "quillon/quillonprogram.h"

#include "platform/programapplication.h"
#include "platform/programendpoint.h"
#include "platform/registry.h"
#include "quillon/templateviewform.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv::quillon {

QStringList QuillonMessages() {
  return {kCorvinaIsReady,        kCorvinaOpenTemplate,       kQuillonIsReady, kQuillonSendTemplateEnable,
          kQuillonLocateTemplate, kQuillonTemplatesDataChange};
}

namespace {

void RegistryError(const QString& text) {
  Host().MessageBox(text.toStdString(), "Registry Error", mkError, true);
}

// Copies a value the user lacks from the machine; false when it is empty there.
bool CheckValue(const QString& name) {
  // A value the user already has wins, and the machine's is not read.
  if (RegValueExists(TRegRoot::CurrentUser, kQuillonProgramKey, name)) return true;
  const QString value = ReadRegString(TRegRoot::LocalMachine, kQuillonProgramKey, name, QString());
  WriteRegString(TRegRoot::CurrentUser, kQuillonProgramKey, name, value);
  if (!value.isEmpty()) return true;
  RegistryError("Registry Error. Check the key 'HKEY_LOCAL_MACHINE\\" + kQuillonProgramKey +
                "'.\nThe Value '" + name + "' is not accessible");
  return false;
}

}  // namespace

bool CheckRegistryAliases() {
  CreateRegKey(TRegRoot::CurrentUser, kQuillonProgramKey);
  if (LibErrorCode != 0 || !RegKeyExists(TRegRoot::CurrentUser, kQuillonProgramKey)) {
    RegistryError(
        QStringLiteral("Registry Error. Please check the Registry.\nApplication will not work correctly."));
    return false;
  }
  bool result = CheckValue(kCurrentAliasValue);
  // The call stands left of && so that it runs even after the first value failed; both are then
  // copied or reported in one start.
  result = CheckValue(kCurrentAnalysisAliasValue) && result;
  return result;
}

void WinMain(TProgramApplication& app) {
  if (!CheckRegistryAliases()) return;
  TProgramEndpoint endpoint(QuillonMessages());
  if (!endpoint.Open(kQuillonTitle)) return;
  // The form holds the endpoint's address, so it is declared after it and destroyed before it.
  TTemplateViewForm form(&endpoint);
  QObject::connect(&endpoint.Bus(), &TBusEndpoint::ActivateRequested, &form, [&form] {
    // A minimised window has to be restored first, or raising it would show nothing.
    form.showNormal();
    form.raise();
    form.activateWindow();
  });
  form.show();
  app.exec();
}

}  // namespace nv::quillon
