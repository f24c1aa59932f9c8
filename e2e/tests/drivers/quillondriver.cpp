// The templates program under the acceptance run: a stored template and its views.
#include <QTableView>
#include <QTreeWidget>

#include "e2e/tests/drivers/driver.h"

int ProgramMain(int argc, char** argv);

namespace {

using e2e::Check;

QWidget* Main() { return e2e::TopLevel("nv::TTemplateViewForm"); }

// show-template <name> <models>: the template clicked in the list; its structure shows its models.
QString ShowTemplate(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("show-template <name> <models>"));
  QWidget* form = Main();
  QTableView* list = nullptr;
  for (QTableView* v : form->findChildren<QTableView*>())
    if (v->isVisible() && e2e::RowWith(v, 1, args[0]) >= 0) list = v;
  for (QTableView* v : form->findChildren<QTableView*>())
    for (int c = 0; !list && v->isVisible() && c < v->model()->columnCount(); ++c)
      if (e2e::RowWith(v, c, args[0]) >= 0) list = v;
  Check(list != nullptr, QStringLiteral("no template ") + args[0]);
  for (int c = 0; c < list->model()->columnCount(); ++c)
    if (const int row = e2e::RowWith(list, c, args[0]); row >= 0) {
      e2e::ClickCell(list, list->model()->index(row, c));
      break;
    }
  auto* structure = e2e::Child<QTreeWidget>(form, "StructureTreeView");
  Check(e2e::WaitFor([&] { return structure->topLevelItemCount() == args[1].toInt(); }, 3000),
        QStringLiteral("%1 models in the structure").arg(structure->topLevelItemCount()));
  e2e::Shot(form, QStringLiteral("10-quillon-template"));
  return {};
}

QString Quit(const QStringList&) {
  QTimer::singleShot(0, [] { e2e::ChooseMenu(Main(), {QStringLiteral("File"), QStringLiteral("Exit")}); });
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
