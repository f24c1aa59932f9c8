#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;
class QWidget;

namespace nv {

// Picture files of the charts ("Save graph..."): the file's format is the one
// its name gives, so a name never holds a picture of another format.

// "BMP", "PNG" or "JPG" for a name ending in .bmp, .png, .jpg or .jpeg (any
// case); empty for any other name, one without a suffix included.
QByteArray PictureFormatOf(const QString& fileName);
// The save dialog's filters, bitmap first.
QStringList PictureNameFilters();

// Asks for a picture file in a save dialog that starts in the user's documents
// folder (the home folder when there is none). A name without a suffix takes
// the chosen filter's; a name with a suffix of another format is refused with
// a warning that names it, and the dialog opens again on it. Empty when the
// dialog is cancelled.
QString AskPictureFileName(QWidget* parent);

// Writes the picture in the format of the file's name. False for a name of
// no known format or a failed write, with the reason in error when given.
bool SavePicture(const QImage& picture, const QString& fileName, QString* error = nullptr);

// "Save graph...": asks for the file (AskPictureFileName) and writes the
// picture into it; a failed write is shown in a warning that names the file.
void SavePictureAs(const QImage& picture, QWidget* parent);

}  // namespace nv
