/*
 * Turns stored values into a CRC-64 digest and reads an experiment's node tree into a stored
 * analysis. For the digest, each Add puts a short-lived writer on the digest's own CRC, and its
 * overloads descend from whole structures to single bytes. The tree is read by fixed sub-node
 * positions. Data sets must be read before the results, because result lines are appended to the
 * data sets already in the list.
 */
#include "engine/storedanalysis.h"

#include <optional>
#include <stdexcept>

#include "framework/dbinfonode.h"
#include "framework/objectsloader.h"
#include "framework/storednodes.h"
#include "syslib/numtext.h"

namespace nv {

namespace {

// Objects, data sets, models, groups and results, in that order.
constexpr int kSubNodes = 5;

// Writes stored values into a digest, each list led by its length and each
// text by its size, so that no two different values write the same bytes.
class TDigestWriter {
 public:
  // Keeps a reference, so the CRC must outlive the writer.
  explicit TDigestWriter(TCRC64& crc) : crc_(crc) {}

  // The length is given explicitly because the flag's zero byte would end a C string. A string
  // literal passed to Put would convert to bool and land here, so wrap it in std::string.
  void Put(bool flag) { Bytes(flag ? "\1" : "\0", 1); }
  // Numbers enter as they lie in memory, so the digest depends on the platform's type sizes and
  // byte order.
  void Put(int value) { Bytes(&value, sizeof value); }
  void Put(long long value) { Bytes(&value, sizeof value); }
  // Bits are compared, not values: 0.0 and -0.0 give different digests.
  void Put(double value) { Bytes(&value, sizeof value); }
  void Put(const std::string& text) {
    // The texts "ab", "c" write 2 ab 1 c, whereas "a", "bc" write 1 a 2 bc; without the sizes both
    // would write abc.
    Count(text.size());
    Bytes(text.data(), text.size());
  }
  // Preferred over the template below for doubles. It passes the contiguous values in one update,
  // with the same bytes that writing them singly would give.
  void Put(const std::vector<double>& values) {
    Count(values.size());
    Bytes(values.data(), values.size() * sizeof(double));
  }
  template <typename T>
  void Put(const std::vector<T>& items) {
    Count(items.size());
    // Picks the overload of the element type, so a new stored structure needs a Put of its own.
    for (const T& item : items) Put(item);
  }
  template <typename T>
  void Put(const std::optional<T>& value) {
    // An absent value writes just its flag, so it differs from a present value of 0.
    Put(value.has_value());
    if (value) Put(*value);
  }

  void Put(const TStoredProperty& p) {
    Put(p.name);
    Put(p.value);
  }
  void Put(const TStoredObject& o) {
    Put(o.id);
    Put(o.type);
    Put(o.properties);
    // Recurses through the list overload; the count before the children makes the shape of the
    // tree part of the digest.
    Put(o.children);
  }
  void Put(const TStoredValueRow& r) {
    Put(r.id);
    Put(r.name);
    Put(r.type);
    Put(r.value);
    Put(r.fixed);
    Put(r.minimum);
    Put(r.maximum);
    Put(r.ciLeft);
    Put(r.ciRight);
    Put(r.ciAnalysis);
    Put(r.globalIndex);
    Put(r.modified);
  }
  void Put(const TStoredParameter& p) {
    // The cast selects the overload for the base row. Without it the call would choose this same
    // function again and never end.
    Put(static_cast<const TStoredValueRow&>(p));
    Put(p.groupIndex);
  }
  void Put(const TStoredConstraint& c) {
    Put(c.id);
    Put(c.name);
    Put(c.type);
    Put(c.analysisType);
    Put(c.properties);
  }
  void Put(const TStoredModel& m) {
    Put(m.id);
    Put(m.name);
    Put(m.type);
    Put(m.modelClass);
    Put(m.properties);
    Put(m.subModels);
    Put(m.parameters);
    Put(m.constraints);
  }
  void Put(const TSourceCurve& c) {
    Put(c.id);
    Put(c.counts);
    Put(c.path);
  }
  void Put(const TNamedCurve& c) {
    Put(c.name);
    Put(c.values);
  }
  void Put(const TStoredCurveSet& c) {
    Put(c.theory);
    Put(c.residuals);
    Put(c.correlation);
  }
  void Put(const TStoredResults& r) {
    for (const std::vector<std::string>& lines : r.components) Put(lines);
    Put(r.lines);
  }
  void Put(const TStoredResultKind& k) {
    Put(k.type);
    Put(k.dataType);
  }
  // A field added to the structure has to be put here as well, or a change to it leaves the digest
  // the same. Reordering the calls changes the digest of unchanged data.
  void Put(const TStoredDataSet& d) {
    Put(d.id);
    Put(d.dataSetId);
    Put(d.modelIndex);
    Put(d.name);
    for (const bool flag :
         {d.measured, d.isMultiexcitation, d.polarization, d.convolution, d.background, d.isReference})
      Put(flag);
    Put(d.channels);
    for (const double value :
         {d.timeStep, d.referenceLifeTime, d.sampleGFactor, d.scatterGFactor, d.bMainFactor, d.bAddFactor,
          d.mainShift, d.addShift, d.compoundShift, d.mainDarkNoise, d.addDarkNoise, d.mainTUBackground,
          d.addTUBackground, d.mainIRFContribution, d.addIRFContribution})
      Put(value);
    Put(d.sourceGroups);
    Put(d.sourceModels);
    Put(d.sourceCurves);
    Put(d.hasSource);
    Put(d.externalParameters);
    for (const int channel :
         {d.binning, d.startAnalysisAt, d.endAnalysisAt, d.startConvolutionAt, d.startCriterionAt})
      Put(channel);
    // Pointers, because an initializer list of the members themselves would copy their curves.
    for (const auto* curves : {&d.total, &d.parallel, &d.perpendicular, &d.anisotropy}) Put(*curves);
    Put(d.results);
  }
  void Put(const TStoredAnalysis& a) {
    // The id and the date count too, so equal contents under another id give another digest.
    Put(a.id);
    Put(a.name);
    Put(a.date);
    Put(a.measurementsAlias);
    Put(a.description);
    Put(a.experiment);
    Put(a.dataSets);
    Put(a.models);
    Put(a.groups);
    Put(a.resultKinds);
  }

 private:
  void Bytes(const void* data, std::size_t size) { crc_.Update(data, size); }
  void Count(std::size_t count) { Put(static_cast<long long>(count)); }

  TCRC64& crc_;
};

}  // namespace

// The writer is temporary but the CRC belongs to the digest, so successive Add calls continue one
// running value.
void TStoredDigest::Add(const TStoredDataSet& dataSet) { TDigestWriter(crc_).Put(dataSet); }

void TStoredDigest::Add(const TStoredAnalysis& analysis) { TDigestWriter(crc_).Put(analysis); }

// The first property that matches wins. A missing setting and one stored blank both come back
// empty.
std::string TStoredAnalysis::Setting(const std::string& name) const {
  for (const TStoredProperty& p : experiment.properties)
    if (loader_detail::SameText(p.name, name)) return p.value;
  return std::string();
}

TStoredAnalysis StoredAnalysisFromNode(const TDBInfoNode& node) {
  // With the count checked, sub-nodes 0 to 4 can be dereferenced below without a test of their
  // own.
  if (node.GetSubNodesCount() != kSubNodes)
    throw std::runtime_error("The stored experiment must have " + IntToStr(kSubNodes) + " sub-nodes, not " +
                             IntToStr(node.GetSubNodesCount()));
  TStoredAnalysis a;
  a.measurementsAlias = node.Values("HlyAlias");
  a.name = node.Values("Name");
  a.experiment.type = node.Values("Class");
  // The excluded lines already have members of their own.
  a.experiment.properties = StoredProperties(node.Fields, {"Class", "HlyAlias", "Name"});
  const TDBInfoNode& objects = *node.SubNode(0);
  for (int i = 0; i < objects.GetSubNodesCount(); ++i)
    a.experiment.children.push_back(StoredObjectFromNode(*objects.SubNode(i)));

  const TDBInfoNode& sets = *node.SubNode(1);
  for (int i = 0; i < sets.GetSubNodesCount(); ++i) {
    const TDBInfoNode& set = *sets.SubNode(i);
    // Tested before the data set is converted, so the error can name the data set, counted from 0.
    if (set.SubNode(1) == nullptr)
      throw std::runtime_error("The stored experiment has no external parameters of data set " + IntToStr(i));
    a.dataSets.push_back(StoredDataSetFromNode(set));
  }
  const TDBInfoNode& models = *node.SubNode(2);
  for (int i = 0; i < models.GetSubNodesCount(); ++i)
    a.models.push_back(StoredModelFromNode(*models.SubNode(i), "Estimation Model"));
  const TDBInfoNode& groups = *node.SubNode(3);
  for (int i = 0; i < groups.GetSubNodesCount(); ++i) {
    const TDBInfoNode& group = *groups.SubNode(i);
    // A group's lines are a parameter's, without a group of its own.
    a.groups.push_back(StoredParameterFromNode(group));
  }

  // The results: a child per criterion, in it a sub-node per data set with one
  // sub-node of result lines per kind of data.
  const TDBInfoNode& results = *node.SubNode(4);
  if (results.GetSubNodesCount() == 0)
    throw std::runtime_error("The stored experiment has no criterion results");
  for (int k = 0; k < results.GetSubNodesCount(); ++k) {
    const TDBInfoNode& kind = *results.SubNode(k);
    // The position in this list is also the index into each data set's results.
    a.resultKinds.push_back({kind.Values("Type"), kind.Values("DataType")});
  }
  for (std::size_t i = 0; i < a.dataSets.size(); ++i) {
    for (int k = 0; k < results.GetSubNodesCount(); ++k) {
      const TDBInfoNode* forSet = results.SubNode(k)->SubNode(static_cast<int>(i));
      // Stopping instead of skipping keeps the results without gaps, so index k still means
      // criterion k. If the second of three criteria lacks this set, it keeps one result, and
      // HasResults is false for kinds 1 and 2.
      if (forSet == nullptr) break;  // the experiment names what is missing
      TStoredResults& stored = a.dataSets[i].results.emplace_back();
      stored.lines = forSet->Fields;
      // Kinds that are absent keep empty lists, and sub-nodes past the fourth are ignored.
      for (int d = 0; d < 4 && d < forSet->GetSubNodesCount(); ++d)
        stored.components[d] = forSet->SubNode(d)->Fields;
    }
  }
  return a;
}

}  // namespace nv
