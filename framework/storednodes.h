#pragma once
// The stored-experiment text of the stored values (framework/storedstate.h):
// the persistence nodes the objects write, made from the values and read back
// into them. Numbers are written with "." in the digits that read back exactly
// (FloatToStrExact), flags as "1"/"0" or "True"/"False" as each object writes
// them. Reading raises EConvertError for a value that is no number and
// std::runtime_error "The stored <what> has no "<key>" line" for a line a value
// needs.
#include <optional>
#include <string>
#include <vector>

#include "framework/storedstate.h"

namespace nv {

class TDBInfoNode;

// ---- numbers and curves

// A curve as stored: each value with its digits and one blank; a value that is
// no finite number is written as 0.
std::string StoredCurveText(const std::vector<double>& values);
// Every number of a stored curve text in order (the token reader of node
// texts); raises EConvertError for a token that is no number.
std::vector<double> StoredCurveFromText(const std::string& text);

// An interval bound as stored: the number short with "." (FormatNumberShort),
// "-" for none or for a value that is no finite number.
std::string StoredBoundText(const std::optional<double>& bound);
// A stored interval bound: none for "-" and for the empty text.
std::optional<double> StoredBound(const std::string& text);

// ---- parameters and groups

// The lines a parameter or group writes: Modified, Name, AnalysisType, Value,
// Fixed, LeftMargin, RightMargin, LeftDeviation, RightDeviation, NeedsCIAnalysis.
void StoredValueNode(const TStoredValueRow& row, TDBInfoNode& node);
// A model's parameter entry: those lines, then GlobalIndex and GroupIndex
// (empty for none).
void StoredParameterNode(const TStoredParameter& parameter, TDBInfoNode& node);
TStoredParameter StoredParameterFromNode(const TDBInfoNode& node);

// ---- plug-in objects, models and constraints

// Name/value lines (a line without "=" is a name with an empty value), but the
// lines of the skipped keys (compared without letter case).
std::vector<TStoredProperty> StoredProperties(const std::vector<std::string>& lines,
                                              const std::vector<std::string>& skipped = {});
void AddStoredProperties(const std::vector<TStoredProperty>& properties, TDBInfoNode& node);

// An object node: "Class" gives the type, the other lines the settings, the
// sub-nodes of sub-node 0 the children (other sub-nodes are not kept).
TStoredObject StoredObjectFromNode(const TDBInfoNode& node);
void StoredObjectNode(const TStoredObject& object, TDBInfoNode& node);

// A model node of the given class: its lines but Name and Type as settings;
// for a model with parameters sub-node 0 its sub-model entries (each with its
// "Type" line), sub-node 1 its parameter entries and sub-node 2 its
// constraint entries.
TStoredModel StoredModelFromNode(const TDBInfoNode& node, const std::string& modelClass);
// The node a model writes: its settings and, for a model with parameters, its
// three sub-nodes (an empty sub-model slot "(None)" is written as its "Type"
// line and two empty sub-nodes). Name and Type lines are the owner's.
void StoredModelNode(const TStoredModel& model, TDBInfoNode& node);
// A constraint entry: Type, AnalysisType and Name lines and its settings in
// sub-node 0 (read: the lines of sub-node 0, then its other lines).
TStoredConstraint StoredConstraintFromNode(const TDBInfoNode& entry);
void StoredConstraintNode(const TStoredConstraint& constraint, TDBInfoNode& node);

// ---- data sets

// The source sub-node of a data set: a measured source's six group sub-nodes
// ("<ObservationID>=<counts>" or a file path a line); a simulated source's
// curve lines and its five part sub-nodes. Reading raises std::runtime_error
// for counts that hold a value that is no finite number, naming the observation.
void StoredSourceFromNode(const TDBInfoNode& node, bool measured, TStoredDataSet& dataSet);
void StoredSourceNode(const TStoredDataSet& dataSet, TDBInfoNode& node);
// One group line.
TSourceCurve SourceCurveFromLine(const std::string& line);
std::string SourceCurveLine(const TSourceCurve& curve);

// The whole data-set node: the keys in the order the data set writes them,
// sub-node 0 the source, sub-node 1 the external parameters, the curve keys of
// the present curve sets. A type other than 0 or 1 raises std::runtime_error.
TStoredDataSet StoredDataSetFromNode(const TDBInfoNode& node);
void StoredDataSetNode(const TStoredDataSet& dataSet, TDBInfoNode& node);

}  // namespace nv
