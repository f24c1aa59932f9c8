#include "halyard/wizardpages.h"

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include "dbcomponents/dbactivegrid.h"
#include "dbcomponents/dbcontrols.h"
#include "halyard/dbdswizardform.h"
#include "halyard/dbmodule.h"
#include "syslib/numtext.h"

namespace nv {

QWidget* TWizardPageKit::Page(const char* name, const char* caption) const {
  auto* w = Named(new QWidget, name);
  pages_->addTab(w, QLatin1String(caption));
  return w;
}

TDBEdit* TWizardPageKit::Edit(const char* name, const char* field) const {
  auto* e = Named(new TDBEdit, name);
  e->SetDataSource(source_);
  e->SetDataField(QLatin1String(field));
  return e;
}

QLabel* TWizardPageKit::Label(const char* name, const char* text) {
  return Named(new QLabel(QLatin1String(text)), name);
}

void BuildGuestSamplePage(const TWizardPageKit& kit, const char* caption, TDBModule& module, QObject* owner,
                          TGuestSampleControls& c) {
  auto* l = new QHBoxLayout(kit.Page("GuestSampleTabSheet", caption));
  c.GuestsGroupBox = Named(new QGroupBox(QStringLiteral(" Guests ")), "GuestsGroupBox");
  auto* gl = new QVBoxLayout(c.GuestsGroupBox);
  c.GuestsGrid = Named(new TDBActiveGrid, "GuestsGrid");
  c.GuestsGrid->SetDataSet(module.Guests);
  auto& gc = c.GuestsGrid->GetColumns();
  gc.Add(QStringLiteral("GuestID"), QStringLiteral("ID"));
  for (const char* f : {"Guest", "Organization", "Address", "Tel", "Fax"}) gc.Add(QLatin1String(f));
  gl->addWidget(c.GuestsGrid);
  c.SamplesGroupBox = Named(new QGroupBox(QStringLiteral(" Samples ")), "SamplesGroupBox");
  auto* sl = new QVBoxLayout(c.SamplesGroupBox);
  c.SamplesGrid = Named(new TDBActiveGrid, "SamplesGrid");
  c.SamplesGrid->SetDataSet(module.Samples);
  c.SamplesGrid->GetColumns().Add(QStringLiteral("SampleID"), QStringLiteral("ID"));
  c.SamplesGrid->GetColumns().Add(QStringLiteral("Sample"));
  sl->addWidget(c.SamplesGrid);
  sl->addWidget(new QLabel(QStringLiteral("  Sample description:  ")));
  c.SamplesDescriptionDBMemo = Named(new TDBMemo, "SamplesDescriptionDBMemo");
  c.SamplesDescriptionDBMemo->SetDataSource(module.SourceSamples);
  c.SamplesDescriptionDBMemo->SetDataField(QStringLiteral("Description"));
  sl->addWidget(c.SamplesDescriptionDBMemo);
  l->addWidget(c.GuestsGroupBox, 3);
  l->addWidget(c.SamplesGroupBox, 2);
  c.GuestsGrid->Grid->installEventFilter(owner);
  c.SamplesGrid->Grid->installEventFilter(owner);
  c.SamplesDescriptionDBMemo->installEventFilter(owner);
}

QLabel* BuildParametersPage(const TWizardPageKit& kit, TDBModule& module, QObject* owner,
                            TDataSetParameterControls& c, const char* timeStepLabelName, int parametersHelp,
                            int extParametersHelp) {
  auto* l = new QVBoxLayout(kit.Page("MainParametersTabSheet", "Parameters"));
  auto* pg = new QGroupBox(QStringLiteral(" &Parameters "));
  auto* pl = new QGridLayout(pg);
  auto* timeStepLabel = new QLabel(QStringLiteral("Time &Step (ns):"));
  if (timeStepLabelName) timeStepLabel->setObjectName(QLatin1String(timeStepLabelName));
  c.EditTimeStep = kit.Edit("EditTimeStep", "TimeStep");
  c.EditDimension = kit.Edit("EditDimension", "Dimension");
  c.ParDarkNoiseLabel = kit.Label("ParDarkNoiseLabel", "Total Dark Noise:");
  c.EditParDarkNoise = kit.Edit("EditParDarkNoise", "ParDarkNoise");
  c.ParTUBackgroundLabel = kit.Label("ParTUBackgroundLabel", "Total TU Background:");
  c.EditParTUBackground = kit.Edit("EditParTUBackground", "ParTUBackground");
  c.PerpDarkNoiseLabel = kit.Label("PerpDarkNoiseLabel", "Perp. Dark Noise:");
  c.EditPerpDarkNoise = kit.Edit("EditPerpDarkNoise", "PerpDarkNoise");
  c.PerpTUBackgroundLabel = kit.Label("PerpTUBackgroundLabel", "Perp. TU Background:");
  c.EditPerpTUBackground = kit.Edit("EditPerpTUBackground", "PerpTUBackground");
  pl->addWidget(timeStepLabel, 0, 0);
  pl->addWidget(c.EditTimeStep, 0, 1);
  pl->addWidget(new QLabel(QStringLiteral("Dimension:")), 0, 2);
  pl->addWidget(c.EditDimension, 0, 3);
  pl->addWidget(c.ParDarkNoiseLabel, 1, 0);
  pl->addWidget(c.EditParDarkNoise, 1, 1);
  pl->addWidget(c.ParTUBackgroundLabel, 1, 2);
  pl->addWidget(c.EditParTUBackground, 1, 3);
  pl->addWidget(c.PerpDarkNoiseLabel, 2, 0);
  pl->addWidget(c.EditPerpDarkNoise, 2, 1);
  pl->addWidget(c.PerpTUBackgroundLabel, 2, 2);
  pl->addWidget(c.EditPerpTUBackground, 2, 3);
  l->addWidget(pg);
  auto* ag = new QGroupBox(QStringLiteral(" &Analysis parameters"));
  auto* al = new QHBoxLayout(ag);
  c.EditStartChannel = kit.Edit("EditStartChannel", "StartChannel");
  c.EditEndChannel = kit.Edit("EditEndChannel", "EndChannel");
  al->addWidget(new QLabel(QStringLiteral("&Start channel:")));
  al->addWidget(c.EditStartChannel);
  al->addWidget(new QLabel(QStringLiteral("&End channel:")));
  al->addWidget(c.EditEndChannel);
  l->addWidget(ag);
  c.ParamsPageControl = Named(new QTabWidget, "ParamsPageControl");
  c.ParametersGrid = Named(new TDBActiveGrid, "ParametersGrid");
  c.ParametersGrid->SetDataSet(module.Parameters);
  c.ParametersGrid->GetColumns().Add(QStringLiteral("Name"));
  c.ParametersGrid->GetColumns().Add(QStringLiteral("Value"));
  c.ParametersGrid->SetHelpContext(parametersHelp);
  c.ExtParametersGrid = Named(new TDBActiveGrid, "ExtParametersGrid");
  c.ExtParametersGrid->SetDataSet(module.ExtParameters);
  c.ExtParametersGrid->GetColumns().Add(QStringLiteral("LookupName"), QStringLiteral("Name"));
  c.ExtParametersGrid->GetColumns().Add(QStringLiteral("Value"));
  c.ExtParametersGrid->SetHelpContext(extParametersHelp);
  c.ParamsPageControl->addTab(c.ParametersGrid, QStringLiteral("Experimental Parameters"));
  c.ParamsPageControl->addTab(c.ExtParametersGrid, QStringLiteral("External Parameters"));
  l->addWidget(c.ParamsPageControl, 1);
  c.ParametersGrid->Grid->installEventFilter(owner);
  c.ExtParametersGrid->Grid->installEventFilter(owner);
  c.ExtParametersGrid->PMenu->addSeparator();
  QAction* pick = c.ExtParametersGrid->PMenu->addAction(QStringLiteral("Add To Pick List"));
  pick->setObjectName(QStringLiteral("AddToPickListItem"));
  pick->setToolTip(QStringLiteral("Add Parameters To Pick List"));
  QObject::connect(pick, &QAction::triggered, owner, [&c] {
    if (c.OnAddToPickList) c.OnAddToPickList();
  });
  return timeStepLabel;
}

TDBEdit* TDataSetParameterControls::RefusedParameter(bool timeStep, QString& message) const {
  const auto refuse = [&message](TDBEdit* edit, const char* text) {
    message = QLatin1String(text);
    return edit;
  };
  if (timeStep) {
    if (EditTimeStep->text().isEmpty()) return refuse(EditTimeStep, "Field 'TimeStep' is required.");
    if (WizardEditNumber(EditTimeStep) <= 0)
      return refuse(EditTimeStep, "Field 'TimeStep' must be more than zero.");
  }
  if (!EditStartChannel->text().isEmpty() && StrToInt(EditStartChannel->text().toStdString()) < 0)
    return refuse(EditStartChannel, "Start channel must be positive");
  if (!EditEndChannel->text().isEmpty() && StrToInt(EditEndChannel->text().toStdString()) < 0)
    return refuse(EditEndChannel, "End channel must be positive");
  for (TDBEdit* e : {EditParDarkNoise, EditParTUBackground, EditPerpDarkNoise, EditPerpTUBackground})
    if (WizardEditNumber(e) < 0) return refuse(e, "Field value must be positive");
  return nullptr;
}

}  // namespace nv
