/*
 * Reads two folder settings from the registry, runs a dialog preset with them through the caller's
 * function, and hands the edited pair back only when something differs. Storing the pair is a
 * separate call, so the registry stays as it is until WriteSessionFolders runs.
 */
#include "ui/sessionfolders.h"

#include <QApplication>

#include "platform/registry.h"
#include "ui/bdesettingsform.h"

namespace nv {

std::optional<TSessionFolders> AskSessionFolders(QWidget* parent, const QString& key,
                                                 const std::function<bool(TBDESettingsForm&)>& execute) {
  const QString network = ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), QString());
  const QString priv = ReadRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), QString());
  TBDESettingsForm dialog(parent, QStringLiteral("Options"));
  dialog.SetNetworkDir(network);
  dialog.SetPrivateDir(priv);
  dialog.SetDialogHelpContext(3400, QStringLiteral("Halyard.hlp"));
  // An empty execute counts as a cancelled dialog.
  if (!execute || !execute(dialog)) return std::nullopt;
  // The dialog is gone from the screen before the tables close and reopen.
  QApplication::processEvents();
  // QString comparison is case-sensitive, so a folder that differs only in letter case counts as
  // changed.
  if (dialog.GetNetworkDir() == network && dialog.GetPrivateDir() == priv) return std::nullopt;
  return TSessionFolders{dialog.GetNetworkDir(), dialog.GetPrivateDir()};
}

void WriteSessionFolders(const QString& key, const TSessionFolders& folders) {
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("NetFileDir"), folders.network);
  WriteRegString(TRegRoot::CurrentUser, key, QStringLiteral("PrivateDir"), folders.priv);
}

}  // namespace nv
