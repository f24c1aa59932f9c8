#include "halyard/cfdwizard.h"

#include <QCheckBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSqlQuery>

#include "dbcomponents/datasource.h"
#include "dbcomponents/dbcontrols.h"
#include "halyard/dbmodule.h"
#include "halyard/readers/iphdpqdata.h"
#include "halyard/readers/measurementsink.h"
#include "platform/database.h"
#include "platform/dataset.h"
#include "syslib/hostservices.h"

namespace nv {

// The sink the importer writes through: passes every call on and keeps the id
// of every observation appended, so that exactly those rows are linked.
class TCFDWizard::TRecordingSink : public TMeasurementSink {
 public:
  explicit TRecordingSink(TMeasurementSink& inner) : inner_(inner) {}
  std::string DataSetDescription() override { return inner_.DataSetDescription(); }
  double DataSetTimeStep() override { return inner_.DataSetTimeStep(); }
  void PostDataSetFields(const TDataSetImportFields& fields) override { inner_.PostDataSetFields(fields); }
  int32_t AppendObservation(const TObservationRecord& record) override {
    const int32_t id = inner_.AppendObservation(record);
    Appended.push_back(id);
    return id;
  }
  void LinkObservation(int32_t observationID) override { inner_.LinkObservation(observationID); }

  std::vector<int> Appended;

 private:
  TMeasurementSink& inner_;
};

namespace {

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

int CheckedIndex(QRadioButton* const (&buttons)[3]) {
  for (int i = 0; i < 3; ++i)
    if (buttons[i]->isChecked()) return i;
  return 0;
}

void ImportWarning(const std::string& text) {
  Host().ShowBox({text, "File Import Warning", TBoxIcon::kWarning, bbOk, mrOk, TBoxBeep::kIcon});
}

}  // namespace

TCFDWizard::TCFDWizard(TDBModule& module, QWidget* owner, TMeasurementSink* sink)
    : TDBDSWizardForm(module, owner),
      sink_(std::make_unique<TRecordingSink>(sink ? *sink : module.Sink())),
      importer_(std::make_unique<TIPHDPQData>(*sink_)) {
  setObjectName(QStringLiteral("CFDWizard"));
  setWindowTitle(QStringLiteral("Import PHD (PicoQuant) Data Wizard"));
  HelpTopic = 6100;
  // The group name, the date and the time step come from the files.
  for (QWidget* w :
       std::initializer_list<QWidget*>{EditGroupName, GroupNameLabel, GroupAddLabel, EditObservDate,
                                       DateLabel, CurrentDateBtn, FilesTypeGroupBox})
    w->hide();
  DSCreationTypeRadioGroup->show();
  SingleFileCheckBox->show();
  EditTimeStep->setEnabled(false);
  TimeStepLabel->setEnabled(false);
  ScaterActionButtons[0]->setChecked(true);
  BGActionButtons[0]->setChecked(true);
}

TCFDWizard::~TCFDWizard() = default;

void TCFDWizard::ImportData() {
  FirstFile = true;
  const bool single = SingleFileCheckBox->isChecked();
  importer_->SingleFile = single;
  importer_->BackgroundAction = single ? 0 : CheckedIndex(BGActionButtons);
  importer_->ScatterAction = single ? 0 : CheckedIndex(ScaterActionButtons);
  importer_->FilesGroup = GroupNameEdit->text().toStdString();
  sink_->Appended.clear();

  TDataSet* d = M().DataSets;
  BeforeStoreRow();
  if (d->State() != TDataSetState::Browse) d->Post();

  if (single) {
    if (!ImportList(SMainPaths, Items(SMainListBox), QString(), QString())) {
      Abandoned = true;
      return;
    }
    d->Edit();
  } else {
    const bool pol = IsPolarization->isChecked();
    const QString compound =
        ScatterRadioButton->isChecked() ? QStringLiteral("Scatter") : QStringLiteral("Reference");
    struct TList {
      const QStringList* paths;
      const QListWidget* box;
      QString polarization;
      QString type;
    };
    std::vector<TList> lists;
    const auto component = [&](const QStringList& mainPaths, const QListWidget* main,
                               const QStringList& addPaths, const QListWidget* add, const QString& type) {
      if (pol) {
        lists.push_back({&mainPaths, main, QStringLiteral("Parallel"), type});
        lists.push_back({&addPaths, add, QStringLiteral("Perpendicular"), type});
      } else {
        lists.push_back({&mainPaths, main, QStringLiteral("Not Polarized"), type});
      }
    };
    component(SMainPaths, SMainListBox, SAddPaths, SAddListBox, QStringLiteral("Sample"));
    if (IsConvolution->isChecked()) component(CMainPaths, CMainListBox, CAddPaths, CAddListBox, compound);
    if (IsBackground->isChecked())
      component(BMainPaths, BMainListBox, BAddPaths, BAddListBox, QStringLiteral("Background"));
    for (const TList& list : lists) {
      if (!ImportList(*list.paths, Items(list.box), list.polarization, list.type)) {
        Abandoned = true;
        return;
      }
    }
    ReadingFile(nullptr, -1);
    LinkImportedRows(sink_->Appended);
  }
  if (importer_->HasWarning) ImportWarning(importer_->WarningText);
}

QStringList TCFDWizard::FileTypes() const {
  return {QStringLiteral("PHD files (*.phd)"), QStringLiteral("All files (*)")};
}

void TCFDWizard::BeforeStoreRow() {
  TDataSet* d = M().DataSets;
  d->UpdateRecord();
  TField* step = d->FieldByName(QStringLiteral("TimeStep"));
  if (!step->IsNull()) return;
  if (d->State() == TDataSetState::Browse) d->Edit();
  step->SetAsFloat(1);
}

bool TCFDWizard::ImportList(const QStringList& folders, const QStringList& names, const QString& polarization,
                            const QString& type) {
  importer_->FirstFile = FirstFile;
  const int n = static_cast<int>(std::min(folders.size(), names.size()));
  for (int i = 0; i < n; ++i) {
    ReadingFile(&folders, i);
    const QString& item = names[i];
    const int dot = item.lastIndexOf(QLatin1Char('.'));
    const QString name = dot > 0 ? item.left(dot) : item;
    const QString path = folders[i] + item;
    if (!importer_->ImportFile(path.toStdString(), name.toStdString(), polarization.toStdString(),
                               type.toStdString())) {
      FirstFile = importer_->FirstFile;
      return false;
    }
  }
  FirstFile = importer_->FirstFile;
  return true;
}

void TCFDWizard::LinkImportedRows(const std::vector<int>& observationIDs) {
  struct TRow {
    int id;
    bool sample;
  };
  std::vector<TRow> rows;
  if (!observationIDs.empty()) {
    QStringList marks;
    QVariantList ids;
    for (int id : observationIDs) {
      marks << QStringLiteral("?");
      ids << id;
    }
    QSqlQuery q = M().CurrentDatabase->Run(
        QStringLiteral("SELECT ObservationID, Type FROM Observations WHERE "
                       "ObservationID IN (") +
            marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY ObservationID"),
        ids);
    while (q.next()) rows.push_back({q.value(0).toInt(), q.value(1).toString() == QLatin1String("Sample")});
  }
  const bool pol = IsPolarization->isChecked();
  const bool conv = IsConvolution->isChecked();
  const bool back = IsBackground->isChecked();
  const size_t expected = static_cast<size_t>((1 + (conv ? 1 : 0) + (back ? 1 : 0)) * (pol ? 2 : 1));
  TDataSet* d = M().DataSets;
  const int own = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();

  const auto correctBM = [&] {
    if (!back) return;
    TField* par = d->FieldByName(QStringLiteral("ParBMFactor"));
    if (par->AsFloat() == importer_->ParBMCorrection) return;
    TField* perp = d->FieldByName(QStringLiteral("PerpBMFactor"));
    d->Edit();
    par->SetAsFloat(par->AsFloat() * importer_->ParBMCorrection);
    perp->SetAsFloat(perp->AsFloat() * importer_->PerpBMCorrection);
    d->Post();
  };
  const auto linkAll = [&] {
    correctBM();
    for (const TRow& row : rows) Link(own, row.id);
  };

  if (DSCreateSingleRadio->isChecked() || rows.size() == expected) {
    linkAll();
    return;
  }
  if (importer_->SampleUnits <= 1) {
    // Nothing to split into several data sets: the rows go to the one data set.
    linkAll();
    return;
  }
  const int scatterUnits = conv ? (pol ? 2 : 1) : 0;
  const int backgroundUnits = back ? (pol ? 2 : 1) : 0;
  if (importer_->ScatterUnits != scatterUnits || importer_->BackgroundUnits != backgroundUnits) {
    ImportWarning(
        "Creation of DataSets was aborted. Wizard can not create several DataSets if a number of Scatter "
        "and/or "
        "Background data units were imported. Please create DataSets manually.");
    return;
  }
  std::vector<int> shared, samples;
  for (const TRow& row : rows) (row.sample ? samples : shared).push_back(row.id);
  if (samples.empty()) return;
  correctBM();
  QVariantList saved;
  QString name;
  for (const TField* f : d->Fields()) {
    if (f->Lookup() || f->Calculated() ||
        f->FieldName().compare(QLatin1String("DataSetID"), Qt::CaseInsensitive) == 0)
      continue;
    saved << f->Value();
    if (f->FieldName().compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) name = f->AsString();
  }
  const bool hasParameters =
      M().CurrentDatabase
          ->ExecuteScalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM Parameters WHERE DataSetID = ?) + "
                                         "(SELECT COUNT(*) FROM ExtParameters WHERE DataSetID = ?)"),
                          {own, own})
          .toInt() > 0;
  Link(own, samples.front());
  for (int id : shared) Link(own, id);
  for (size_t n = 1; n < samples.size(); ++n) {
    d->DisableControls();
    try {
      d->Append();
      int i = 0;
      for (TField* f : d->Fields()) {
        if (f->Lookup() || f->Calculated() ||
            f->FieldName().compare(QLatin1String("DataSetID"), Qt::CaseInsensitive) == 0)
          continue;
        f->SetValue(saved.value(i++));
      }
      d->FieldByName(QStringLiteral("Name"))
          ->SetValue(name + QLatin1Char('.') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
      d->Post();
      const int id = d->FieldByName(QStringLiteral("DataSetID"))->AsInteger();
      if (hasParameters) M().CopyDataSetParameters(own);
      Link(id, samples[n]);
      for (int s : shared) Link(id, s);
    } catch (...) {
      if (d->State() != TDataSetState::Browse) d->Cancel();
      d->EnableControls();
      throw;
    }
    d->EnableControls();
  }
}

}  // namespace nv
