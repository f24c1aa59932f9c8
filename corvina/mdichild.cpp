#include "corvina/mdichild.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "syslib/hostservices.h"

namespace nv {

TMdiChildForm::TMdiChildForm(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_DeleteOnClose); }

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

void TMdiChildForm::closeEvent(QCloseEvent* event) {
  if (RefuseCloseWhileRunning())
    event->ignore();
  else
    event->accept();
}

namespace {

TChildFactory& Factory() {
  static TChildFactory factory;
  return factory;
}

}  // namespace

void SetExperimentWindowFactory(TChildFactory factory) { Factory() = std::move(factory); }

TMdiChildForm* CreateExperimentWindow() {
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
  stop->setEnabled(false);
  layout->addWidget(configuration);
  layout->addWidget(stop);
  layout->addStretch();
  ConfigurationBtn = configuration;
  StopBtn = stop;
  connect(configuration, &QToolButton::clicked, this, &TStubExperimentChild::ConfigurationBtnClick);
}

}  // namespace nv
