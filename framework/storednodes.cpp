/*
 * Turns the stored values of an experiment into persistence nodes and back, in pairs of a writer
 * and a reader that must agree on keys and sub-node positions. Lines are looked up by key, but
 * sub-nodes are known only by their position, so a writer adds them in a fixed order. The data-set
 * functions are the widest entry: they hand sub-node 0 to the source functions, which use the
 * model functions for a simulated source, and these go on to parameters and constraints. Models
 * and plug-in objects nest, so their functions call themselves. The functions share nothing but
 * constant key tables.
 */
#include "framework/storednodes.h"

#include <cmath>
#include <stdexcept>

#include "framework/dbinfonode.h"
#include "framework/objectsloader.h"
#include "framework/parameter.h"
#include "syslib/numtext.h"
#include "syslib/stringdataloader.h"

namespace nv {

namespace {

// Each run of three keys is in the order theory, residuals, correlation, which the curve-set
// functions rely on when they use keys[0] to keys[2].
const char* const kTotalCurveKeys[] = {"ThTotal", "RTotal", "CTotal"};
// Three runs of three in one table: parallel starts at 0, perpendicular at 3 and anisotropy at 6.
// Callers pass the table plus that offset, so a key put in or moved shifts the sets after it.
const char* const kPolarizedCurveKeys[] = {"ThParallel",      "RParallel",      "CParallel",
                                           "ThPerpendicular", "RPerpendicular", "CPerpendicular",
                                           "ThAnisotropy",    "RAnisotropy",    "CAnisotropy"};
// The parts of a simulated source, by the position of their sub-node; a part's
// stored model has its name as class.
const char* const kSourceParts[] = {"Model", "Scatter", "Reference", "Background", "Noise"};

// Two spellings of a flag are in use: "Modified" is written as True or False, the other flags as 1
// or 0. The readers expect the same split.
std::string Flag(bool on) { return on ? "1" : "0"; }
std::string TrueFalse(bool on) { return on ? "True" : "False"; }
std::string Number(double x) { return FloatToStrExact(x); }

// Data-set values: integers strictly, floating-point values with "." or the
// user's decimal separator, a missing line named.
int ReadInt(const TDBInfoNode& node, const char* key) {
  return StrToInt(node.RequiredValue(key, "data set"));
}
double ReadFloat(const TDBInfoNode& node, const char* key) {
  return StrWithPointToFloat(node.RequiredValue(key, "data set"));
}
// Any integer but 0 counts as set; a text such as "True" is not accepted here, as the value goes
// through the integer reader.
bool ReadFlag(const TDBInfoNode& node, const char* key) { return ReadInt(node, key) != 0; }

// The counts of an in-memory group line, read as the group reader reads them:
// a value that is no finite number stops the load naming the observation.
std::vector<double> Counts(const std::string& id, const std::string& text) {
  // The search gives 0 when it finds nothing, so any other result is the character position for
  // the message.
  if (const int at = FindNonFiniteWord(text))
    throw std::runtime_error("The counts of observation " + id +
                             " hold a value that is not a number at character " + std::to_string(at) + ".");
  std::vector<double> counts;
  TStringDataLoader reader(text);
  for (;;) {
    // Taken before the read, because the reader has moved on by the time the value can be judged.
    const int at = reader.Position();
    const double value = reader.GetNextValue();
    // Empty is known only after a read has been tried, and the value of that last read is no
    // count. Testing it later would add one value too many.
    if (reader.Empty) break;
    // A second check on the number itself, for a value that is not finite although the word search
    // let its text pass.
    if (!std::isfinite(value))
      throw std::runtime_error("The counts of observation " + id +
                               " hold a value that is not a finite number near character " +
                               std::to_string(at) + ".");
    counts.push_back(value);
  }
  return counts;
}

// The curves a simulated source made are written in 15 digits; a non-finite
// value as 0: readers of the stored curves have no token for "NAN" or "INF",
// which would move every later value one place.
std::string SimulatedCurveText(const std::vector<double>& values) {
  std::string text;
  for (const double v : values) text += FloatToStrWithPoint(std::isfinite(v) ? v : 0.0) + " ";
  return text;
}

// Writes one curve set under three keys. An absent set adds no line at all, so that
// CurveSetFromNode finds none of the keys and gives an absent set again.
void CurveSetNode(const std::optional<TStoredCurveSet>& set, const char* const* keys, TDBInfoNode& node) {
  if (!set) return;
  node.AddField(keys[0], StoredCurveText(set->theory));
  node.AddField(keys[1], StoredCurveText(set->residuals));
  node.AddField(keys[2], StoredCurveText(set->correlation));
}

// A curve set of the node when any of its keys is there.
std::optional<TStoredCurveSet> CurveSetFromNode(const TDBInfoNode& node, const char* const* keys) {
  // One key is enough to make the set present; only when all three are missing is there no set.
  if (!node.HasField(keys[0]) && !node.HasField(keys[1]) && !node.HasField(keys[2])) return std::nullopt;
  return TStoredCurveSet{StoredCurveFromText(node.Values(keys[0])), StoredCurveFromText(node.Values(keys[1])),
                         StoredCurveFromText(node.Values(keys[2]))};
}

}  // namespace

// ---- numbers and curves

// A non-finite value is written as 0 (see SimulatedCurveText), and such a
// fitted value has no meaning to keep.
std::string StoredCurveText(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) {
    // The 0 holds the place of a non-finite value: a curve of 200 points gives 200 tokens, and
    // point 57 is still the 57th when read back.
    text += FloatToStrExact(std::isfinite(value) ? value : 0.0);
    text += ' ';
  }
  return text;
}

// Blanks at the end add no value, since the loop leaves as soon as the loader reports that nothing
// was left to read. Unlike Counts, it makes no check of its own for finite values.
std::vector<double> StoredCurveFromText(const std::string& text) {
  std::vector<double> values;
  TStringDataLoader loader(text);
  for (;;) {
    const double value = loader.GetNextValue();
    if (loader.Empty) break;
    values.push_back(value);
  }
  return values;
}

std::string StoredBoundText(const std::optional<double>& bound) {
  // Infinity and NaN share the mark of a missing bound, so both come back from StoredBound as no
  // bound.
  if (!bound || !std::isfinite(*bound)) return "-";
  // The short format may use the user's decimal separator, so it is turned into a point to keep
  // the stored text the same under every setting.
  return DecimalSeparatorToPoint(FormatNumberShort(*bound));
}

std::optional<double> StoredBound(const std::string& text) {
  if (text.empty() || text == "-") return std::nullopt;
  return StrWithPointToFloat(text);
}

// ---- parameters and groups

void StoredValueNode(const TStoredValueRow& row, TDBInfoNode& node) {
  // Writes the lines that a parameter and a group have in common; StoredParameterNode calls it
  // first and then adds its two index lines. The storage id is not among the lines, so a parameter
  // read from a node has id 0.
  node.AddField("Modified", TrueFalse(row.modified));
  node.AddField("Name", row.name);
  node.AddField("AnalysisType", row.type);
  node.AddField("Value", Number(row.value));
  node.AddField("Fixed", Flag(row.fixed));
  node.AddField("LeftMargin", Number(row.minimum));
  node.AddField("RightMargin", Number(row.maximum));
  node.AddField("LeftDeviation", StoredBoundText(row.ciLeft));
  node.AddField("RightDeviation", StoredBoundText(row.ciRight));
  node.AddField("NeedsCIAnalysis", Flag(row.ciAnalysis));
}

void StoredParameterNode(const TStoredParameter& parameter, TDBInfoNode& node) {
  StoredValueNode(parameter, node);
  node.AddField("GlobalIndex", parameter.globalIndex ? IntToStr(*parameter.globalIndex) : std::string());
  node.AddField("GroupIndex", parameter.groupIndex ? IntToStr(*parameter.groupIndex) : std::string());
}

// Value, Fixed, both margins and NeedsCIAnalysis must have a line, or the read stops with an
// exception. The other lines are fetched without that demand.
TStoredParameter StoredParameterFromNode(const TDBInfoNode& node) {
  TStoredParameter p;
  p.name = node.Values("Name");
  p.type = node.Values("AnalysisType");
  p.value = StrWithPointToFloat(node.RequiredValue("Value", "parameter"));
  p.fixed = StrToInt(node.RequiredValue("Fixed", "parameter")) != 0;
  p.minimum = StrWithPointToFloat(node.RequiredValue("LeftMargin", "parameter"));
  p.maximum = StrWithPointToFloat(node.RequiredValue("RightMargin", "parameter"));
  p.ciLeft = StoredBound(node.Values("LeftDeviation"));
  p.ciRight = StoredBound(node.Values("RightDeviation"));
  p.ciAnalysis = StrToInt(node.RequiredValue("NeedsCIAnalysis", "parameter")) != 0;
  // Only this exact spelling, as TrueFalse writes it, sets the flag; "1" or "true" reads as not
  // modified.
  p.modified = node.Values("Modified") == "True";
  int index = 0;
  // The two indexes differ in strictness: a global index that is no integer is passed over and
  // stays unset, while a group index with any text in it must convert.
  if (TryStrToInt(node.Values("GlobalIndex"), index)) p.globalIndex = index;
  const std::string group = node.Values("GroupIndex");
  if (!group.empty()) p.groupIndex = StrToInt(group);
  return p;
}

// ---- plug-in objects, models and constraints

std::vector<TStoredProperty> StoredProperties(const std::vector<std::string>& lines,
                                              const std::vector<std::string>& skipped) {
  std::vector<TStoredProperty> properties;
  for (const std::string& line : lines) {
    // Only the first "=" divides the line, so "Filter=a=b" gives the name "Filter" and the value
    // "a=b".
    const auto eq = line.find('=');
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    bool skip = false;
    // Every line whose name matches is dropped, not just the first. Callers skip the keys they
    // keep in fields of their own, which would otherwise be written twice.
    for (const std::string& s : skipped) skip = skip || loader_detail::SameText(key, s);
    if (skip) continue;
    // The key can be moved out here because the value is cut from the line by position and does
    // not need it.
    properties.push_back({std::move(key), eq == std::string::npos ? std::string() : line.substr(eq + 1)});
  }
  return properties;
}

void AddStoredProperties(const std::vector<TStoredProperty>& properties, TDBInfoNode& node) {
  for (const TStoredProperty& p : properties) node.AddField(p.name, p.value);
}

TStoredObject StoredObjectFromNode(const TDBInfoNode& node) {
  TStoredObject object;
  object.type = node.Values("Class");
  // "Class" already went into the type, and StoredObjectNode writes it from there.
  object.properties = StoredProperties(node.Fields, {"Class"});
  if (const TDBInfoNode* children = node.SubNode(0))
    for (int i = 0; i < children->GetSubNodesCount(); ++i)
      object.children.push_back(StoredObjectFromNode(*children->SubNode(i)));
  return object;
}

void StoredObjectNode(const TStoredObject& object, TDBInfoNode& node) {
  // Added even for an object without children, so that sub-node 0 is present in each object node
  // written here.
  TDBInfoNode* children = node.Add();
  for (const TStoredObject& child : object.children) StoredObjectNode(child, *children->Add());
  node.AddField("Class", object.type);
  AddStoredProperties(object.properties, node);
}

// The class comes from the caller, as the node has no line for it: sub-models get "Submodel", the
// parts of a simulated source their part name. It decides through HasParameters how much of the
// node is read.
TStoredModel StoredModelFromNode(const TDBInfoNode& node, const std::string& modelClass) {
  TStoredModel model;
  model.name = node.Values("Name");
  model.type = node.Values("Type");
  model.modelClass = modelClass;
  model.properties = StoredProperties(node.Fields, {"Name", "Type"});
  if (const TDBInfoNode* subModels = node.SubNode(0))
    for (int i = 0; i < subModels->GetSubNodesCount(); ++i)
      model.subModels.push_back(StoredModelFromNode(*subModels->SubNode(i), "Submodel"));
  // Ends the read for classes without parameters. Of the source parts only "Model" goes on;
  // "Scatter", for example, returns with its name, type, settings and any sub-models.
  if (!model.HasParameters()) return model;
  if (const TDBInfoNode* parameters = node.SubNode(1))
    for (int i = 0; i < parameters->GetSubNodesCount(); ++i)
      model.parameters.push_back(StoredParameterFromNode(*parameters->SubNode(i)));
  if (const TDBInfoNode* constraints = node.SubNode(2))
    for (int i = 0; i < constraints->GetSubNodesCount(); ++i)
      model.constraints.push_back(StoredConstraintFromNode(*constraints->SubNode(i)));
  return model;
}

void StoredModelNode(const TStoredModel& model, TDBInfoNode& node) {
  AddStoredProperties(model.properties, node);
  // Tested before the class, so an empty slot gets its two empty sub-nodes whatever its class is.
  if (model.type == NoneModelName) {
    node.Add();
    node.Add();
    return;
  }
  // Such a model has only its settings lines; no sub-nodes are added, not even empty ones.
  if (!model.HasParameters() || model.type == "None") return;
  // The next three Add calls fix the positions the reader uses: sub-models 0, parameters 1,
  // constraints 2. Each is added even when its list is empty, or the later ones would move up.
  TDBInfoNode* subModels = node.Add();
  for (const TStoredModel& sub : model.subModels) {
    TDBInfoNode* entry = subModels->Add();
    StoredModelNode(sub, *entry);
    // StoredModelNode leaves the type to its caller. Without this line the entry would read back
    // with no type, as the reader takes it from "Type".
    entry->AddField("Type", sub.type);
  }
  TDBInfoNode* parameters = node.Add();
  for (const TStoredParameter& p : model.parameters) StoredParameterNode(p, *parameters->Add());
  TDBInfoNode* constraints = node.Add();
  for (const TStoredConstraint& c : model.constraints) StoredConstraintNode(c, *constraints->Add());
}

TStoredConstraint StoredConstraintFromNode(const TDBInfoNode& entry) {
  TStoredConstraint c;
  c.name = entry.Values("Name");
  c.type = entry.Values("Type");
  c.analysisType = entry.Values("AnalysisType");
  // The constraint keeps its base object's lines in its own sub-node 0.
  if (const TDBInfoNode* base = entry.SubNode(0)) c.properties = StoredProperties(base->Fields);
  // Appended after the lines of sub-node 0, so their order is kept. With "A=1" in sub-node 0 and
  // "B=2" in the entry itself, the settings are A, B.
  for (TStoredProperty& p : StoredProperties(entry.Fields, {"Name", "Type", "AnalysisType"}))
    c.properties.push_back(std::move(p));
  return c;
}

void StoredConstraintNode(const TStoredConstraint& constraint, TDBInfoNode& node) {
  // All settings go to sub-node 0, including those that were read from the entry's own lines.
  // Reading the result gives the same list in the same order.
  AddStoredProperties(constraint.properties, *node.Add());
  node.AddField("Type", constraint.type);
  node.AddField("AnalysisType", constraint.analysisType);
  node.AddField("Name", constraint.name);
}

// ---- data sets

TSourceCurve SourceCurveFromLine(const std::string& line) {
  const auto eq = line.find('=');
  // A line without "=" is a file path. "data.txt" gives only a path, while "17=3 5" gives the id
  // "17", the counts 3 and 5, and an empty path.
  if (eq == std::string::npos) return TSourceCurve{{}, {}, line};
  TSourceCurve curve;
  curve.id = line.substr(0, eq);
  curve.counts = Counts(curve.id, line.substr(eq + 1));
  return curve;
}

std::string SourceCurveLine(const TSourceCurve& curve) {
  // The path takes precedence: when it is set, id and counts are not written.
  if (!curve.path.empty()) return curve.path;
  std::string line = curve.id + "=";
  for (const double v : curve.counts) line += FloatToStrExact(v) + " ";
  return line;
}

// The flag picks one of two layouts: a measured source keeps curves in the lines of its sub-nodes,
// a simulated one keeps curves in its own lines and models in its sub-nodes. The caller must
// therefore know the data type first. Entries are appended, so the data set should come with empty
// source lists.
void StoredSourceFromNode(const TDBInfoNode& node, bool measured, TStoredDataSet& dataSet) {
  if (measured) {
    // Sub-nodes past the sixth are ignored; with fewer, the group list is only as long as what is
    // there.
    const int count = std::min(node.GetSubNodesCount(), 6);
    dataSet.sourceGroups.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
      for (const std::string& line : node.SubNode(k)->Fields)
        dataSet.sourceGroups[static_cast<std::size_t>(k)].push_back(SourceCurveFromLine(line));
    return;
  }
  for (const std::string& line : node.Fields) {
    const auto eq = line.find('=');
    dataSet.sourceCurves.push_back(
        {eq == std::string::npos ? line : line.substr(0, eq),
         eq == std::string::npos ? std::vector<double>() : StoredCurveFromText(line.substr(eq + 1))});
  }
  for (int i = 0; i < 5 && i < node.GetSubNodesCount(); ++i)
    dataSet.sourceModels.push_back(StoredModelFromNode(*node.SubNode(i), kSourceParts[i]));
}

void StoredSourceNode(const TStoredDataSet& dataSet, TDBInfoNode& node) {
  if (dataSet.measured) {
    for (const auto& group : dataSet.sourceGroups) {
      TDBInfoNode* sub = node.Add();
      for (const TSourceCurve& curve : group) sub->Fields.push_back(SourceCurveLine(curve));
    }
    return;
  }
  for (const TNamedCurve& curve : dataSet.sourceCurves)
    node.AddField(curve.name, SimulatedCurveText(curve.values));
  for (const char* part : kSourceParts) {
    // Added for each part, with or without a model for it. A source with only a "Noise" model
    // still has it at position 4, after four empty sub-nodes.
    TDBInfoNode* sub = node.Add();
    // The list may hold the models in any order, as they are matched by class. The first match is
    // written and a further one of the same class is passed over.
    for (const TStoredModel& model : dataSet.sourceModels)
      if (model.modelClass == part) {
        StoredModelNode(model, *sub);
        sub->AddField("Type", model.type);
        break;
      }
  }
}

TStoredDataSet StoredDataSetFromNode(const TDBInfoNode& node) {
  TStoredDataSet s;
  s.dataSetId = ReadInt(node, "DbId");
  s.name = node.Values("Name");
  const int type = ReadInt(node, "Type");
  // Checked before anything depends on it, because the type selects the layout in which the source
  // is read below.
  if (type < 0 || type > 1) throw std::runtime_error("Incorrect data type " + IntToStr(type));
  s.measured = type == 0;
  s.isMultiexcitation = ReadFlag(node, "IsMultiexcitation");
  s.polarization = ReadFlag(node, "Polarization");
  s.convolution = ReadFlag(node, "Convolution");
  s.background = ReadFlag(node, "Background");
  s.channels = ReadInt(node, "TotalNumberOfChannels");
  s.timeStep = ReadFloat(node, "TimeStep");
  s.isReference = ReadFlag(node, "IsReference");
  s.referenceLifeTime = ReadFloat(node, "ReferenceLifeTime");
  s.sampleGFactor = ReadFloat(node, "SampleGFactor");
  s.scatterGFactor = ReadFloat(node, "ScatterGFactor");
  s.bMainFactor = ReadFloat(node, "BMainFactor");
  s.bAddFactor = ReadFloat(node, "BAddFactor");
  s.mainShift = ReadFloat(node, "MainShift");
  s.addShift = ReadFloat(node, "AddShift");
  // A new source detects the compound shift anew: the line is kept, not required.
  double shift = 0;
  // A missing or unreadable line leaves the shift at its default of 0 instead of stopping the
  // load, unlike the shifts above.
  if (TryStrToFloat(PointToDecimalSeparator(node.Values("CompoundShift")), shift)) s.compoundShift = shift;
  s.mainDarkNoise = ReadFloat(node, "MainDarkNoise");
  s.addDarkNoise = ReadFloat(node, "AddDarkNoise");
  s.mainTUBackground = ReadFloat(node, "MainTUBackground");
  s.addTUBackground = ReadFloat(node, "AddTUBackground");
  s.mainIRFContribution = ReadFloat(node, "MainIRFContribution");
  s.addIRFContribution = ReadFloat(node, "AddIRFContribution");
  // Recorded apart from the content, so a data set stored without a source differs from one whose
  // source is empty.
  s.hasSource = node.SubNode(0) != nullptr;
  if (s.hasSource) StoredSourceFromNode(*node.SubNode(0), s.measured, s);
  // Without sub-node 1 the list stays unset, which is not the same as an empty list.
  if (const TDBInfoNode* external = node.SubNode(1)) s.externalParameters = external->Fields;
  s.binning = ReadInt(node, "Binning");
  s.startAnalysisAt = ReadInt(node, "StartChannelForAnalysis");
  s.endAnalysisAt = ReadInt(node, "EndChannelForAnalysis");
  s.startConvolutionAt = ReadInt(node, "ConvolutionStartChannel");
  s.startCriterionAt = ReadInt(node, "CriterionStartChannel");
  s.total = CurveSetFromNode(node, kTotalCurveKeys);
  s.parallel = CurveSetFromNode(node, kPolarizedCurveKeys);
  s.perpendicular = CurveSetFromNode(node, kPolarizedCurveKeys + 3);
  s.anisotropy = CurveSetFromNode(node, kPolarizedCurveKeys + 6);
  // An empty text means no model is linked; any other text must be an integer.
  const std::string model = node.Values("ModelIndex");
  if (!model.empty()) s.modelIndex = StrToInt(model);
  return s;
}

void StoredDataSetNode(const TStoredDataSet& s, TDBInfoNode& node) {
  node.AddField("DbId", IntToStr(s.dataSetId));
  node.AddField("Name", s.name);
  node.AddField("Type", s.measured ? "0" : "1");
  node.AddField("IsMultiexcitation", Flag(s.isMultiexcitation));
  node.AddField("Polarization", Flag(s.polarization));
  node.AddField("Convolution", Flag(s.convolution));
  node.AddField("Background", Flag(s.background));
  node.AddField("TotalNumberOfChannels", IntToStr(s.channels));
  node.AddField("TimeStep", Number(s.timeStep));
  node.AddField("IsReference", Flag(s.isReference));
  node.AddField("ReferenceLifeTime", Number(s.referenceLifeTime));
  node.AddField("SampleGFactor", Number(s.sampleGFactor));
  node.AddField("ScatterGFactor", Number(s.scatterGFactor));
  node.AddField("BMainFactor", Number(s.bMainFactor));
  node.AddField("BAddFactor", Number(s.bAddFactor));
  node.AddField("MainShift", Number(s.mainShift));
  node.AddField("AddShift", Number(s.addShift));
  node.AddField("CompoundShift", Number(s.compoundShift));
  node.AddField("MainDarkNoise", Number(s.mainDarkNoise));
  node.AddField("AddDarkNoise", Number(s.addDarkNoise));
  node.AddField("MainTUBackground", Number(s.mainTUBackground));
  node.AddField("AddTUBackground", Number(s.addTUBackground));
  node.AddField("MainIRFContribution", Number(s.mainIRFContribution));
  node.AddField("AddIRFContribution", Number(s.addIRFContribution));
  // The source must be added before the external parameters, since the reader takes them as
  // sub-nodes 0 and 1.
  StoredSourceNode(s, *node.Add());
  // The sub-node is added even when the list is unset, so an unset list reads back as an empty
  // one.
  node.Add()->Fields = s.externalParameters.value_or(std::vector<std::string>());
  node.AddField("Binning", IntToStr(s.binning));
  node.AddField("StartChannelForAnalysis", IntToStr(s.startAnalysisAt));
  node.AddField("EndChannelForAnalysis", IntToStr(s.endAnalysisAt));
  node.AddField("ConvolutionStartChannel", IntToStr(s.startConvolutionAt));
  node.AddField("CriterionStartChannel", IntToStr(s.startCriterionAt));
  // These calls must pair the same sets and table offsets as the reader does, or curves would
  // return under another kind of data.
  CurveSetNode(s.total, kTotalCurveKeys, node);
  CurveSetNode(s.parallel, kPolarizedCurveKeys, node);
  CurveSetNode(s.perpendicular, kPolarizedCurveKeys + 3, node);
  CurveSetNode(s.anisotropy, kPolarizedCurveKeys + 6, node);
}

}  // namespace nv
