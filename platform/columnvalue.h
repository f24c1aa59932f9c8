#pragma once
#include <QVariant>

namespace nv {

// A column value the database engine gave as a number (not as text, a truth
// value or a date).
inline bool IsNumberValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace nv
