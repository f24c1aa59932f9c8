#pragma once
#include <QSize>
#include <QString>

class QWidget;

namespace nv {

// A window's placement kept in the user's settings: the subkey section of key
// holds "WindowState" (0 normal, 1 minimised, 2 maximised) and, written only
// in the normal state, "Left", "Top", "Width" and "Height"; all as decimal texts.
void SaveFormPlacement(QWidget* form, const QString& key, const QString& section);
// The same as in the normal state, with the form's normal bounds: for a form
// that is being maximised.
void SaveNormalFormPlacement(QWidget* form, const QString& key, const QString& section);

// Applies a stored placement: the stored size (else the current one), the
// stored position (else centred on the screen), then the stored state. Without
// the section the form is only centred. screenSize stands in for the primary
// screen's size when valid (tests).
void RestoreFormPlacement(QWidget* form, const QString& key, const QString& section,
                          QSize screenSize = QSize());

}  // namespace nv
