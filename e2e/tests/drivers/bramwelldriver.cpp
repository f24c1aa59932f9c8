// The analysis program under the acceptance run: a stored analysis, its
// curve preview and the report of the analyses as a PDF file.
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>

#include "bramwell/dbmodule.h"
#include "bramwell/mainform.h"
#include "bramwell/previewdbform.h"
#include "bramwell/reportoptionsform.h"
#include "bramwell/startup.h"
#include "dbcomponents/linktablesform.h"
#include "e2e/tests/drivers/driver.h"
#include "platform/dataset.h"
#include "ui/chartadapter.h"

namespace {

using e2e::Check;

nv::bramwell::TMainDBForm* Main() { return e2e::TopLevel<nv::bramwell::TMainDBForm>(); }

// link-tables <alias>: File > Link Tables... opens the database of the alias.
QString LinkTables(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("link-tables <alias>"));
  nv::bramwell::TMainDBForm* form = Main();
  bool offered = false;
  e2e::WhenModal<nv::TLinkTablesForm>([&](nv::TLinkTablesForm* dialog) {
    for (int row = 0; row < dialog->AliasesGrid->rowCount(); ++row)
      if (dialog->AliasesGrid->item(row, 0)->text() == args[0]) {
        dialog->AliasesGrid->selectRow(row);
        offered = true;
      }
    if (offered) dialog->OKButton->click();
  });
  form->LinkTables1->trigger();
  Check(offered, QStringLiteral("the alias %1 is not offered").arg(args[0]));
  Check(form->StatusPanel1->text() == QStringLiteral("Alias: ") + args[0],
        QStringLiteral("the window shows ") + form->StatusPanel1->text());
  return {};
}

// preview <AnalysisID>: the stored analysis's curves in the preview window.
QString Preview(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("preview <AnalysisID>"));
  nv::bramwell::TMainDBForm* form = Main();
  e2e::Shot(form, QStringLiteral("06-bramwell-analyses"));
  int points = -1;
  e2e::WhenModal<nv::bramwell::TPreviewDBForm>([&](nv::bramwell::TPreviewDBForm* preview) {
    e2e::WaitFor([&] { return preview->Series1->Count() > 0; }, 5000);
    points = preview->Series1->Count();
    e2e::Shot(preview, QStringLiteral("06-bramwell-preview"));
    preview->close();
  });
  form->PreviewGraphsClick();
  Check(points > 0, QStringLiteral("the preview shows %1 measured points").arg(points));
  return {};
}

// report <pdf>: the report of every stored analysis, from its print preview to a PDF file.
QString Report(const QStringList& args) {
  Check(args.size() == 1, QStringLiteral("report <pdf>"));
  const QString pdf = args[0];
  bool options = false, printed = false;
  e2e::WhenModal<nv::bramwell::TReportOptionsForm>([&](nv::bramwell::TReportOptionsForm* form) {
    options = true;
    form->accept();
  });
  e2e::WhenModal<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* dialog) {
        dialog->resize(900, 800);
        e2e::Shot(dialog, QStringLiteral("06-bramwell-report"));
        // Print, with the printer set to a PDF file as the print dialog would set it.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        dialog->findChild<QPrintPreviewWidget*>()->print();
        printed = true;
        dialog->accept();
      },
      60000);
  Main()->ExperimentReport1Click();
  Check(options, QStringLiteral("no report options"));
  Check(printed, QStringLiteral("no print preview"));
  return {};
}

QString Quit(const QStringList&) {
  Main()->close();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  e2e::TCommands commands =
      e2e::RecordCommands([] { return Main(); }, "ExperimsGrid", "AnalysisID", "Name", "tDbNav971");
  commands.insert({
      {QStringLiteral("link-tables"), LinkTables},
      {QStringLiteral("preview"), Preview},
      {QStringLiteral("report"), Report},
      {QStringLiteral("quit"), Quit},
  });
  return e2e::RunDriven(argc, argv, QString::fromLatin1(nv::bramwell::kBramwellTitle),
                        nv::bramwell::StartBramwell, commands,
                        [] { return Main() != nullptr && QApplication::activeModalWidget() == nullptr; });
}
