/*
 * Decides whether an experiment window may close and creates such windows for its callers. A close
 * event passes two gates in order: a running analysis refuses it outright, then unsaved results
 * put a question to the user. Window creation goes through one process-wide factory, with a plain
 * stub as the fallback.
 */
#include "corvina/mdichild.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "syslib/hostservices.h"

namespace nv {

TMdiChildForm::TMdiChildForm(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_DeleteOnClose); }

// A null stop button counts as not running, so such a window is never refused here.
bool TMdiChildForm::isRunning() const { return StopButton() != nullptr && StopButton()->isEnabled(); }

bool TMdiChildForm::RefuseCloseWhileRunning() {
  if (!isRunning()) return false;
  TBoxRequest box;
  box.text = kInterruptFirstText;
  box.caption = windowTitle().toStdString();
  box.icon = TBoxIcon::kWarning;
  box.beep = TBoxBeep::kIcon;
  Host().ShowBox(box);
  return true;
}

QString UnsavedResultsQuestion(const QString& experiment) {
  return QStringLiteral("The results of \"%1\" are not saved.\nSave them before closing?").arg(experiment);
}

bool TMdiChildForm::ConfirmClose() {
  if (!HasUnsavedResults()) return true;
  TBoxRequest box;
  box.text = UnsavedResultsQuestion(windowTitle()).toStdString();
  box.caption = windowTitle().toStdString();
  box.icon = TBoxIcon::kQuestion;
  box.buttons = bbYes | bbNo | bbCancel;
  box.defaultButton = mrYes;
  switch (Host().ShowBox(box)) {
    case mrYes:
      // A cancelled or failed save returns false, which keeps the window and its results open.
      return SaveExperiment(false);
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TMdiChildForm::closeEvent(QCloseEvent* event) {
  // The short-circuit matters: while an analysis runs, the save question is not asked.
  if (RefuseCloseWhileRunning() || !ConfirmClose())
    event->ignore();
  else
    event->accept();
}

namespace {

// The function-local static is built on first use, so a factory can be set even during static
// initialisation.
TChildFactory& Factory() {
  static TChildFactory factory;
  return factory;
}

}  // namespace

void SetExperimentWindowFactory(TChildFactory factory) { Factory() = std::move(factory); }

TMdiChildForm* CreateExperimentWindow() {
  // An empty factory, whether never set or set back to empty, falls through to the stub.
  if (Factory()) return Factory()();
  return new TStubExperimentChild();
}

TStubExperimentChild::TStubExperimentChild(QWidget* parent) : TMdiChildForm(parent) {
  auto* layout = new QHBoxLayout(this);
  auto* configuration = new QToolButton(this);
  configuration->setObjectName("ConfigurationBtn");
  configuration->setText("Configuration");
  auto* stop = new QToolButton(this);
  stop->setObjectName("StopBtn");
  stop->setText("Stop");
  // Disabled means isRunning() is false from the start.
  stop->setEnabled(false);
  layout->addWidget(configuration);
  layout->addWidget(stop);
  layout->addStretch();
  ConfigurationBtn = configuration;
  StopBtn = stop;
  connect(configuration, &QToolButton::clicked, this, &TStubExperimentChild::ConfigurationBtnClick);
}

}  // namespace nv
