/*
 * Fills the shared About box with this program's title, description and button; the version line
 * is the text FileVersionText gives for programFile, and TDBAboutBox does the rest.
 */
#include "bramwell/aboutform.h"

namespace nv::bramwell {

TAboutDBForm::TAboutDBForm(QWidget* parent, const QString& programFile)
    : TDBAboutBox(parent, {QStringLiteral("About Norv Analysis Database Advanced"),
                           QStringLiteral("Norv Analysis Database Advanced"), FileVersionText(programFile),
                           QStringLiteral("Browses, edits, charts and prints the stored analyses."),
                           QStringLiteral("OkBtn"), QStringLiteral("&OK")}) {
  setObjectName(QStringLiteral("AboutDBForm"));
}

}  // namespace nv::bramwell
