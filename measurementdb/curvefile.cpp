#include "measurementdb/curvefile.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "readers/filedataloader.h"

namespace nv {

namespace {

// Drops the header and applies the settings, as every read of a curve file does.
// A header longer than the file is said in words, not as the list index the
// reader ran out of.
void Prepare(TFileDataLoader& reader, const TCurveTextOptions& options) {
  reader.HeaderRows = options.HeaderRows;
  const int lines = reader.LineCount();
  try {
    reader.SkipHeader(options.SkipLabelLine);
  } catch (const std::out_of_range&) {
    throw EFileDataError("The file has " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                         ", no more than its header; it holds no values.");
  }
  reader.SetSkipFirstLine(false);
  reader.CommaSeparated = options.CommaSeparated;
  reader.ReverseOrder = !options.InFileOrder;
}

}  // namespace

TCurveText ReadCurveText(const std::string& path, TCurveLayout layout, int column,
                         const TCurveTextOptions& options) {
  std::unique_ptr<TFileDataLoader> reader;
  switch (layout) {
    case TCurveLayout::Values:
      reader = std::make_unique<TFileDataLoader>(path);
      break;
    case TCurveLayout::TimeAndValue:
      reader = std::make_unique<TTwoColumnFileDataLoader>(path);
      break;
    case TCurveLayout::Columns: {
      auto columns = std::make_unique<TNColumnFileDataLoader>(path);
      columns->ColumnOffset = std::max(column, 0);
      reader = std::move(columns);
      break;
    }
  }
  Prepare(*reader, options);
  TCurveText curve;
  curve.Text = reader->GetDataText(curve.Count);
  return curve;
}

double ReadCurveTimeStep(const std::string& path, const TCurveTextOptions& options) {
  TTwoColumnFileDataLoader reader(path);
  Prepare(reader, options);
  return reader.GetTimeStep();
}

std::vector<std::string> ReadCurveColumns(const std::string& path, int first,
                                          const TCurveTextOptions& options, int& columns, int32_t& count) {
  TNColumnFileDataLoader reader(path);
  Prepare(reader, options);
  // The columns are counted on the second line after the header.
  if (reader.LineCount() < 2)
    throw EFileDataError(
        "The file has fewer than two lines after its header; its columns cannot be counted.");
  columns = reader.GetColumnsCount();
  return reader.GetColumnTexts(first, columns, count);
}

}  // namespace nv
