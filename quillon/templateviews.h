#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "quillon/templateparser/templateparser.h"

class QFrame;
class QLabel;
class QTabBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace nv {

class TBrillStringGrid;

}  // namespace nv

namespace nv::quillon {

// How a grid column sorts.
enum class TGridSortStyle { Alphabetic, Numeric, Automatic };

// Sorts the rows below a grid's title row by one column, stably (rows with equal
// keys keep their order). Numeric keys are read with the user's decimal
// separator or with "."; texts that are no number sort after the numbers.
// Automatic is numeric when every key is a number, else alphabetic.
void SortGridRows(TBrillStringGrid* grid, int column, TGridSortStyle style, bool descending = false);

// The four views of a template: the structure tree with the selected model's
// properties or parameters, the parameter groups with their members, and the
// grid of all parameters. The main window embeds the panel and calls
// ShowTemplate with the current row's template text.
class TTemplateViews : public QWidget {
  Q_OBJECT

 public:
  explicit TTemplateViews(QWidget* parent = nullptr);
  ~TTemplateViews() override;

  // Parses the text and refills every view. A damaged text shows what was read
  // before the fault and one error box naming it.
  void ShowTemplate(const QString& text);
  // Empties the parsed models (the trees keep no model after this).
  void FreeModels();

  // The first grid row (from 1) whose group index cell equals the text; -1.
  static int FindGroupRow(TBrillStringGrid* grid, const QString& text);
  // The index-th top-level node of the parameters tree, or null.
  QTreeWidgetItem* GetGroupNode(int index) const;
  // Fills the model information grid from "name=value" lines; hides the panel
  // for none.
  void ShowNameValueList(const std::optional<std::vector<std::string>>& list);
  // The sort style of a column of either grid.
  TGridSortStyle ParametersGridGetFormat(TBrillStringGrid* grid, int column) const;
  const TParsedTemplate& Parsed() const { return parsed_; }
  // Images of the views by their index (0 group, 3 model, 4 fluorescence
  // parameter, 5 anisotropy parameter, 6 data set).
  QIcon Image(int index) const;

  QTabWidget* PageControl1;
  QWidget* TabSheet2;
  QWidget* TabSheet1;
  QTreeWidget* StructureTreeView;
  QTabBar* ModelsInfoTabControl;
  QFrame* ModelInfoPanel;
  TBrillStringGrid* ModelsInfoGrid;
  QLabel* NoParamsLabel;
  QTreeWidget* ParametersTreeView;
  TBrillStringGrid* ParametersGrid;
  int CurrentParameterRow = 1;

 public slots:
  void StructureTreeViewChange();
  void ModelsInfoTabControlChange();
  void ParametersTreeViewChange();
  void ParametersGridSelectCell(int column, int row);

 private:
  void AddNode(QTreeWidgetItem* parent, QTreeWidget* tree, const TTemplateNode& node);
  void ClickTitle(TBrillStringGrid* grid, int row, int column);

  TParsedTemplate parsed_;
  std::vector<QIcon> images_;
  int sorted_column_ = -1;
  bool sorted_descending_ = false;
};

}  // namespace nv::quillon
