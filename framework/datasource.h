#pragma once
#include <cstdint>
#include <string>

#include "framework/baseobject.h"

namespace nv {

class TFluorDataSet;
struct TStoredDataSet;

// Common base of the data sources: fills the raw curves of its data set (sample,
// instrumental and background) and ends every update with the polarised-pair
// preparation.
//
// Virtual slot order after the seven of TBaseObject: the six identifier
// operations below, each giving the ObservationID of a file group (0 when the
// source has none).
class TFluorDataSource : public TBaseObject {
 public:
  TFluorDataSource();
  ~TFluorDataSource() override;

  // The data set whose arrays this source fills; not owned (the data set owns
  // the source and sets this link).
  TFluorDataSet* Owner = nullptr;
  // The next polarised preparation sets the data set's CompoundShift from the
  // instrumental peaks and clears this flag.
  bool DetectCompoundShift = true;

  // Hides the data set's raw display curves, then the base Invalidate; nothing
  // when already Modified.
  void Invalidate() override;

  virtual std::int32_t GetCompoundMainID();
  virtual std::int32_t GetCompoundAddID();
  virtual std::int32_t GetInstrumentalMainID();
  virtual std::int32_t GetInstrumentalAddID();
  virtual std::int32_t GetBackgroundMainID();
  virtual std::int32_t GetBackgroundAddID();

  // The source's part of the stored data set: writes it, and takes it (a
  // changed source is invalidated and asks its data set to read its curves
  // again). The base keeps and takes nothing.
  virtual void Store(TStoredDataSet& stored);
  virtual void LoadStored(const TStoredDataSet& stored);

  // Corrects the instrumental pair (shifts, dark noise clamped at 0), detects the
  // compound shift once, builds the total curves and the experimental
  // anisotropy. Overwrites the data set's point-count arrays, which must exist;
  // does nothing for data that is not polarised.
  void PreparePolarizedCurves();
};

// How the data set makes and asks a simulated source. The simulation code fills
// these (plain function pointers, so the record is ready before any static
// constructor runs); a data set switched to simulated data while Create is
// empty raises std::logic_error.
struct TSimulatedSourceHooks {
  // A new simulated source for the data set (the data set sets Owner and links).
  TFluorDataSource* (*Create)(TFluorDataSet* owner) = nullptr;
  // True while the source takes its time base from measured data ("Time Step"
  // and "Channels Count" are then read-only).
  bool (*TimeBaseFromMeasured)(TFluorDataSource* source) = nullptr;
  // True while the source's reference part is a measured one ("Ref. life time"
  // is then read-only).
  bool (*ReferenceFromMeasured)(TFluorDataSource* source) = nullptr;
};
extern TSimulatedSourceHooks SimulatedSourceHooks;

}  // namespace nv
