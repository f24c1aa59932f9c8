#pragma once
#include <string>
#include <utility>

#include "framework/datasource.h"

namespace nv {

class TTheoreticalModel;
class TBaseScatter;
class TBaseReference;
class TBaseBackground;
class TNoise;

// Data source of a simulated data set: computes the raw curves instead of
// reading counts. The sample decays come from a model plug-in object with its
// own parameter values, the instrumental curve from a scatter and optionally a
// reference part, the background from a background part and the counting noise
// from a noise part; the data set's correction values (response contribution,
// shifts, dark noise, background factors, uncorrelated background) are then
// added as a measurement would show them.
//
// Parts are chosen by type name ("None": no part). The model and a plug-in
// scatter are made and freed through ProgramLoader(); the other parts are owned.
class TSimulatedDataSource : public TFluorDataSource {
 public:
  TSimulatedDataSource();
  // Frees every part.
  ~TSimulatedDataSource() override;

  TTheoreticalModel* SourceModel = nullptr;
  TBaseScatter* Scatter = nullptr;
  TBaseReference* Reference = nullptr;
  TBaseBackground* Background = nullptr;
  TNoise* Noise = nullptr;
  // Peak count the noise gives the sample curve in the current update.
  double NoiseSampleMax = 0.0;

  // Caption "DataSource", one child per part (model, scatter, reference,
  // background, noise).
  void BuildInfoDescriptor(TInfoDescriptorNode* node) override;
  // "Source: simulation".
  std::string GetCaption() override;
  // Refuses a noise part whose sample maximum (or, for data with an
  // instrumental curve, whose instrumental maximum) is not above 0: the noise
  // scale would divide by it.
  bool ReadyForAnalysis(std::string& reason) override;
  // Computes all raw curves of the owner (its arrays must exist), prepares the
  // polarised curves and clears Modified. The owner's fitted-curve pointers,
  // range, shifts and reference flag are restored on every exit, also when the
  // model or a part throws. Whatever an absent model or part would fill is
  // zeroed first, so repeated updates give the same curves.
  void Update() override;
  // When up to date: "HMain=" etc. with the current curves ('.' decimals, each
  // followed by a blank); then five sub-nodes (model, scatter, reference,
  // background, noise), each the part's node followed by "Type=" + its name
  // (StoredSourceNode of Store).
  void SaveToDataBase(TDBInfoNode* node) override;
  // Saved curves only mark the owner for reloading (ReloadNeeded); each part is
  // created or kept by its "Type" and reads its sub-node when it holds more
  // (LoadStored of the node's stored form).
  void LoadFromDataBase(TDBInfoNode* node) override;
  // The stored form: the curves when up to date, and the five parts as stored
  // models of their part's class ("Model", "Scatter", "Reference",
  // "Background", "Noise"), each with its type ("None": no part); the model
  // part with its parameters.
  void Store(TStoredDataSet& stored) override;
  // Takes the stored form as LoadFromDataBase takes a node; a part of a class
  // the stored form does not hold stays as it is.
  void LoadStored(const TStoredDataSet& stored) override;

  std::string GetModelType();
  std::string GetScatterType();
  std::string GetReferenceType();
  std::string GetBackgroundType();
  std::string GetNoiseType();
  // A type the loader cannot create leaves the part absent (the loader shows
  // its message); the source is invalidated.
  void SetModelType(const std::string& name);
  void SetScatterType(const std::string& name);
  void SetReferenceType(const std::string& name);
  void SetBackgroundType(const std::string& name);
  void SetNoiseType(const std::string& name);
  // A scatter, reference or background of type "Measured" fixes the time base.
  bool HasMeasuredPart();
  bool HasMeasuredReference();

  // The largest of values[0..n-1]; 0 for n < 1.
  static double CurveMaximum(const double* values, int n);
  // Splits a shift into (decay shift o, instrumental shift w), both >= 0: for
  // shift >= 0 (shift, 0), else (shift + ceil(-shift), ceil(-shift)).
  static std::pair<double, double> SplitShift(double shift);

 private:
  void FreeModel();
  void FreeScatter();
  void Link(TBaseObject* part);
  void Unlink(TBaseObject* part);
  template <class T>
  void DeletePart(T*& part) {
    if (part == nullptr) return;
    Unlink(part);
    delete part;
    part = nullptr;
  }
  void CalculateDecays();
  void BuildSimulatedCurves();
};

// Fills SimulatedSourceHooks so that data sets can become simulated. Called
// once when the library loads; callable again (a test that replaced the hooks).
void InstallSimulatedSourceHooks();

}  // namespace nv
