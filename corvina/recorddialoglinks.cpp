// The open-experiment and templates dialogs as the main window's handlers see
// them: a table of stored records on the analysis database's alias.
#include "corvina/recorddialoglinks.h"

#include <QLabel>
#include <exception>
#include <utility>

#include "corvina/experimmodule.h"
#include "corvina/programprotocol.h"
#include "dbcomponents/filterdialog.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv {

namespace {

// Adapts a dialog's table, label and filter to the main window's link interface. It is a QObject
// child of the dialog, so the dialog's destruction deletes it.
class TTableDialogLink : public QObject, public TRecordDialogLink {
 public:
  using TInstall = void (*)(TRecordDialogLink*);
  using TInstalled = TRecordDialogLink* (*)();

  TTableDialogLink(QObject* dialog, TExperimDBModule& module, TRecordDialogParts parts, TInstall install,
                   TInstalled installed)
      : QObject(dialog), module_(module), parts_(std::move(parts)), install_(install), installed_(installed) {
    install_(this);
  }
  ~TTableDialogLink() override {
    // A dialog opened later may have installed its own link; only a link that is still the current
    // one is taken out.
    if (installed_() == this) install_(nullptr);
  }

  QString Alias() const override { return module_.ExperimDatabase.AliasName(); }

  void SwitchAlias(const QString& alias) override {
    TTable& table = *parts_.Table;
    try {
      // The alias changes only while table and connection are closed, so table first, then
      // database, then the new name, then the table again. An exception skips the remaining steps
      // and ends in the message box instead of reaching the caller.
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

  // A closed table counts as unfiltered, whatever its filter flag says.
  bool Filtered() const override { return parts_.Table->Active() && parts_.Table->Filtered(); }

  void ClearFilter() override {
    // Table and filter dialog hold separate flags; both go down before the list is relabelled.
    parts_.Table->SetFiltered(false);
    parts_.FilterDlg->SetFiltered(false);
    parts_.Relabel();
  }

 private:
  TExperimDBModule& module_;
  TRecordDialogParts parts_;
  TInstall install_;
  TInstalled installed_;
};

}  // namespace

void LinkOpenDialog(QObject& dialog, TExperimDBModule& module, TRecordDialogParts parts) {
  // No pointer is kept here: the constructor registers the link and the dialog owns it.
  new TTableDialogLink(&dialog, module, std::move(parts), SetOpenDialogLink, OpenDialogLink);
}

void LinkTemplateDialog(QObject& dialog, TExperimDBModule& module, TRecordDialogParts parts) {
  new TTableDialogLink(&dialog, module, std::move(parts), SetTemplateDialogLink, TemplateDialogLink);
}

}  // namespace nv
