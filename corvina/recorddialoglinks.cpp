// The open-experiment and templates dialogs as the main window's handlers see
// them: a table of stored records on the analysis database's alias.
#include "corvina/recorddialoglinks.h"

#include <QLabel>
#include <exception>
#include <functional>

#include "corvina/exosdlg.h"
#include "corvina/experimmodule.h"
#include "corvina/programprotocol.h"
#include "corvina/tmpldlg.h"
#include "dbcomponents/filterdialog.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

class TTableDialogLink : public QObject, public TRecordDialogLink {
 public:
  struct TParts {
    TTable* Table;
    const char* IdField;
    QLabel* AliasPanel;
    TFilterDialog* FilterDlg;
    std::function<void()> Relabel;
    void (*Install)(TRecordDialogLink*);
    TRecordDialogLink* (*Installed)();
  };

  TTableDialogLink(QObject* dialog, TExperimDBModule& module, TParts parts)
      : QObject(dialog), module_(module), parts_(std::move(parts)) {
    parts_.Install(this);
  }
  ~TTableDialogLink() override {
    if (parts_.Installed() == this) parts_.Install(nullptr);
  }

  QString Alias() const override { return module_.ExperimDatabase.AliasName(); }

  void SwitchAlias(const QString& alias) override {
    TTable& table = *parts_.Table;
    try {
      if (table.Active()) table.Close();
      if (module_.ExperimDatabase.Connected()) module_.ExperimDatabase.Close();
      module_.ExperimDatabase.SetAliasName(alias);
      table.Open();
    } catch (const std::exception& e) {
      Host().MessageBox(e.what(), "", mkError, true);
    }
    parts_.AliasPanel->setText("Alias: " + alias);
  }

  bool Locate(int id) override {
    TTable& table = *parts_.Table;
    return table.Active() && table.Locate(QString::fromLatin1(parts_.IdField), id);
  }

  bool Filtered() const override { return parts_.Table->Active() && parts_.Table->Filtered(); }

  void ClearFilter() override {
    parts_.Table->SetFiltered(false);
    parts_.FilterDlg->SetFiltered(false);
    parts_.Relabel();
  }

 private:
  TExperimDBModule& module_;
  TParts parts_;
};

}  // namespace

void LinkOpenDialog(TDBOpenSaveDlg& dialog, TExperimDBModule& module) {
  new TTableDialogLink(&dialog, module,
                       {&module.tbExperims, "AnalysisID", dialog.AliasPanel, dialog.ExperimentsFilterDlg,
                        [&dialog] { dialog.AfterFilterBtnClick(); }, SetOpenDialogLink, OpenDialogLink});
}

void LinkTemplateDialog(TTemplateDlg& dialog, TExperimDBModule& module) {
  new TTableDialogLink(
      &dialog, module,
      {&module.tbTemplates, "TemplateID", dialog.AliasPanel, dialog.TemplatesFilterDlg,
       [&dialog] { dialog.AfterFilterBtnClick(); }, SetTemplateDialogLink, TemplateDialogLink});
}

}  // namespace nv
