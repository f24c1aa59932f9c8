#pragma once
#include <QString>

#include "framework/typedlists.h"

namespace nv {

class TDataSet;

// The named data sets whose filters a program keeps from one run to the next.
using TNamedDataSets = TPairList<QString, TDataSet*>;

// Writes, for each pair with a filter text, "<name> Filter" (the text without
// trailing blanks) and "<name> Filtered" ("1" or "0") under the current user's
// key, creating it; a pair without text clears a value saved before ("" and
// "0") and writes nothing when there was none.
void SaveDataSetFilters(const TNamedDataSets& dataSets, const QString& key);

// Gives each data set the filter saved for its name, when the key and its
// "<name> Filter" value exist; a missing "<name> Filtered" reads as off. A saved
// text that no longer parses, or a switch other than "0" or "1", is dropped
// with a warning naming the data set, and the next pair is read: a bad value
// never stops a program's start.
void RestoreDataSetFilters(const TNamedDataSets& dataSets, const QString& key);

}  // namespace nv
