#pragma once

class QWidget;

namespace nv::halyard {

class TDBModule;

// The convert command on the current data set: a polarized one is split into
// its two components (after asking whether total responses replace the
// component ones), two chosen non-polarized ones are joined into a polarized
// one. owner: the owner of the command's dialogs.
void ConvertPolarization(TDBModule& module, QWidget* owner);

}  // namespace nv::halyard
