#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "measurementdb/curvefile.h"

namespace nv {

// An import plan: what an import of measurement files writes into the
// measurements database, stated as plain values. The import wizards read their
// controls into a plan; TImportService (importservice.h) writes it.

// A field of a row that an import writes: its value, or a text that the field
// converts as its type requires.
struct TFieldValue {
  QString Name;
  QVariant Value;
  bool Text = false;
};
using TFieldValues = std::vector<TFieldValue>;

// The data set an import writes into: the one its caller holds, being entered
// or shown. It is stored first, with these fields given to it.
struct TImportTarget {
  TFieldValues Fields;
  bool OnlyRaiseFlags = false;   // the fields are flags that are switched on, never off
  bool DefaultTimeStep = false;  // an empty time step becomes 1
  bool StoreEdited = true;       // false: only a new data set is stored; an edited one stays in edit
};

// One listed file.
struct TImportFile {
  QString Path;   // where it is read
  QString Name;   // its name as listed, with its extension
  int List = -1;  // where the caller lists it (to show the file that stopped an import)
  int Row = -1;
};

// Files that are stored with one type and polarization.
struct TImportList {
  std::vector<TImportFile> Files;
  QString Type;          // "Sample", "Scatter", "Reference", "Background"; empty: left to the user
  QString Polarization;  // "Parallel", "Perpendicular", "Not Polarized"; empty: left to the user
  TCurveLayout Layout = TCurveLayout::TimeAndValue;  // how a text file of one curve holds it
};

// How the curves of a text file become stored files.
enum class TTextFileKind {
  OneCurve,           // one stored file a file; a stored file of the same title and type is asked about
  TimeAndTwoCurves,   // time, parallel, perpendicular: "<title>_v" and "<title>_h" of the list's type
  ResponseAndSample,  // response, sample: "<title>_irf/ref" of the response type and "<title>_data"
};

// Text files.
struct TTextImport {
  TCurveTextOptions Options;
  TTextFileKind Kind = TTextFileKind::OneCurve;
  QString ResponseType = QStringLiteral("Scatter");  // ResponseAndSample: "Scatter" or "Reference"
  bool AskByTitle = false;  // the stored-file question names the file's title, not its listed name
  bool LinkOnce = false;    // a stored file the data set holds already keeps its one link
  // After the files: the polarized data set also as a parallel and a
  // perpendicular one (with total instrument responses when WithTotal).
  bool SplitPolarized = false;
  bool SplitWithTotal = false;
  // More than 0: the first file of each sample list holds several curves side
  // by side, and each column from this one on becomes a data set of its own
  // ("<name>_<n>", n its curve's number), linked to the lists' response and
  // background files of its polarization.
  int ColumnDataSetsFrom = 0;
};

// PHD histogram files.
struct TPHDImport {
  bool SingleFile = false;  // one list whose files hold every curve; type and polarization are the user's
  int32_t BackgroundAction = 0;  // TICFDData::TAction of background and scatter files
  int32_t ScatterAction = 0;
  bool DataSetPerSample = false;  // a data set for each sample curve, sharing the other files
  // The kind of the data set: which units the import brings.
  bool Polarized = false, Convolved = false, Background = false;
};

// A parameter of a data set: a number is an external parameter (its name joins
// the pick list), any other text an experimental one.
struct TParameterValue {
  QString Name;
  QString Text;
  std::optional<double> Number;
};

// One data set of a table of data sets: its fields (the first data set's are
// given to the target; every further one starts from the target's stored
// fields), its parameters and its stored files.
struct TTableDataSet {
  TFieldValues Fields;
  std::vector<TParameterValue> Parameters;
  std::vector<TFieldValues> Files;
};

enum class TImportFormat { TextFiles, PHDFiles, DataSetTable };

struct TImportPlan {
  TImportFormat Format = TImportFormat::TextFiles;
  TImportTarget Target;
  std::vector<TImportList> Lists;  // read in this order (files of the two first formats)
  QString FilesGroup;              // the group name of every new stored file; empty: none
  TTextImport Text;
  TPHDImport PHD;
  std::vector<TTableDataSet> DataSets;  // DataSetTable
};

}  // namespace nv
