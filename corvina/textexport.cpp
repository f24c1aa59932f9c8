#include "corvina/textexport.h"

#include <charconv>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "syslib/files.h"
#include "syslib/hostservices.h"
#include "syslib/liberror.h"

namespace nv {

namespace {

// The system's reason for a failed file operation as a line of its own; none
// when the system gave no reason.
std::string ReasonLine(int error) {
  return error != 0 ? "\n" + std::string(std::strerror(error)) + "." : std::string();
}

}  // namespace

QString DefaultExportFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString TypedFilePath(const QString& typed) {
  const QString name = typed.trimmed();
  if (name == QLatin1String("~")) return QDir::homePath();
  if (name.startsWith(QLatin1String("~/"))) return QDir::homePath() + name.mid(1);
  return typed;
}

QString AskExportTextFile(QWidget* parent, const QString& caption, const QString& suggestedName) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("txt");
  dialog.setNameFilters({"Text files (*.txt)", "All files (*.*)"});
  dialog.setDirectory(DefaultExportFolder());
  if (!suggestedName.isEmpty()) dialog.selectFile(suggestedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool WriteExportTextFile(const QString& path, const std::string& openError, bool beepOnOpenError,
                         const std::function<void(WFile&)>& write, const std::function<void()>& openFailed) {
  // The file class's own boxes say "Undefined error." for these codes: the
  // export shows its own messages instead.
  struct HeldBack {
    bool showErrors = FilesError.ShowErrors;
    HeldBack() {
      FilesError.ShowErrors = false;
      FilesError.Clear();
    }
    ~HeldBack() { FilesError.ShowErrors = showErrors; }
  } heldBack;
  WFile file;
  file.SetFileName(path.toStdString());
  file.Overwrite = true;
  errno = 0;
  file.Open();
  if (!file.IsOpen()) {
    const int error = errno;
    FilesError.Clear();
    Host().MessageBox(openError + ReasonLine(error), "", mkError, beepOnOpenError);
    if (openFailed) openFailed();
    return false;
  }
  try {
    write(file);
  } catch (...) {
    file.Close();
    throw;
  }
  // errno holds the reason of the write or the close that failed.
  const bool written = file.Close() && FilesError.Code == 0;
  const int error = errno;
  FilesError.Clear();
  if (!written)
    Host().MessageBox("Cannot write the file \"" + path.toStdString() + "\"." + ReasonLine(error), "",
                      mkError, true);
  return written;
}

std::string ExportNumber(double x) {
  // Not printf: Qt programs run with the user's numeric locale, and the files
  // always take "." as the decimal point.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace nv
