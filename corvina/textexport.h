#pragma once
// Text exports of the experiment window and its views: the file name asked for,
// and a write whose failures are told once, never passed off as success.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace nv {

class WFile;

// The folder exports start in: the user's documents folder, or the home
// folder when there is none (a fresh account need not have one).
QString DefaultExportFolder();

// A file name typed into a file box, read as the file dialogs read it: "~"
// alone or before a "/" is the home folder. Other names stay as they are.
QString TypedFilePath(const QString& typed);

// A text file to export to, chosen starting in DefaultExportFolder; empty when
// the user cancels. `suggestedName` may be empty.
QString AskExportTextFile(QWidget* parent, const QString& caption, const QString& suggestedName);

// Opens `path` for writing (replacing it), lets `write` fill it and closes it,
// with the file class's own boxes held back: `openError` is shown when the file
// cannot be opened, "Cannot write the file ..." when a write or the close fails,
// each followed by the system's reason on a line of its own.
// Gives whether the whole file was written; `openFailed`, when given, runs
// after the open error's box. An exception of `write` passes on after the file
// is closed.
bool WriteExportTextFile(const QString& path, const std::string& openError, bool beepOnOpenError,
                         const std::function<void(WFile&)>& write,
                         const std::function<void()>& openFailed = {});

// A curve value in export files: six significant digits.
std::string ExportNumber(double x);

}  // namespace nv
