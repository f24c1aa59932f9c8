/*
 * Shows one parsed template as two trees and two grids and keeps them in step. ShowTemplate
 * replaces the parse result and refills the views with signals blocked, then brings the model
 * information up to date by a direct call. After that the user drives it: a structure node or
 * information tab picks the list shown beside the tree, and the groups tree and the parameter grid
 * follow each other's current entry. Tree items carry raw pointers into the parse result, so the
 * structure tree must be emptied before that result is replaced or cleared.
 */
#include "quillon/templateviews.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "dbcomponents/brillstringgrid.h"
#include "platform/programapplication.h"
#include "syslib/numtext.h"

namespace nv::quillon {

namespace {

// Each tree item carries two values under these roles: the node's number, which for a group is
// matched against the group index column, and the address of its model.
constexpr int kDataRole = Qt::UserRole;
constexpr int kModelRole = Qt::UserRole + 1;

QIcon MakeImage(QColor color, bool round) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color.darker(150));
  painter.setBrush(color);
  if (round)
    painter.drawEllipse(3, 3, 10, 10);
  else
    painter.drawRect(2, 3, 11, 10);
  return QIcon(pixmap);
}

// Makes a read-only grid that selects whole rows, with row 0 fixed for the titles and one empty
// row below it. The number of titles sets the number of columns.
TBrillStringGrid* MakeGrid(QWidget* parent, const QString& name, const QStringList& titles) {
  auto* grid = new TBrillStringGrid(parent);
  grid->setObjectName(name);
  grid->SetFixedCols(0);
  grid->SetColCount(static_cast<int>(titles.size()));
  grid->SetRowCount(2);
  grid->SetFixedRows(1);
  grid->ColumnHeaders = titles;
  grid->ShowColumnHeaders();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  return grid;
}

// Setting a null item deletes the old one, so the icon goes together with the text. The title row
// is left alone.
void ClearNormalCells(TBrillStringGrid* grid) {
  for (int r = grid->FixedRows(); r < grid->RowCount(); ++r)
    for (int c = 0; c < grid->ColCount(); ++c) grid->setItem(r, c, nullptr);
}

// A sort key: a number when the text reads as one (the user's separator or ".").
std::optional<double> NumberOf(const QString& text) {
  // The text is tried as it stands first, then with "." turned into the user's separator. With a
  // comma as separator, "1.5" fails the first reading and is read as "1,5" in the second.
  const std::string t = text.trimmed().toStdString();
  double value = 0;
  if (TryStrToFloat(t, value)) return value;
  if (TryStrToFloat(PointToDecimalSeparator(t), value)) return value;
  return std::nullopt;
}

}  // namespace

// Takes every item out of the grid, sorts the rows as lists of items and puts them back. Moving
// the items themselves, not their texts, keeps the icons with their rows.
void SortGridRows(TBrillStringGrid* grid, int column, TGridSortStyle style, bool descending) {
  const int first = grid->FixedRows();
  const int rows = grid->RowCount() - first;
  if (rows < 2) return;
  struct TLine {
    std::vector<QTableWidgetItem*> items;
    QString key;
    std::optional<double> number;
  };
  std::vector<TLine> lines(static_cast<size_t>(rows));
  bool allNumbers = true;
  for (int r = 0; r < rows; ++r) {
    TLine& line = lines[static_cast<size_t>(r)];
    // The key has to be read before the loop below takes the row's items, because the cells are
    // empty afterwards.
    line.key = grid->Cells(column, first + r);
    line.number = NumberOf(line.key);
    allNumbers = allNumbers && line.number.has_value();
    // takeItem hands the item over to the line, or null for an empty cell. The nulls are kept too,
    // so that the position in the list stays the column number.
    for (int c = 0; c < grid->ColCount(); ++c) line.items.push_back(grid->takeItem(first + r, c));
  }
  // One key that is no number turns Automatic to alphabetic for the whole column: "2", "10" and
  // "x" sort as "10", "2", "x", while "2" and "10" alone sort as numbers.
  const bool numeric = style == TGridSortStyle::Numeric || (style == TGridSortStyle::Automatic && allNumbers);
  auto less = [&](const TLine& a, const TLine& b) {
    if (numeric) {
      if (a.number && b.number) return *a.number < *b.number;
      // Reached when at least one number is missing, so the two differ exactly when one side has a
      // number. Two texts fall through to false, count as equal and keep their order.
      if (a.number != b.number) return a.number.has_value();  // numbers first
      return false;
    }
    return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
  };
  // Descending swaps the arguments instead of reversing the sorted list, so rows with equal keys
  // still keep their order.
  if (descending)
    std::stable_sort(lines.begin(), lines.end(), [&](const TLine& a, const TLine& b) { return less(b, a); });
  else
    std::stable_sort(lines.begin(), lines.end(), less);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < grid->ColCount(); ++c)
      grid->setItem(first + r, c, lines[static_cast<size_t>(r)].items[c]);
}

// Builds both pages first and connects the signals last. Adding the first tab to a tab bar already
// changes its current tab, and the slot for that uses the label and the panel, which do not exist
// yet at that point.
TTemplateViews::TTemplateViews(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ConfigPanel"));
  // Seven slots, of which five get an image; the others stay empty icons.
  images_.resize(7);
  images_[tiGroup] = MakeImage(QColor(230, 190, 60), false);
  images_[tiModel] = MakeImage(QColor(70, 120, 220), false);
  images_[tiFluorescence] = MakeImage(QColor(60, 170, 80), true);
  images_[tiAnisotropy] = MakeImage(QColor(200, 70, 70), true);
  images_[tiDataSet] = MakeImage(QColor(150, 150, 150), false);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Configuration"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Parameters"));

  // Configuration: the structure, and the selected model's information beside it.
  StructureTreeView = new QTreeWidget(TabSheet2);
  StructureTreeView->setObjectName(QStringLiteral("StructureTreeView"));
  StructureTreeView->setHeaderHidden(true);
  StructureTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* info = new QWidget(TabSheet2);
  ModelsInfoTabControl = new QTabBar(info);
  ModelsInfoTabControl->setObjectName(QStringLiteral("ModelsInfoTabControl"));
  ModelsInfoTabControl->addTab(QStringLiteral(" Properties "));
  ModelsInfoTabControl->addTab(QStringLiteral(" Parameters "));
  auto* stack = new QWidget(info);
  NoParamsLabel = new QLabel(stack);
  NoParamsLabel->setObjectName(QStringLiteral("NoParamsLabel"));
  NoParamsLabel->setAlignment(Qt::AlignCenter);
  ModelInfoPanel = new QFrame(stack);
  ModelInfoPanel->setObjectName(QStringLiteral("ModelInfoPanel"));
  ModelsInfoGrid = MakeGrid(ModelInfoPanel, QStringLiteral("ModelsInfoGrid"),
                            {QStringLiteral("Name"), QStringLiteral("Value")});
  ModelsInfoGrid->horizontalHeader()->setStretchLastSection(true);
  auto* panelLayout = new QVBoxLayout(ModelInfoPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(ModelsInfoGrid);
  // The label lies behind the panel and shows when the panel is hidden.
  auto* stackLayout = new QGridLayout(stack);
  stackLayout->setContentsMargins(0, 0, 0, 0);
  stackLayout->addWidget(NoParamsLabel, 0, 0);
  stackLayout->addWidget(ModelInfoPanel, 0, 0);
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  infoLayout->setSpacing(0);
  infoLayout->addWidget(ModelsInfoTabControl);
  infoLayout->addWidget(stack, 1);
  auto* configSplit = new QSplitter(Qt::Horizontal, TabSheet2);
  configSplit->addWidget(StructureTreeView);
  configSplit->addWidget(info);
  configSplit->setStretchFactor(0, 1);
  configSplit->setStretchFactor(1, 1);
  auto* configLayout = new QHBoxLayout(TabSheet2);
  configLayout->setContentsMargins(2, 2, 2, 2);
  configLayout->addWidget(configSplit);

  // Parameters: the groups with their members, and the grid of all parameters.
  ParametersTreeView = new QTreeWidget(TabSheet1);
  ParametersTreeView->setObjectName(QStringLiteral("ParametersTreeView"));
  ParametersTreeView->setHeaderHidden(true);
  ParametersTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The titles stand in the order of a parsed row's cells: ShowTemplate copies cell c to column c
  // for the seven columns, so a change here must be made there and in the column constants too.
  ParametersGrid = MakeGrid(
      TabSheet1, QStringLiteral("ParametersGrid"),
      {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Minimum"), QStringLiteral("Maximum"),
       QStringLiteral("Fixed"), QStringLiteral("Owner"), QStringLiteral("GroupIndex")});
  auto* parametersSplit = new QSplitter(Qt::Horizontal, TabSheet1);
  parametersSplit->addWidget(ParametersTreeView);
  parametersSplit->addWidget(ParametersGrid);
  parametersSplit->setStretchFactor(0, 1);
  parametersSplit->setStretchFactor(1, 2);
  auto* parametersLayout = new QHBoxLayout(TabSheet1);
  parametersLayout->setContentsMargins(2, 2, 2, 2);
  parametersLayout->addWidget(parametersSplit);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PageControl1);

  connect(StructureTreeView, &QTreeWidget::currentItemChanged, this, [this] { StructureTreeViewChange(); });
  connect(ModelsInfoTabControl, &QTabBar::currentChanged, this, [this] { ModelsInfoTabControlChange(); });
  connect(ParametersTreeView, &QTreeWidget::currentItemChanged, this, [this] { ParametersTreeViewChange(); });
  // The signal gives the row first, while the slot takes the column first.
  connect(ParametersGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int column) { ParametersGridSelectCell(column, row); });
  for (TBrillStringGrid* grid : {ParametersGrid, ModelsInfoGrid})
    connect(grid, &QTableWidget::cellClicked, this,
            [this, grid](int row, int column) { ClickTitle(grid, row, column); });
  // No signal has run yet, so the state for "no node selected" is set by hand, with the text that
  // belongs to the first tab.
  ModelInfoPanel->hide();
  NoParamsLabel->setText(QStringLiteral("No Properties"));
}

TTemplateViews::~TTemplateViews() = default;

// An index outside the list gives an empty icon, so callers may pass a node's image number
// unchecked.
QIcon TTemplateViews::Image(int index) const {
  return index >= 0 && index < static_cast<int>(images_.size()) ? images_[static_cast<size_t>(index)]
                                                                : QIcon();
}

// The tree goes first because its items hold the addresses of models; a selection change after the
// models were gone would read freed memory.
void TTemplateViews::FreeModels() {
  StructureTreeView->clear();
  parsed_.Root.SubModels.clear();
  parsed_.Structure.clear();
}

// Adds the node and then, by recursion, its children below it. A null parent makes a top-level
// item of the given tree.
void TTemplateViews::AddNode(QTreeWidgetItem* parent, QTreeWidget* tree, const TTemplateNode& node) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  item->setText(0, QString::fromStdString(node.Text));
  item->setIcon(0, Image(node.Image));
  item->setData(0, kDataRole, node.Data);
  // The address is stored as a plain number and the item does not own the model. It is good as
  // long as parsed_ keeps that model.
  item->setData(0, kModelRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.Model)));
  for (const TTemplateNode& child : node.Children) AddNode(item, tree, child);
}

void TTemplateViews::ShowTemplate(const QString& text) {
  StructureTreeView->setUpdatesEnabled(false);
  ParametersTreeView->setUpdatesEnabled(false);
  // The blockers hold until the method returns, so no slot runs on a half-filled view. The price
  // is that the selection made below reports nothing, hence the direct call of
  // StructureTreeViewChange.
  const QSignalBlocker blockStructure(StructureTreeView);
  const QSignalBlocker blockParameters(ParametersTreeView);
  StructureTreeView->clear();
  ParametersTreeView->clear();
  // The old items are gone by now, so no address into the previous parse result remains in the
  // trees. A fault is kept in parsed_.Error and shown at the end.
  parsed_ = ParseTemplate(text.toStdString());

  ParametersGrid->BeginUpdate();
  const QSignalBlocker blockGrid(ParametersGrid);
  // HideColumns at the end of the last call hid this column; it is visible again while the rows
  // are filled and sorted.
  ParametersGrid->UnhideColumns(pcGroupIndex, pcGroupIndex);
  std::vector<TParameterRow> rows = parsed_.Rows;
  // The row the fill kept ahead of itself goes when there are others.
  if (rows.size() > 1) rows.pop_back();
  // One past the last grid row: four parsed rows leave three, the grid gets four rows with the
  // title (0 to 3), and this becomes 4.
  CurrentParameterRow = static_cast<int>(rows.size()) + 1;
  ParametersGrid->SetRowCount(static_cast<int>(rows.size()) + 1);
  // The fill below skips empty cells, so texts and icons of the previous template would otherwise
  // stay in them.
  ClearNormalCells(ParametersGrid);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 7; ++c) {
      const std::string& cell = rows[r].Cells[static_cast<size_t>(c)];
      // An empty cell gets no item, except a name cell with an image, which needs one to carry the
      // icon.
      if (cell.empty() && !(c == pcName && rows[r].Image != tiNone)) continue;
      ParametersGrid->SetCells(c, static_cast<int>(r) + 1, QString::fromStdString(cell));
      if (c == pcName && rows[r].Image != tiNone)
        ParametersGrid->item(static_cast<int>(r) + 1, c)->setIcon(Image(rows[r].Image));
    }
  for (const TTemplateNode& node : parsed_.Groups) AddNode(nullptr, ParametersTreeView, node);
  for (const TTemplateNode& node : parsed_.Structure) AddNode(nullptr, StructureTreeView, node);

  // Brings the rows of a group together, with group 2 before group 10. The sort is stable, so
  // inside a group the parsed order stays; rows without a group number come last.
  SortGridRows(ParametersGrid, pcGroupIndex, TGridSortStyle::Numeric);
  // Forgets the last clicked title, so the first click after a new template sorts ascending.
  sorted_column_ = -1;
  for (int c = 0; c < ParametersGrid->ColCount(); ++c) {
    ParametersGrid->resizeColumnToContents(c);
    ParametersGrid->setColumnWidth(c, ParametersGrid->columnWidth(c) + 17);
  }
  ParametersGrid->HideColumns(pcGroupIndex, pcGroupIndex);
  ParametersGrid->setCurrentCell(1, 0);
  ParametersGrid->EndUpdate();

  if (StructureTreeView->topLevelItemCount() > 0) {
    StructureTreeView->expandAll();
    QTreeWidgetItem* first = StructureTreeView->topLevelItem(0);
    StructureTreeView->scrollToItem(first);
    StructureTreeView->setCurrentItem(first);
  }
  // Needed because the signals are blocked. It also covers an empty tree, where it hides the panel
  // left from the template before.
  StructureTreeViewChange();
  StructureTreeView->setUpdatesEnabled(true);
  ParametersTreeView->setUpdatesEnabled(true);
  // Comes last, so the views are filled and painting is on again when the error box appears.
  if (!parsed_.Error.empty())
    ShowEscapedException(std::make_exception_ptr(std::runtime_error(parsed_.Error)));
}

// Compares the whole text, so "1" does not match "10". The search runs down the rows as they are
// sorted at the moment.
int TTemplateViews::FindGroupRow(TBrillStringGrid* grid, const QString& text) {
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->Cells(pcGroupIndex, r) == text) return r;
  return -1;
}

QTreeWidgetItem* TTemplateViews::GetGroupNode(int index) const {
  return index >= 0 && index < ParametersTreeView->topLevelItemCount()
             ? ParametersTreeView->topLevelItem(index)
             : nullptr;
}

void TTemplateViews::StructureTreeViewChange() { ModelsInfoTabControlChange(); }

// Called for a new node as well as for a new tab, since both decide which list is shown. The label
// text is set even when the panel covers it, so it is right as soon as the panel is hidden.
void TTemplateViews::ModelsInfoTabControlChange() {
  QTreeWidgetItem* node = StructureTreeView->currentItem();
  if (node == nullptr) {
    ModelInfoPanel->hide();
    return;
  }
  const auto* model = reinterpret_cast<const TModel*>(node->data(0, kModelRole).value<quintptr>());
  // Stands in for the list of a node that has no model; ShowNameValueList hides the panel for it.
  static const std::optional<std::vector<std::string>> none;
  if (ModelsInfoTabControl->currentIndex() == 0) {
    ShowNameValueList(model != nullptr ? model->Properties : none);
    NoParamsLabel->setText(QStringLiteral("No Properties"));
  } else {
    ShowNameValueList(model != nullptr ? model->Parameters : none);
    NoParamsLabel->setText(QStringLiteral("No Parameters"));
  }
}

void TTemplateViews::ShowNameValueList(const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) {
    ModelInfoPanel->hide();
    return;
  }
  ModelInfoPanel->show();
  ModelsInfoGrid->BeginUpdate();
  ModelsInfoGrid->SetRowCount(static_cast<int>(list->size()) + 1);
  ClearNormalCells(ModelsInfoGrid);
  // The name ends at the first "=", so "A=1=2" gives the name "A" and the value "1=2". A line
  // without "=" is all name and has an empty value.
  auto nameOf = [](const std::string& line) { return line.substr(0, line.find('=')); };
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string name = nameOf((*list)[i]);
    std::string shown = name;
    int image = tiNone;
    // A mark splits the name into kind and shown name: "Fluorescence#K" shows "K" with the
    // fluorescence image, and a different kind before the mark gets the anisotropy image.
    if (const size_t mark = name.find('#'); mark != std::string::npos) {
      image = name.substr(0, mark) == "Fluorescence" ? tiFluorescence : tiAnisotropy;
      shown = name.substr(mark + 1);
    }
    // The value of the first line of that name.
    std::string value;
    // Names are compared with their kind, so "Fluorescence#K" and "Anisotropy#K" stay apart. A
    // repeated name gets a row each time but with the first value: "A=1" and "A=2" both show 1.
    for (const std::string& line : *list)
      if (nameOf(line) == name) {
        const size_t equals = line.find('=');
        value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        break;
      }
    const int row = static_cast<int>(i) + 1;
    ModelsInfoGrid->SetCells(0, row, QString::fromStdString(shown));
    ModelsInfoGrid->SetCells(1, row, QString::fromStdString(value));
    if (image != tiNone) ModelsInfoGrid->item(row, 0)->setIcon(Image(image));
  }
  ModelsInfoGrid->EndUpdate();
}

void TTemplateViews::ParametersTreeViewChange() {
  QTreeWidgetItem* node = ParametersTreeView->currentItem();
  // Top-level nodes are the groups; a member node leaves the grid where it is.
  if (node == nullptr || node->parent() != nullptr) return;
  const int row = FindGroupRow(ParametersGrid, QString::number(node->data(0, kDataRole).toInt()));
  if (row > 0 && row != ParametersGrid->Row()) ParametersGrid->SetRow(row);
}

void TTemplateViews::ParametersGridSelectCell(int, int row) {
  // Acts when the grid has the focus, that is when the user moves in it. A row set from the tree
  // therefore does not come back as a change of the tree.
  if (!ParametersGrid->hasFocus() || row < 1) return;
  // A row with an owner does not move the tree.
  if (!ParametersGrid->Cells(pcOwner, row).isEmpty()) return;
  const QString group = ParametersGrid->Cells(pcGroupIndex, row);
  for (int i = 0; i < ParametersTreeView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = ParametersTreeView->topLevelItem(i);
    if (QString::number(node->data(0, kDataRole).toInt()) != group) continue;
    // This runs ParametersTreeViewChange, which may move the grid to the group's first row. The
    // check ends the exchange, since the node is current by then.
    if (ParametersTreeView->currentItem() != node) ParametersTreeView->setCurrentItem(node);
    return;
  }
}

TGridSortStyle TTemplateViews::ParametersGridGetFormat(TBrillStringGrid* grid, int column) const {
  switch (column) {
    case pcName:
    case pcFixed:
    case pcOwner:
      return TGridSortStyle::Alphabetic;
    case pcValue:
      // Properties can be texts or numbers, so that tab lets the keys decide. Parameter values
      // sort as numbers in both grids.
      return grid == ModelsInfoGrid && ModelsInfoTabControl->currentIndex() == 0 ? TGridSortStyle::Automatic
                                                                                 : TGridSortStyle::Numeric;
    case pcMinimum:
    case pcMaximum:
    case pcGroupIndex:
      return TGridSortStyle::Numeric;
    default:
      return TGridSortStyle::Alphabetic;
  }
}

// A click on a title sorts by that column; a second click on it turns the order.
void TTemplateViews::ClickTitle(TBrillStringGrid* grid, int row, int column) {
  if (row != 0) return;
  // Clicks on columns 2, 2, 2 and then 0 give ascending, descending, ascending and again
  // ascending.
  sorted_descending_ = column == sorted_column_ ? !sorted_descending_ : false;
  sorted_column_ = column;
  SortGridRows(grid, column, ParametersGridGetFormat(grid, column), sorted_descending_);
}

}  // namespace nv::quillon
