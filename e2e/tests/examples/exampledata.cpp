#include "e2e/tests/examples/exampledata.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "analysisdb/newanalysisdb.h"
#include "analysisdb/storedanalysiswriter.h"
#include "engine/experim.h"
#include "engine/programloader.h"
#include "framework/convolution.h"
#include "framework/criterion.h"
#include "framework/dataset.h"
#include "framework/dbinfonode.h"
#include "framework/dllloader.h"
#include "framework/pluginroot.h"
#include "framework/thmodel.h"
#include "measurementdb/measurementschema.h"
#include "readers/tests/support/phdbuilder.h"
#include "platform/aliasfile.h"
#include "platform/database.h"
#include "syslib/numtext.h"
#include "testsupport/experimentsetup.h"

namespace nvexamples {

namespace {

constexpr double kResponseCentre = 1.5;  // ns
constexpr double kResponseWidth = 0.06;  // ns, standard deviation of the Gaussian pulse
constexpr double kDecayPeak = 20000;     // counts at the decay maximum
constexpr double kResponsePeak = 10000;  // counts at the response maximum

std::vector<double> ResponseShape() {
  std::vector<double> r(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    const double z = (i * kTimeStep - kResponseCentre) / kResponseWidth;
    r[i] = std::exp(-0.5 * z * z);
  }
  return r;
}

std::vector<unsigned> Counted(const std::vector<double>& shape, double peak, std::mt19937& random) {
  double top = 0;
  for (double v : shape) top = std::max(top, v);
  std::vector<unsigned> counts(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    const double mean = shape[i] * peak / top;
    counts[i] = mean > 0 ? static_cast<unsigned>(std::poisson_distribution<long>(mean)(random)) : 0u;
  }
  return counts;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray PHDFile(const std::vector<std::vector<unsigned>>& curves, const char* comment) {
  nvtest::PHDContent content;
  content.creationTime = "14/03/06 10:00:00";
  content.comment = comment;
  content.resolutions = {static_cast<float>(kTimeStep)};
  // Recorded one after another from the creation time on (seconds since 1970,
  // 14 March 2006 10:00:00 UTC), ten minutes each.
  uint32_t recorded = 1142330400;
  for (const auto& c : curves) {
    content.curveContents.push_back(nvtest::Curve(c));
    content.curveContents.back().timeOfRecording = recorded;
    recorded += 600;
  }
  const std::string bytes = nvtest::BuildPHD(content);
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One number a line: the column the text import reads.
QByteArray CurveText(const std::vector<unsigned>& counts) {
  QByteArray text;
  for (unsigned c : counts) text += QByteArray::number(c) + '\n';
  return text;
}

QString CurveField(const std::vector<unsigned>& counts) {
  QString text;
  for (unsigned c : counts) text += QString::number(c) + QLatin1Char(' ');
  return text;
}

// The measurements the stored analyses name: data sets 1 to 3 are the three
// levels with their responses (observations 2k-1 and 2k of data set k), 4 is a
// polarised pair made of the first level.
void WriteMeasurements(const QString& directory, const std::vector<TExampleCurves>& series) {
  nv::CreateMeasurementsDatabase(directory);
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  nv::TTransaction tx(db);
  db.Execute(QStringLiteral("INSERT INTO Samples (Sample) VALUES ('Quenching series')"));
  db.Execute(QStringLiteral("INSERT INTO PNames (Name) VALUES ('Concentration')"));
  int observation = 0;
  const auto addFile = [&](int dataSet, const QString& name, const QString& type, const QString& polarization,
                           const std::vector<unsigned>& counts) {
    ++observation;
    db.Execute(
        QStringLiteral("INSERT INTO Observations (ObservationID, FileName, Type, Polarization, NumChannels, "
                       "\"File\") VALUES (?, ?, ?, ?, ?, ?)"),
        {observation, name, type, polarization, kChannels, CurveField(counts)});
    db.Execute(QStringLiteral("INSERT INTO Relation (DataSetID, ObservationID) VALUES (?, ?)"),
               {dataSet, observation});
  };
  for (int id = 1; id <= 4; ++id) {
    const bool polarised = id == 4;
    const TExampleCurves& curves = series[polarised ? 0 : id - 1];
    const QString name = polarised ? QStringLiteral("polarised") : QString::fromLatin1(kSeries[id - 1].name);
    db.Execute(
        QStringLiteral("INSERT INTO DataSets (DataSetID, Name, SampleID, ObservDate, IsPolarization, "
                       "IsConvolution, IsReference, IsBackground, IsMultiExcitation, TimeStep, "
                       "Dimension, GFactorSam) VALUES (?, ?, 1, '2006-03-14', ?, 1, 0, 0, 0, ?, 2, 1)"),
        {id, name, polarised ? 1 : 0, kTimeStep});
    if (polarised) {
      std::vector<unsigned> perpendicular(curves.decay.size());
      for (size_t i = 0; i < perpendicular.size(); ++i) perpendicular[i] = curves.decay[i] / 2;
      addFile(id, name + QStringLiteral("_par"), QStringLiteral("Sample"), QStringLiteral("Parallel"),
              curves.decay);
      addFile(id, name + QStringLiteral("_perp"), QStringLiteral("Sample"), QStringLiteral("Perpendicular"),
              perpendicular);
      addFile(id, name + QStringLiteral("_irf_par"), QStringLiteral("Scatter"), QStringLiteral("Parallel"),
              curves.response);
      addFile(id, name + QStringLiteral("_irf_perp"), QStringLiteral("Scatter"),
              QStringLiteral("Perpendicular"), curves.response);
    } else {
      addFile(id, name, QStringLiteral("Sample"), QStringLiteral("Not Polarized"), curves.decay);
      addFile(id, name + QStringLiteral("_irf"), QStringLiteral("Scatter"), QStringLiteral("Not Polarized"),
              curves.response);
      db.Execute(
          QStringLiteral("INSERT INTO ExtParameters (DataSetID, Name, Value) VALUES (?, 'Concentration', ?)"),
          {id, kSeries[id - 1].concentration});
    }
  }
  tx.Commit();
  db.Close();
}

// A stored template of the series' analysis: one two-exponential model.
void WriteTemplate(const QString& directory) {
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  QString parameters;
  const double starts[4] = {kSeries[1].fast, kLifetimes[0], kSeries[1].slow, kLifetimes[1]};
  const char* names[4] = {"A1", "T1", "A2", "T2"};
  for (int i = 0; i < 4; ++i)
    parameters +=
        QStringLiteral("%1{Fluorescence;0;100;%2;0;-1;}").arg(QLatin1String(names[i])).arg(starts[i]);
  db.Execute(QStringLiteral("INSERT INTO Templates (Name, Type, Template, Description) VALUES (?, ?, ?, ?)"),
             {kTemplateName, QStringLiteral("Fluorescence"),
              QStringLiteral("Groups{}Models{Exponential{Quenching;Submodels{}Properties{}Parameters{") +
                  parameters + QStringLiteral("}}}Structure{0;}"),
              QStringLiteral("Two lifetimes shared by the quenching series")});
  db.Close();
}

// A measured data set of level k (data set k + 1 of the measurements), as the
// main program adds it from the measurements database: the decay and its
// response from their observation rows, the whole range analysed.
nv::TFluorDataSet* AddLevel(nv::TExperiment& e, int k, const TExampleCurves& curves) {
  nvtest::TMeasuredSet set;
  set.id = k + 1;
  set.name = kSeries[k].name;
  set.channels = kChannels;
  set.timeStep = kTimeStep;
  set.curves = {{nvtest::TCurveGroup::Sample, 2 * k + 1, CurveField(curves.decay).toStdString()},
                {nvtest::TCurveGroup::Response, 2 * k + 2, CurveField(curves.response).toStdString()}};
  set.externals = {"Concentration=" + nv::FloatToStrWithPoint(kSeries[k].concentration)};
  return nvtest::AddMeasuredDataSet(e, set);
}

// A two-exponential model of one data set, started away from the true values
// so that the stored result is the fit's own. The example responses hold no
// scattered light and no background, so those two terms stay at zero; the
// shift and the constant background are fitted.
nv::TTheoreticalModel* AddModel(nv::TExperiment& e, const std::string& name, nv::TFluorDataSet* set) {
  nv::TTheoreticalModel* m = nvtest::AddModelOver(e, name, "Exponential", set);
  nvtest::StartTwoExponentials(m);
  return m;
}

std::unique_ptr<nv::TExperiment> NewExperiment(const std::string& name) {
  auto e = std::make_unique<nv::TExperiment>();
  e->Name = name;
  e->MeasureAlias = kMeasurementsAlias.toStdString();
  e->SetCriterion("Quadra");
  e->SetFQCriteria({"NPDF"});
  return e;
}

// The stored analyses: analyses 1 and 2 fit the first two levels on their own,
// analysis 3 fits the whole series with the two lifetimes linked across it.
// Each is a real fit of the example measurements by the plug-ins of the build.
void WriteAnalyses(const QString& directory, const std::vector<TExampleCurves>& series,
                   const std::function<void(const QString&)>& progress) {
  nv::TDllLoader loader(nv::LibFolder(), nullptr);
  nv::SetProgramLoader(&loader);
  struct TLoaderReset {
    ~TLoaderReset() { nv::SetProgramLoader(nullptr); }
  } reset;

  std::vector<std::unique_ptr<nv::TExperiment>> analyses;
  for (int k = 0; k < 2; ++k) {
    // Named after what they hold: "Quenching 0 mM", "Quenching 50 mM".
    auto e = NewExperiment(
        "Quenching " + std::to_string(std::lround(kSeries[static_cast<size_t>(k)].concentration)) + " mM");
    AddModel(*e, "Model 1", AddLevel(*e, k, series[static_cast<size_t>(k)]));
    analyses.push_back(std::move(e));
  }
  auto global = NewExperiment("Quenching series, lifetimes linked");
  std::vector<nv::TTheoreticalModel*> models;
  for (int k = 0; k < 3; ++k)
    models.push_back(AddModel(*global, "Model " + std::to_string(k + 1),
                              AddLevel(*global, k, series[static_cast<size_t>(k)])));
  nvtest::LinkAcross(*global, models, {"tau1", "tau2"});
  analyses.push_back(std::move(global));

  nv::CreateAnalysisDatabase(directory);
  nv::TDatabase db;
  db.SetDirectory(directory);
  db.Open();
  {
    nv::TStoredAnalysisWriter writer(db);
    nv::TTransaction tx(db);
    for (size_t i = 0; i < analyses.size(); ++i) {
      nv::TExperiment& e = *analyses[i];
      progress(QStringLiteral("Fitting and storing analysis %1 of %2, \"%3\"")
                   .arg(i + 1)
                   .arg(analyses.size())
                   .arg(QString::fromStdString(e.Name)));
      e.RunAnalysis();
      // A fit that stops short of the noise would store curves that miss the data.
      const double quality = e.Criterion->TotalValue;
      if (!(quality > 0.5 && quality < 1.5))
        throw std::runtime_error(e.Name + ": the fit ended at a criterion value of " +
                                 std::to_string(quality));
      nv::TStoredAnalysis stored = e.Stored();
      stored.date = QDate(2006, 3, 14).addDays(static_cast<qint64>(i)).toString(Qt::ISODate).toStdString();
      stored.description = i < 2 ? "Two lifetimes of " + std::string(kSeries[i].name)
                                 : std::string("Two lifetimes shared by the quenching series");
      writer.Write(stored);
    }
    tx.Commit();
  }
  db.Close();
}

}  // namespace

std::vector<TExampleCurves> MakeSeries() {
  std::mt19937 random(kSeed);
  const std::vector<double> response = ResponseShape();
  std::vector<TExampleCurves> series;
  for (const TQuencherLevel& level : kSeries) {
    std::vector<double> decay(kChannels);
    for (int i = 0; i < kChannels; ++i) {
      const double t = i * kTimeStep;
      decay[i] = level.fast * std::exp(-t / kLifetimes[0]) + level.slow * std::exp(-t / kLifetimes[1]);
    }
    // The same trapezoid convolution the fit uses, so the lifetimes come back unbiased.
    nv::TrapezoidConvolution(decay.data(), response.data(), kChannels, 0, kTimeStep);
    TExampleCurves curves;
    curves.decay = Counted(decay, kDecayPeak, random);
    curves.response = Counted(response, kResponsePeak, random);
    series.push_back(std::move(curves));
  }
  return series;
}

void WriteExamples(const QString& folder, const std::function<void(const QString& step)>& progress) {
  const auto step = [&](const QString& text) {
    if (progress) progress(text);
  };
  QDir dir(folder);
  step(QStringLiteral("Writing the decays and their responses to %1 (%2, %3, %4/)")
           .arg(QDir(folder).absolutePath(), kDecayFile, kResponseFile, kTextFolder));
  if (!dir.mkpath(kTextFolder)) throw std::runtime_error("cannot make " + folder.toStdString());
  const std::vector<TExampleCurves> series = MakeSeries();
  std::vector<std::vector<unsigned>> decays, responses;
  for (size_t k = 0; k < series.size(); ++k) {
    decays.push_back(series[k].decay);
    responses.push_back(series[k].response);
    const QString stem = dir.filePath(kTextFolder + QLatin1Char('/') + QLatin1String(kSeries[k].name));
    WriteFile(stem + QStringLiteral(".txt"), CurveText(series[k].decay));
    WriteFile(stem + QStringLiteral("_irf.txt"), CurveText(series[k].response));
  }
  WriteFile(dir.filePath(kDecayFile), PHDFile(decays, "quenching series 0, 50, 100 mM"));
  WriteFile(dir.filePath(kResponseFile), PHDFile(responses, "instrument response"));

  // Fresh databases: the stored analyses name the example measurements by row.
  for (const QString& sub : {kAnalysisFolder, kMeasurementsFolder}) {
    QDir(dir.filePath(sub)).removeRecursively();
    if (!dir.mkpath(sub)) throw std::runtime_error("cannot make " + dir.filePath(sub).toStdString());
  }
  step(QStringLiteral("Writing the measurements database %1/").arg(kMeasurementsFolder));
  WriteMeasurements(dir.filePath(kMeasurementsFolder), series);
  step(QStringLiteral("Writing the analysis database %1/").arg(kAnalysisFolder));
  WriteAnalyses(dir.filePath(kAnalysisFolder), series, step);
  step(QStringLiteral("Writing the template \"Quenching\""));
  WriteTemplate(dir.filePath(kAnalysisFolder));
  nv::TAliasFile aliases;
  step(QStringLiteral("Entering the aliases %1 and %2 in %3")
           .arg(kAnalysisAlias, kMeasurementsAlias, aliases.UserFile()));
  aliases.SetAlias(kAnalysisAlias, QDir(dir.filePath(kAnalysisFolder)).absolutePath());
  aliases.SetAlias(kMeasurementsAlias, QDir(dir.filePath(kMeasurementsFolder)).absolutePath());
}

}  // namespace nvexamples
