#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace nv {

class TBDESettingsForm;

// The database session folders (network and private directory) that a
// database program keeps under its settings key as "NetFileDir" and "PrivateDir".
struct TSessionFolders {
  QString network;
  QString priv;
};

// The Options command of the database programs: shows the session-folders
// dialog (its help in the measurements program's book, which describes it for
// both programs) on the folders stored under key, through
// execute (the dialog's exec in the programs; tests answer it). The folders as
// changed; nothing when the dialog was cancelled or nothing changed. Writes
// nothing: the caller closes its tables first.
std::optional<TSessionFolders> AskSessionFolders(QWidget* parent, const QString& key,
                                                 const std::function<bool(TBDESettingsForm&)>& execute);

// Stores the folders under key.
void WriteSessionFolders(const QString& key, const TSessionFolders& folders);

}  // namespace nv
