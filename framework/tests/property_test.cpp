/*
 * Exercises typed properties that turn text into a bound value. A call of SetValue converts the
 * text, compares it with the bounds and the present value, calls the setter or writes the
 * variable, and then raises the change flags and OnChange. A failure on the way returns false and
 * shows one box, which the tests read from a RecordingHost. The host is not passed to the
 * property, so it has to exist before a SetValue that may be refused.
 */
#include "framework/property.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "syslib/numtext.h"
#include "testsupport/recordinghost.h"

namespace {

using nv::TAnsiStringProperty;
using nv::TBooleanProperty;
using nv::TDoubleProperty;
using nv::TIntProperty;

// Sets the user's decimal separator for one test and puts the old one back.
class DecimalSeparatorScope {
 public:
  // The old separator is saved in the initializer list, before the body overwrites the global
  // setting.
  explicit DecimalSeparatorScope(char separator) : saved_(nv::FormatSettings.DecimalSeparator) {
    nv::FormatSettings.DecimalSeparator = separator;
  }
  // Running in the destructor, this also restores the separator when a failed ASSERT leaves the
  // test early.
  ~DecimalSeparatorScope() { nv::FormatSettings.DecimalSeparator = saved_; }

 private:
  char saved_;
};

// An int property bound to a variable through a setter that counts its calls,
// with OnChange counted too and every capability on.
struct IntFixture {
  IntFixture() {
    // The setter and OnChange capture this, so a fixture must stay where it was built and not be
    // copied.
    p.BindVariable(&value, [this](int v) {
      ++setter_calls;
      value = v;
    });
    p.OnChange = [this] { ++changes; };
    // With all three switches on, an accepted change has to raise all three matching flags.
    p.ChangesStructure = p.ChangesParameters = p.ChangesProperties = true;
  }
  bool AnyFlag() const { return p.StructureChanged || p.ParametersChanged || p.PropertiesChanged; }

  nvtest::RecordingHost host;
  TIntProperty p;
  // The start value 5 lies inside the bounds 1 to 10 and differs from each accepted text, so an
  // accepted case is a real change.
  int value = 5;
  int setter_calls = 0;
  int changes = 0;
};

TEST(Property, BoundedIntValuesAgainstBounds) {
  struct Case {
    const char* text;
    bool accepted;
    int stored;
    const char* warning;  // empty when no box is expected
  } const cases[] = {
      {"10", true, 10, ""},
      {"1", true, 1, ""},
      {" 7 ", true, 7, ""},
      {"11", false, 5, "The value is invalid!\nIt should be between 1 and 10"},
      {"0", false, 5, "The value is invalid!\nIt should be between 1 and 10"},
      {"-3", false, 5, "The value is invalid!\nIt should be between 1 and 10"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case starts the counters, flags and boxes from zero.
    IntFixture f;
    f.p.SetMinValue(1);
    f.p.SetMaxValue(10);
    EXPECT_EQ(f.p.SetValue(c.text), c.accepted) << c.text;
    EXPECT_EQ(f.value, c.stored) << c.text;
    EXPECT_EQ(f.changes, c.accepted ? 1 : 0) << c.text;
    EXPECT_EQ(f.AnyFlag(), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_TRUE(f.p.StructureChanged && f.p.ParametersChanged && f.p.PropertiesChanged);
      EXPECT_TRUE(f.host.boxes.empty()) << c.text;
    } else {
      ASSERT_EQ(f.host.boxes.size(), 1u) << c.text;
      EXPECT_EQ(f.host.boxes[0].text, c.warning);
      EXPECT_EQ(f.host.boxes[0].kind, nv::mkWarning);
      EXPECT_EQ(f.host.boxes[0].caption, f.host.title);
    }
  }
}

TEST(Property, IntPropertyDefaultBounds) {
  IntFixture f;
  EXPECT_TRUE(f.p.SetValue("-2147483647"));
  EXPECT_TRUE(f.p.SetValue("2147483647"));
  EXPECT_TRUE(f.host.boxes.empty());
  // The lowest int converts, but lies one below the default minimum, so it gets the bounds warning
  // and not a conversion error.
  EXPECT_FALSE(f.p.SetValue("-2147483648"));
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0].text, "The value is invalid!\nIt should be between -2147483647 and 2147483647");
  EXPECT_EQ(f.value, 2147483647);
}

TEST(Property, TextThatDoesNotConvertIsShownAndRefused) {
  // "2147483648" is one above the largest int and already fails in the conversion, so the box is
  // an error and not a bounds warning.
  for (const char* text : {"abc", "", "1.5", "2147483648"}) {
    IntFixture f;
    EXPECT_FALSE(f.p.SetValue(text)) << text;
    EXPECT_EQ(f.value, 5);
    EXPECT_EQ(f.setter_calls, 0);
    EXPECT_EQ(f.changes, 0);
    EXPECT_FALSE(f.AnyFlag());
    ASSERT_EQ(f.host.boxes.size(), 1u) << text;
    EXPECT_EQ(f.host.boxes[0].kind, nv::mkError);
    EXPECT_FALSE(f.host.boxes[0].text.empty());
  }
}

TEST(Property, EqualValueFiresNothing) {
  IntFixture f;
  // Setting the present value counts as success, although neither the setter nor OnChange runs.
  EXPECT_TRUE(f.p.SetValue("5"));
  EXPECT_EQ(f.setter_calls, 0);
  EXPECT_EQ(f.changes, 0);
  EXPECT_FALSE(f.AnyFlag());

  std::string s = "abc";
  TAnsiStringProperty sp;
  int changes = 0;
  sp.BindVariable(&s);
  sp.OnChange = [&] { ++changes; };
  sp.ChangesProperties = true;
  EXPECT_TRUE(sp.SetValue("abc"));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(sp.PropertiesChanged);
  EXPECT_TRUE(sp.SetValue("ABC"));  // letter case counts
  EXPECT_EQ(s, "ABC");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(sp.PropertiesChanged);
}

TEST(Property, SetterThatThrowsIsShownAndRefused) {
  nvtest::RecordingHost host;
  double v = 1.0;
  TDoubleProperty p;
  int changes = 0;
  // The setter throws without storing, so v keeps 1.0; the text of the exception becomes the text
  // of the box.
  p.BindVariable(&v, [](double) { throw std::runtime_error("refused by owner"); });
  p.OnChange = [&] { ++changes; };
  p.ChangesStructure = true;
  EXPECT_FALSE(p.SetValue("2"));
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(p.StructureChanged);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "refused by owner");

  std::string s = "a";
  TAnsiStringProperty sp;
  sp.BindVariable(&s, [](std::string) { throw std::runtime_error("no"); });
  EXPECT_FALSE(sp.SetValue("b"));
  EXPECT_EQ(host.boxes.size(), 2u);
}

TEST(Property, DoubleFollowsTheUserDecimalSeparator) {
  nvtest::RecordingHost host;
  double v = 0.5;
  TDoubleProperty p;
  p.BindVariable(&v);
  {
    DecimalSeparatorScope comma(',');
    EXPECT_EQ(p.GetValue(), "0,5");
    EXPECT_TRUE(p.SetValue("0,25"));
    EXPECT_EQ(v, 0.25);
    // While the comma is in force a decimal point does not convert, and the refusal shows a box.
    EXPECT_FALSE(p.SetValue("0.5"));
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(host.boxes.size(), 1u);
  }
  EXPECT_EQ(p.GetValue(), "0.25");
}

TEST(Property, DoubleBoundsFollowVariablesAndFunctions) {
  nvtest::RecordingHost host;
  double v = 1.0, lo = 0.0, hi = 2.0;
  TDoubleProperty p;
  p.BindVariable(&v);
  p.SetMinVariable(&lo);
  p.SetMaxVariable(&hi);
  EXPECT_TRUE(p.SetValue("2"));
  hi = 1.5;
  EXPECT_FALSE(p.SetValue("1.75"));
  EXPECT_EQ(host.boxes.back().text, "The value is invalid!\nIt should be between 0 and 1.5");
  // The function takes the place of the variable; hi is still 1.5, yet 99 passes.
  p.SetMaxFunction([] { return 100.0; });
  EXPECT_TRUE(p.SetValue("99"));
  p.ResetMaximum();
  p.ResetMinimum();
  EXPECT_TRUE(p.SetValue("-1e300"));
  EXPECT_EQ(p.MaxValue, 1.7e308);
}

TEST(Property, BooleanTexts) {
  bool b = false;
  TBooleanProperty p;
  p.BindVariable(&b);
  EXPECT_EQ(p.Values, (std::vector<std::string>{"false", "true"}));
  EXPECT_EQ(p.GetValue(), "false");
  EXPECT_TRUE(p.SetValue("true"));
  EXPECT_TRUE(b);
  EXPECT_EQ(p.GetValue(), "true");
  // The comparison is exact: "True" is accepted, but it stores false.
  EXPECT_TRUE(p.SetValue("True"));
  EXPECT_FALSE(b);
}

TEST(Property, FunctionsBinding) {
  std::string store = "x";
  TAnsiStringProperty p;
  // GetValue asks the getter and so returns what the setter stored, "y!", not the text that was
  // typed.
  p.BindFunctions([&](std::string s) { store = s + "!"; }, [&] { return store; });
  EXPECT_EQ(p.Variable, nullptr);
  EXPECT_TRUE(p.SetValue("y"));
  EXPECT_EQ(p.GetValue(), "y!");
}

TEST(Property, NameAndReadOnlyRedirection) {
  TIntProperty p;
  EXPECT_EQ(p.GetName(), "Unknown");
  std::string other = "tau1";
  // The name is linked by pointer and read at each GetName, so the later change to "tau2" shows.
  p.SetName(&other);
  other = "tau2";
  EXPECT_EQ(p.GetName(), "tau2");
  p.SetName("Own");
  EXPECT_EQ(p.GetName(), "Own");

  EXPECT_FALSE(p.IsReadOnly());
  bool linked = false;
  p.SetReadOnly(&linked);
  linked = true;
  EXPECT_TRUE(p.IsReadOnly());
  // Setting a function drops the link to the variable, which is still true here.
  p.SetReadOnly([] { return false; });
  EXPECT_EQ(p.ReadOnlySource, nullptr);
  EXPECT_FALSE(p.IsReadOnly());
  p.SetReadOnly(true);
  EXPECT_TRUE(p.IsReadOnly());
  EXPECT_TRUE(p.ReadOnlyFunction());
}

TEST(Property, AdvancedEditor) {
  TAnsiStringProperty p;
  int done = 0;
  p.OnAdvancedEditorDone = [&] { ++done; };
  // Without an editor function the call returns mrCancel.
  EXPECT_EQ(p.RunAdvancedEditor(), nv::mrCancel);
  int result = 2;
  p.SetRunAdvancedEditorFunction([&] { return result; });
  EXPECT_EQ(p.RunAdvancedEditor(), 2);
  EXPECT_EQ(done, 0);
  // A result of 1 fires OnAdvancedEditorDone; the 2 before it did not.
  result = 1;
  EXPECT_EQ(p.RunAdvancedEditor(), 1);
  EXPECT_EQ(done, 1);
}

}  // namespace
