#include "dbcomponents/selectionfilter.h"

#include <gtest/gtest.h>

namespace {

// A condition joins the filter a data set has; a blank filter is no condition.
TEST(SelectionFilter, AddFilterConditionJoinsTheFilterThereIs) {
  struct Case {
    const char* filter;
    const char* name;
    const char* literal;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Name", "'A'", "Name = 'A'"},
      {"   ", "Name", "'A'", "Name = 'A'"},
      {"Type = 'Sample'", "ID", "7", "(Type = 'Sample') And ID = 7"},
      {"(A = 1) And B = 2", "C", "'x'", "((A = 1) And B = 2) And C = 'x'"},
      {"", "Start Date", "'2006-01-05'", "[Start Date] = '2006-01-05'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(nv::AddFilterCondition(c.filter, c.name, c.literal).toStdString(), c.expected);
  }
}

}  // namespace
