// The templates program under the acceptance run: a stored template and its views.
#include <QTreeWidget>

#include "e2e/tests/drivers/driver.h"
#include "platform/dataset.h"
#include "quillon/quillonprogram.h"
#include "quillon/templateviewform.h"
#include "quillon/templateviews.h"

namespace {

using e2e::Check;

nv::quillon::TTemplateViewForm* Main() { return e2e::TopLevel<nv::quillon::TTemplateViewForm>(); }

// show-template <name> <models>: the template's structure shows its models.
QString ShowTemplate(const QStringList& args) {
  Check(args.size() == 2, QStringLiteral("show-template <name> <models>"));
  nv::quillon::TTemplateViewForm* form = Main();
  Check(form->tbTemplates->Active(), QStringLiteral("the templates table is not open"));
  Check(form->tbTemplates->Locate(QStringLiteral("Name"), args[0]), QStringLiteral("no template ") + args[0]);
  QTreeWidget* structure = form->Views->StructureTreeView;
  Check(e2e::WaitFor([&] { return structure->topLevelItemCount() == args[1].toInt(); }, 3000),
        QStringLiteral("%1 models in the structure").arg(structure->topLevelItemCount()));
  e2e::Shot(form, QStringLiteral("07-quillon-template"));
  return {};
}

QString Quit(const QStringList&) {
  Main()->close();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const e2e::TCommands commands = {
      {QStringLiteral("show-template"), ShowTemplate},
      {QStringLiteral("quit"), Quit},
  };
  return e2e::RunDriven(argc, argv, nv::quillon::kQuillonTitle, nv::quillon::WinMain, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
