#pragma once

class QTableView;

namespace nv {

// Keeps a grid's columns as wide as their titles and the values of the rows in
// view need at the grid's font, whenever the rows are read again; values are
// shown on one line. A column the user widens keeps its width until the rows
// are read again.
void FitColumnsToContents(QTableView* grid);

}  // namespace nv
