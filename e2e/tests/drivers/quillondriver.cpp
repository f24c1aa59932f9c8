// The templates program under the acceptance run: a stored template and its views.
#include <QAbstractButton>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

#include "e2e/tests/drivers/driver.h"

int ProgramMain(int argc, char** argv);

namespace {

using e2e::Check;

QWidget* Main() { return e2e::TopLevel("nv::quillon::TTemplateViewForm"); }

// show-template <name> <models>: the template clicked in the list; its structure shows its models.
QString ShowTemplate(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("show-template <name> <models>"));
  QWidget* form = Main();
  // The templates as a table (the tool bar's "View Table as Datasheet"), then the template's row.
  e2e::Click(e2e::Child<QAbstractButton>(form, "TableViewBtn"));
  auto* list = e2e::Child<QTableView>(form, "TemplatesGrid");
  int row = -1;
  for (int c = 0; row < 0 && c < list->model()->columnCount(); ++c)
    if (list->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Name"))
      row = e2e::RowWith(list, c, args[0]);
  Check(row >= 0, QStringLiteral("no template ") + args[0]);
  e2e::ClickCell(list, list->model()->index(row, 0));
  auto* structure = e2e::Child<QTreeWidget>(form, "StructureTreeView");
  Check(e2e::WaitFor([&] { return structure->topLevelItemCount() == args[1].toInt(); }, 3000),
        QStringLiteral("%1 models in the structure").arg(structure->topLevelItemCount()));
  e2e::Shot(form, QStringLiteral("10-quillon-template"));
  // The first model: its properties and its parameters, as the manual tells them.
  QTreeWidgetItem* model = structure->topLevelItem(0)->child(0);
  Check(model != nullptr, QStringLiteral("no model under the first data set"));
  structure->scrollToItem(model);
  e2e::Click(structure->viewport(), structure->visualItemRect(model).center());
  auto* info = e2e::Child<QTabBar>(form, "ModelsInfoTabControl");
  e2e::Click(info, info->tabRect(1).center());
  e2e::Shot(form, QStringLiteral("10-quillon-model-parameters"));
  return {};
}

QString Quit(const QStringList&) {
  e2e::AfterAnswer([] { e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Exit")}); });
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const e2e::TCommands commands = {
      {QStringLiteral("show-template"), ShowTemplate},
      {QStringLiteral("quit"), Quit},
  };
  return e2e::RunDriven(argc, argv, QStringLiteral("quillon"), ProgramMain, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
