#pragma once
#include <QString>

#include "analysisdb/templatecopy.h"

namespace nvtest {

// A template copy that writes a second row after each record's own ("<name>
// second"), failing there for the records named: `refused` takes the key just
// given again, which the destination refuses; `broken` throws a failure of
// another kind. Shows whether a record stays whole or absent.
class TwoRowTemplateCopy : public nv::TTemplateCopy {
 public:
  using TTemplateCopy::TTemplateCopy;
  QString refused;
  QString broken;

 protected:
  qlonglong AppendCopy(const nv::TTemplateRow& row) override;
};

}  // namespace nvtest
