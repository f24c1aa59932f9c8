/*
 * Fills the raw curves of the owning data set from six groups of measured lines, and moves those
 * groups to and from stored form. Update does nothing unless Modified is set; it opens the lines
 * first, then sums Binning channels into each point and finishes with the polarised pair.
 * LoadFromDataBase ends in LoadStored, which compares group by group and invalidates the source
 * only when something differs, so an identical load causes no reading.
 */
#include "framework/expdatasrc.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "framework/dataset.h"
#include "framework/numberfiles.h"
#include "framework/dbinfonode.h"
#include "framework/infodescriptor.h"
#include "framework/storednodes.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

void Zero(double* a, int n) {
  if (a != nullptr) std::fill(a, a + n, 0.0);
}

// What names a group line in a message: the observation identifier of counts
// held in memory, else the file path.
std::string LineName(const std::string& line) {
  // For a line such as "12=5 7 9" only "observation 12" goes into the message, not the counts.
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? line : "observation " + line.substr(0, eq);
}

}  // namespace

TExperimentalDataSource::TExperimentalDataSource() : FileGroups(GroupsCount) {}
TExperimentalDataSource::~TExperimentalDataSource() = default;

void TExperimentalDataSource::BuildInfoDescriptor(TInfoDescriptorNode* node) {
  TBaseObject::BuildInfoDescriptor(node);
  node->Kind = "DataSource";
}

std::string TExperimentalDataSource::GetCaption() { return "Source: measured data"; }

void TExperimentalDataSource::Update() {
  if (!Modified) return;
  assert(Owner != nullptr);
  TFluorDataSet& d = *Owner;
  // The loader comes before any write to the data set, so a line that fails to open throws with
  // the curves untouched and Modified still set.
  TLoader loader(FileGroups);
  if (!loader.Ok)
    throw std::runtime_error("Cannot read the measured data of " + LineName(loader.FailedLine) + ".");
  // Arrays the flags call for must exist before they are filled.
  d.AllocateCurves();
  const int n = d.PointsCount();
  const int b = d.Binning;
  loader.Start();
  if (d.Polarization) {
    Zero(d.CompoundMain, n);
    Zero(d.CompoundAdd, n);
    if (d.Convolution) {
      Zero(d.InstrumentalMain, n);
      Zero(d.InstrumentalAdd, n);
    }
    if (d.Background) {
      Zero(d.BackgroundMain, n);
      Zero(d.BackgroundAdd, n);
    }
    // With Binning 4 and 10 measured channels, points 0 and 1 sum four channels each, point 2 sums
    // channels 8 and 9, and later points keep the zero set above.
    for (int i = 0; i < n && !loader.AtEnd(); ++i) {
      for (int j = 0; j < b && !loader.AtEnd(); ++j) {
        loader.Next();
        d.CompoundMain[i] += loader.CompoundMain;
        d.CompoundAdd[i] += loader.CompoundAdd;
        if (d.Convolution) {
          d.InstrumentalMain[i] += loader.InstrumentalMain;
          d.InstrumentalAdd[i] += loader.InstrumentalAdd;
        }
        if (d.Background) {
          d.BackgroundMain[i] += loader.BackgroundMain;
          d.BackgroundAdd[i] += loader.BackgroundAdd;
        }
      }
    }
  } else {
    // Without polarisation only the main groups are used: compound and instrumental counts go to
    // the Total curves, while the background stays in BackgroundMain.
    Zero(d.CompoundTotal, n);
    if (d.Convolution) Zero(d.InstrumentalTotal, n);
    if (d.Background) Zero(d.BackgroundMain, n);
    for (int i = 0; i < n && !loader.AtEnd(); ++i) {
      for (int j = 0; j < b && !loader.AtEnd(); ++j) {
        loader.Next();
        d.CompoundTotal[i] += loader.CompoundMain;
        if (d.Convolution) d.InstrumentalTotal[i] += loader.InstrumentalMain;
        if (d.Background) d.BackgroundMain[i] += loader.BackgroundMain;
      }
    }
  }
  // Needs the finished sums, so it follows both branches.
  PreparePolarizedCurves();
  TFluorDataSource::Update();
}

void TExperimentalDataSource::SaveToDataBase(TDBInfoNode* node) {
  TStoredDataSet stored;
  Store(stored);
  StoredSourceNode(stored, *node);
}

void TExperimentalDataSource::LoadFromDataBase(TDBInfoNode* node) {
  TStoredDataSet stored;
  // Parsed into a local first, so an exception here leaves FileGroups as it was.
  StoredSourceFromNode(*node, true, stored);
  LoadStored(stored);
}

void TExperimentalDataSource::Store(TStoredDataSet& stored) { stored.sourceGroups = FileGroups; }

void TExperimentalDataSource::LoadStored(const TStoredDataSet& stored) {
  bool changed = false;
  // Fewer than six stored groups leave the remaining ones unchanged: two stored groups touch only
  // groups 0 and 1.
  const std::size_t count = std::min<std::size_t>(stored.sourceGroups.size(), GroupsCount);
  for (std::size_t k = 0; k < count; ++k) {
    if (stored.sourceGroups[k] != FileGroups[k]) {
      FileGroups[k] = stored.sourceGroups[k];
      changed = true;
    }
  }
  if (!changed) return;
  Invalidate();
  // A source without an owner may be loaded, whereas Update requires one.
  if (Owner != nullptr) Owner->ReloadNeeded = true;
}

std::int32_t TExperimentalDataSource::GroupID(int group) const {
  const auto& lines = FileGroups[static_cast<std::size_t>(group)];
  if (lines.empty()) return 0;
  const TSourceCurve& first = lines.front();
  return StrToInt(first.path.empty() ? first.id : first.path);
}

}  // namespace nv
