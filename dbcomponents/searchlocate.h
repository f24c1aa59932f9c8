#pragma once
#include <QPoint>
#include <QString>

#include "platform/dataset.h"

class QWidget;

namespace nv {

// What the two search popups share.

// Pixels between a popup's panel border and its edit field.
inline constexpr int kSearchEditOffset = 4;

// Whether a typed text reads as a date (or a time, for a Time field) by the
// user's locale or in the stored form.
bool ConvertsAsDateOrTime(const QString& text, TFieldType type);
// Locates a value, taking a value the field refuses as not found.
bool LocateQuietly(TDataSet* dataSet, const TField* field, const QVariant& value, TLocateOptions options);
// Where a popup of the given height goes: below the control when it fits on
// the screen, else above it, else at the bottom of the screen; never left of 0.
QPoint PopupPosition(const QWidget* control, int popupHeight);

}  // namespace nv
