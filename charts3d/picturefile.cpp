/*
 * Chooses a picture file through a save dialog and writes an image into it, with one constant
 * table tying together the dialog filters, the accepted suffixes and the writer's formats.
 * SavePictureAs runs the whole path: AskPictureFileName loops until the name carries a suffix from
 * the table or the user cancels, then SavePicture derives the format again from that name and
 * writes.
 */
#include "charts3d/picturefile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>

#include "syslib/hostservices.h"

namespace nv {

namespace {

// The second suffix may be null, so a loop over suffixes has to test for it. The first is the one
// added to a bare name.
struct TPictureKind {
  const char* filter;
  const char* suffixes[2];
  const char* format;
};
constexpr TPictureKind kKinds[] = {
    {"BMP files (*.bmp)", {"bmp", nullptr}, "BMP"},
    {"PNG files (*.png)", {"png", nullptr}, "PNG"},
    {"JPEG files (*.jpg *.jpeg)", {"jpg", "jpeg"}, "JPG"},
};

void Warn(const QString& text) { Host().MessageBox(text.toStdString(), "Save graph", mkWarning, true); }

QString StartFolder() {
  // A fresh account need not have a documents folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

QByteArray PictureFormatOf(const QString& fileName) {
  // Only the part after the last dot counts: "plot.v2.PNG" gives "png" and matches, while
  // "plot.png.txt" gives "txt" and does not.
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  for (const TPictureKind& kind : kKinds)
    for (const char* s : kind.suffixes)
      if (s != nullptr && suffix == QLatin1String(s)) return kind.format;
  return {};
}

QStringList PictureNameFilters() {
  QStringList filters;
  for (const TPictureKind& kind : kKinds) filters << QLatin1String(kind.filter);
  return filters;
}

QString AskPictureFileName(QWidget* parent) {
  QString name;
  QString folder = StartFolder();
  for (;;) {
    QFileDialog dialog(parent, QStringLiteral("Save graph"));
    dialog.setObjectName(QStringLiteral("SaveGraphDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(PictureNameFilters());
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    // The suffix a bare name takes follows the filter shown.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
      for (const TPictureKind& kind : kKinds)
        if (filter == QLatin1String(kind.filter)) dialog.setDefaultSuffix(QLatin1String(kind.suffixes[0]));
    });
    // Each round builds a new dialog, so after a refusal the folder and the file name have to be
    // carried over from the previous one.
    dialog.setDirectory(folder);
    if (!name.isEmpty()) dialog.selectFile(QFileInfo(name).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    name = dialog.selectedFiles().first();
    if (!PictureFormatOf(name).isEmpty()) return name;
    folder = QFileInfo(name).absolutePath();
    Warn(QStringLiteral("The graph cannot be saved as \"%1\": a graph is saved as a .bmp, .png or .jpg file.")
             .arg(QFileInfo(name).fileName()));
  }
}

bool SavePicture(const QImage& picture, const QString& fileName, QString* error) {
  // The name is checked here as well because callers can come without the dialog. Both refusals
  // below happen before the writer exists, so they leave a file already on disk untouched.
  const QByteArray format = PictureFormatOf(fileName);
  auto fail = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (format.isEmpty()) return fail(QStringLiteral("a graph is saved as a .bmp, .png or .jpg file"));
  if (picture.isNull()) return fail(QStringLiteral("the graph has no picture"));
  QImageWriter writer(fileName, format);
  // JPEG keeps no alpha channel; the others keep the picture as the screen shows it.
  const QImage shown =
      picture.convertToFormat(format == "JPG" ? QImage::Format_RGB888 : QImage::Format_RGB32);
  return writer.write(shown) ? true : fail(writer.errorString());
}

void SavePictureAs(const QImage& picture, QWidget* parent) {
  const QString name = AskPictureFileName(parent);
  // Cancelling is no failure and ends without a warning.
  if (name.isEmpty()) return;
  QString error;
  if (!SavePicture(picture, name, &error))
    Warn(QStringLiteral("The graph could not be saved in \"%1\": %2.").arg(name, error));
}

}  // namespace nv
