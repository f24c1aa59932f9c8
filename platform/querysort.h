#pragma once
#include <QString>

namespace nv {

class TQuery;

// Re-sorts an open query by one field, ascending or descending, by rewriting the
// ORDER BY clause of its statement (everything after the first "ORDER BY" is
// replaced; without one, " ORDER BY " is appended), reopens it and returns to the
// record that was current (found by the value of the first field). The field
// "Value" is qualified by the table (given, or the first word after FROM). The
// field must be a column of the query and the table a table of the database; both
// go into the statement quoted.
// State routine "SortQueries" of the library error state: code 0 on success;
// code 140 with the reason when the field or table is refused (the query is left
// alone) or the new statement fails (the previous statement is reopened). A
// statement without "SELECT " is not touched and leaves the code at 1.
void SortQueries(TQuery* query, const QString& fieldName, const QString& tableName, bool descending);

// For a non-zero engine result, shows the warning box "BDE Error" with the
// engine's text of the error ("  ERROR " and the message, then each context line
// on a new line indented by four blanks); returns the result unchanged.
int CheckBDEResult(int result);

}  // namespace nv
