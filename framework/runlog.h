#pragma once
#include <string>
#include <vector>

namespace nv {

// Where an optimisation method writes its progress lines: the run-information
// list of the window that runs the fit. The program lends one to each method
// object, so two experiment windows keep their own logs. Value lines are
// rewritten in place, so a long fit leaves a fixed number of lines.
class TRunLog {
 public:
  virtual ~TRunLog();
  // Appends a line, selects it (scrolling it into view; a window widens its frame
  // when the line is wider than the list) and returns its index.
  virtual int AddLine(const std::string& text) = 0;
  // Replaces the line at index and repaints; nothing when there is no such line.
  virtual void ReplaceLine(int index, const std::string& text) = 0;
  virtual int LineCount() const = 0;
  virtual std::string Line(int index) const = 0;
  virtual void Clear() = 0;
};

// A run log kept in memory: for fits run without a window.
class TRunLogLines : public TRunLog {
 public:
  int AddLine(const std::string& text) override;
  void ReplaceLine(int index, const std::string& text) override;
  int LineCount() const override { return static_cast<int>(Lines.size()); }
  std::string Line(int index) const override;
  void Clear() override { Lines.clear(); }

  std::vector<std::string> Lines;
};

}  // namespace nv
