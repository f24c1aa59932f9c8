#include "platform/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "syslib/hostservices.h"

namespace nv {

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

THelpOpener& Opener() {
  static THelpOpener opener;
  return opener;
}

}  // namespace

QString HelpFolder() {
  if (!FolderOverride().isEmpty()) return FolderOverride();
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/norv/help");
}

void SetHelpFolder(const QString& folder) { FolderOverride() = folder; }

void SetHelpOpener(THelpOpener opener) { Opener() = std::move(opener); }

bool ShowHelpTopic(const QString& helpFile, int topic) {
  // Only the file's base name is used, so a help file name cannot lead out of
  // the help folder.
  const QString book = QFileInfo(QString(helpFile).replace('\\', '/')).completeBaseName().toLower();
  QString page;
  if (!book.isEmpty() && book != "." && book != "..") {
    const QDir dir(QDir(HelpFolder()).filePath(book));
    for (const QString& name : {QString::number(topic) + ".html", QString("index.html")}) {
      if (QFileInfo(dir.filePath(name)).isFile()) {
        page = dir.filePath(name);
        break;
      }
    }
  }
  if (!page.isEmpty()) {
    const QUrl url = QUrl::fromLocalFile(page);
    if (Opener() ? Opener()(url) : QDesktopServices::openUrl(url)) return true;
  }
  Host().MessageBox(kNoHelpText, Host().ApplicationTitle(), mkInformation, false);
  return false;
}

}  // namespace nv
