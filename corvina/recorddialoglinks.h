#pragma once
#include <functional>

class QLabel;
class QObject;

namespace nv {

class TExperimDBModule;
class TFilterDialog;
class TTable;

// The pieces of a dialog over a table of stored records that the main
// window's messages use.
struct TRecordDialogParts {
  TTable* Table;
  const char* IdField;
  QLabel* AliasPanel;
  TFilterDialog* FilterDlg;
  // Relabels the list after its filter was switched off.
  std::function<void()> Relabel;
};

// Make a dialog the open-experiment (templates) dialog that the main window's
// messages reach, for as long as the dialog lives.
void LinkOpenDialog(QObject& dialog, TExperimDBModule& module, TRecordDialogParts parts);
void LinkTemplateDialog(QObject& dialog, TExperimDBModule& module, TRecordDialogParts parts);

}  // namespace nv
