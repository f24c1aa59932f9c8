/*
 * Checks how error codes become texts and how an error object reports them. There are two ways to
 * a message: global state filled by LibErrorSet and read by GetLibErrorMessage, and an object with
 * its own code, routine and argument. They differ in some texts and in layout, so each is tested
 * against exact strings. The report test walks one object through its modes, each step building on
 * the state the last one left.
 */
#include "syslib/liberror.h"

#include <gtest/gtest.h>

#include "testsupport/recordinghost.h"

namespace {

using nv::GetLibErrorMessage;
using nv::GetLibErrorText;
using nv::LibErrorSet;

TEST(LibError, MessageTable) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error."},
      {1, "Local undefined error."},
      {2, "Windows error: %s."},
      {3, "Undefined error."},
      {4, "Undefined error."},
      {100, "Cannot run application %s."},
      {101, "Undefined error."},
      {107, "Undefined error."},
      {121, "Cannot convert '%s' to Date."},
      {124, "Divizion by zero."},
      {130, "Matrix determinant is zero."},
      {135, "Undefined error."},
      {136, "Undefined error."},
      {140, "%s"},
      {143,
       "Connection to the Database has failed.\nBDE Alias is missing or incorrect.\nRun 'BDE Administrator' "
       "(bdeadmin.exe) and check configuration of the alias '%s'."},
      {144, "Database is busy.\r\nIt is locked by user %s."},
      {145, "Undefined error."},
  };
  // These are the bare patterns, with "%s" still in place. A code without a text of its own gives
  // "Undefined error.".
  for (const Case& c : cases) EXPECT_EQ(GetLibErrorText(c.code), c.text) << c.code;
}

TEST(LibError, MessageOfTheState) {
  LibErrorSet(0, "RunApplication", "");
  // Code 0 is no failure, so the heading says "Function" and not "Error in function".
  EXPECT_EQ(GetLibErrorMessage(true, true), "Function \"RunApplication\".\r\nNo error.");

  LibErrorSet(100, "RunApplication", "corvina");
  EXPECT_EQ(GetLibErrorMessage(false, true), "Cannot run application corvina.");
  EXPECT_EQ(GetLibErrorMessage(true, true),
            "Error in function \"RunApplication\".\r\nCannot run application corvina.");

  LibErrorSet(103, "ReadRegString", "Software\\Zentrik");
  // With the second flag off the argument is left out and "%s" becomes nothing, which leaves the
  // blank before the full stop.
  EXPECT_EQ(GetLibErrorMessage(false, false), "Cannot access to registry key .");

  LibErrorSet(101, "ActivateApplication", "Halyard");
  // A text without "%s" has no place for the argument, so "Halyard" does not appear.
  EXPECT_EQ(GetLibErrorMessage(false, true), "Undefined error.");

  // The argument is filled in once, never read as a pattern itself.
  LibErrorSet(140, "SortQueries", "100%s done");
  EXPECT_EQ(GetLibErrorMessage(false, true), "100%s done");
}

class TTestError : public nv::TZentrikLibError {};

TEST(LibError, ErrorObjectTexts) {
  TTestError e;
  // The object has its own text for some codes: code 3 reads differently here than from
  // GetLibErrorText.
  EXPECT_EQ(e.GetErrorText(3), "The code \"%s\" have not realized yet.");
  EXPECT_EQ(GetLibErrorText(3), "Undefined error.");
  EXPECT_EQ(e.GetErrorText(10), "Cannot convert '%s' to Int.");
  EXPECT_EQ(e.GetErrorText(120), "Cannot convert '%s' to Double.");
  for (int code : {102, 106, 115, 116, 131}) EXPECT_EQ(e.GetErrorText(code), "Undefined error.") << code;

  e.Code = 121;
  e.Routine = "Read";
  e.Argument = "x";
  // The object puts an empty line between heading and text, where GetLibErrorMessage has a single
  // line break.
  EXPECT_EQ(e.GetMessage(), "Error in function \"Read\".\r\n\r\nCannot convert 'x' to Date.");
  e.Code = 0;
  // With code 0 the routine and argument still set above are ignored.
  EXPECT_EQ(e.GetMessage(), "No error.");
}

TEST(LibError, ReportModes) {
  nvtest::RecordingHost host;
  nv::TZentrikLibError e;

  e.Routine = "before";
  // With code 0 Report() does nothing at all, not even store the routine name it is given.
  e.Report("Open", "syslib/files.cpp", 10);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(e.Routine, "before");

  e.Code = 107;
  e.Argument = "/tmp/a.txt";
  e.Report("WFile::Open()", "syslib/files.cpp", 42);
  ASSERT_EQ(host.boxes.size(), 1u);
  // The heading names the routine passed to Report(), which has replaced "before". The text for
  // 107 has no "%s", so the path in Argument is not shown.
  EXPECT_EQ(host.boxes[0].text,
            "Debug info:\r\nFile = (syslib/files.cpp)\r\nLine = (42).\r\n\r\n"
            "Error in function \"WFile::Open()\".\r\n\r\nUndefined error.");
  EXPECT_EQ(host.boxes[0].kind, nv::mkError);
  EXPECT_TRUE(host.boxes[0].beep);
  EXPECT_EQ(host.boxes[0].caption, host.title);

  // Switching the boxes off silences the report but keeps the code for the caller to read.
  e.ShowErrors = false;
  e.Report("WFile::Open()", "syslib/files.cpp", 42);
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(e.Code, 107);

  // Mode 2 shows the box although ShowErrors is still false.
  e.ReportMode = 2;
  e.Report("WFile::Open()", "syslib/files.cpp", 42);
  EXPECT_EQ(host.boxes.size(), 2u);

  // Mode 1 throws in place of showing a box, so the count stays at two.
  e.ReportMode = 1;
  EXPECT_THROW(e.Report("WFile::Open()", "syslib/files.cpp", 42), nv::ELibraryError);
  EXPECT_EQ(host.boxes.size(), 2u);

  e.Clear();
  EXPECT_EQ(e.Code, 0);
}

TEST(LibError, DerivedErrorDeletesThroughBase) {
  // The base has a virtual destructor: deleting through it is sound (ASan checks).
  nv::TBaseError* e = new TTestError;
  delete e;
}

}  // namespace
