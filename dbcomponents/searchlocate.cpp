/*
 * Shared helpers for search popups: a test for date or time text, a locate that turns database
 * errors into "not found", and the placement of a popup against its control.
 */
#include "dbcomponents/searchlocate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace nv {

bool ConvertsAsDateOrTime(const QString& text, TFieldType type) {
  // A DateTime field is tested as a date, so a day without a time is enough.
  return ConvertForField(text, type == TFieldType::Time ? TFieldType::Time : TFieldType::Date).isValid();
}

bool LocateQuietly(TDataSet* dataSet, const TField* field, const QVariant& value, TLocateOptions options) {
  try {
    return dataSet->Locate(field->FieldName(), value, options);
  } catch (const EDatabaseError&) {
    return false;
  }
}

QPoint PopupPosition(const QWidget* control, int popupHeight) {
  const QPoint bottom = control->mapToGlobal(QPoint(0, control->height()));
  const QPoint top = control->mapToGlobal(QPoint(0, 0));
  const QScreen* screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
  const int screenHeight = screen ? screen->geometry().height() : 768;
  const int left = bottom.x() < 1 ? 0 : bottom.x();
  // With a screen height of 768 and a popup of 30, a control ending at 700 gets the popup at 700.
  // One spanning 730 to 750 gets it at 700, ending at the control's top edge.
  int y = 0;
  if (bottom.y() < screenHeight - popupHeight)
    y = bottom.y();
  else if (popupHeight >= top.y())
    y = screenHeight - popupHeight;
  else
    y = top.y() - popupHeight;
  return {left, y};
}

}  // namespace nv
