#pragma once
#include <QString>

namespace nv {

// Pieces of filter texts written by the components, in the filter grammar's
// forms, so that a value is always read back as the one literal it was.

// A field name as the grammar reads it: bare when it is a plain name, else in
// brackets.
QString FilterFieldName(const QString& name);
// A text literal: in single quotes, quotes inside doubled.
QString FilterTextLiteral(const QString& value);

}  // namespace nv
