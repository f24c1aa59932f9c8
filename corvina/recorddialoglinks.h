#pragma once

namespace nv {

class TDBOpenSaveDlg;
class TExperimDBModule;
class TTemplateDlg;

// Make a dialog the open-experiment (templates) dialog that the main window's
// messages reach, for as long as the dialog lives.
void LinkOpenDialog(TDBOpenSaveDlg& dialog, TExperimDBModule& module);
void LinkTemplateDialog(TTemplateDlg& dialog, TExperimDBModule& module);

}  // namespace nv
