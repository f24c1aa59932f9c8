/*
 * Widens grid columns to fit their titles and visible values. Signals of the model, the header and
 * the scroll bar start one timer owned by the grid, and its timeout does the measuring. The grid
 * needs its model before the call, since the signals are taken from that model.
 */
#include "dbcomponents/gridfit.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace nv {

namespace {

// Widens the columns that are narrower than their title or their values in view.
void Fit(QTableView* grid) {
  const QHeaderView* header = grid->horizontalHeader();
  for (int c = 0; c < header->count(); ++c) {
    if (grid->isColumnHidden(c)) continue;
    // QTableView makes sizeHintForColumn protected, while its base class has it public.
    const auto* view = static_cast<const QAbstractItemView*>(grid);
    const int need = std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
    // Columns are not narrowed: at width 80 a need of 60 changes nothing.
    if (grid->columnWidth(c) < need) grid->setColumnWidth(c, need);
  }
}

}  // namespace

void FitColumnsToContents(QTableView* grid) {
  grid->setWordWrap(false);
  grid->horizontalHeader()->setResizeContentsPrecision(0);  // the rows in view
  auto* timer = new QTimer(grid);
  timer->setSingleShot(true);
  // A zero interval waits for the event loop, and restarting a running timer lets a burst of
  // signals end in one fit.
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, grid, [grid] { Fit(grid); });
  const auto later = [timer] { timer->start(); };
  QAbstractItemModel* model = grid->model();
  QObject::connect(model, &QAbstractItemModel::modelReset, grid, later);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, grid, later);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, later);
  QObject::connect(model, &QAbstractItemModel::dataChanged, grid, later);
  QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionCountChanged, grid, later);
  QObject::connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, grid, later);
  later();
}

}  // namespace nv
