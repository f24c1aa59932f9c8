/*
 * Checks which icon, buttons, default button and sound each kind of message box asks for, and what
 * it answers when nobody chooses. One table of calls and expected values drives two tests, one
 * with a recording host and one without. The last test feeds prepared answers through the
 * recording host instead.
 */
#include "syslib/hostservices.h"

#include <gtest/gtest.h>

#include <functional>

#include "testsupport/recordinghost.h"

namespace {

using nv::TBoxBeep;
using nv::TBoxIcon;

struct BoxCase {
  const char* name;
  // The call is stored, not its result, so that it runs against whichever host is current when a
  // test gets to it.
  std::function<int()> show;
  TBoxIcon icon;
  nv::TBoxButtons buttons;
  int defaultButton;
  TBoxBeep beep;
  // The answer when none is prepared: Cancel where the box has it, else No, else the only button
  // there is. For ShowInputWarning that is Yes.
  int escape;
};

const BoxCase kBoxCases[] = {
    {"AskYesNoCancel", [] { return nv::AskYesNoCancel("Save changes?", "Confirmation"); },
     TBoxIcon::kQuestion, nv::bbYes | nv::bbNo | nv::bbCancel, nv::mrYes, TBoxBeep::kIcon, nv::mrCancel},
    {"AskOkCancel", [] { return nv::AskOkCancel("Are you sure you want to exit wizard?", "Confirmation"); },
     TBoxIcon::kQuestion, nv::bbOk | nv::bbCancel, nv::mrOk, TBoxBeep::kIcon, nv::mrCancel},
    {"AskYesNoAll", [] { return nv::AskYesNoAll("Replace the record?", "Confirmation"); },
     TBoxIcon::kQuestion, nv::bbYes | nv::bbNo | nv::bbCancel | nv::bbNoToAll | nv::bbYesToAll, nv::mrYes,
     TBoxBeep::kIcon, nv::mrCancel},
    {"ShowInputWarning", [] { return nv::ShowInputWarning("Wrong value."); }, TBoxIcon::kWarning, nv::bbYes,
     nv::mrYes, TBoxBeep::kDefault, nv::mrYes},
    {"warning with No as default",
     [] {
       // This box is described field by field to make No the default, where the yes/no box of the
       // question kind below has Yes.
       return nv::Host().ShowBox({"File exists. Overwrite?", "Warning", TBoxIcon::kWarning,
                                  nv::bbYes | nv::bbNo, nv::mrNo, TBoxBeep::kIcon});
     },
     TBoxIcon::kWarning, nv::bbYes | nv::bbNo, nv::mrNo, TBoxBeep::kIcon, nv::mrNo},
    {"question kind", [] { return nv::Host().MessageBox("Delete?", "Confirmation", nv::mkQuestion, true); },
     TBoxIcon::kQuestion, nv::bbYes | nv::bbNo, nv::mrYes, TBoxBeep::kIcon, nv::mrNo},
    {"error kind", [] { return nv::Host().MessageBox("Failed.", "Error", nv::mkError, false); },
     TBoxIcon::kError, nv::bbOk, nv::mrOk, TBoxBeep::kNone, nv::mrOk},
    {"warning kind", [] { return nv::Host().MessageBox("Careful.", "Warning", nv::mkWarning, true); },
     TBoxIcon::kWarning, nv::bbOk, nv::mrOk, TBoxBeep::kIcon, nv::mrOk},
    {"information kind", [] { return nv::Host().MessageBox("Done.", "", nv::mkInformation, false); },
     TBoxIcon::kInformation, nv::bbOk, nv::mrOk, TBoxBeep::kNone, nv::mrOk},
};

TEST(HostServices, BoxesRecordTheirSetAndGiveTheirEscapeAnswer) {
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(c.name);
    // A new host for each case starts with no boxes, so exactly one must be there after the call.
    nvtest::RecordingHost host;
    EXPECT_EQ(c.show(), c.escape);
    ASSERT_EQ(host.boxes.size(), 1u);
    const auto& box = host.boxes[0];
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.defaultButton, c.defaultButton);
    EXPECT_EQ(box.sound, c.beep);
    // The plain flag follows from the sound: it is true for kDefault as well as kIcon, and false
    // just for kNone.
    EXPECT_EQ(box.beep, c.beep != TBoxBeep::kNone);
  }
}

TEST(HostServices, SilentHostGivesTheEscapeAnswerToo) {
  // With no recording host in place the calls must return at once, with the same answers.
  for (const BoxCase& c : kBoxCases) {
    EXPECT_EQ(c.show(), c.escape) << c.name;
  }
}

TEST(HostServices, ScriptedAnswersComeBackAsGiven) {
  nvtest::RecordingHost host;
  // Answers are used from front to back, one for each box. The third box finds none left and falls
  // back to Cancel.
  host.answers = {nv::mrYesToAll, nv::mrNoToAll};
  EXPECT_EQ(nv::AskYesNoAll("Replace?", "Confirmation"), nv::mrYesToAll);
  EXPECT_EQ(nv::AskYesNoAll("Replace?", "Confirmation"), nv::mrNoToAll);
  EXPECT_EQ(nv::AskYesNoAll("Replace?", "Confirmation"), nv::mrCancel);
}

}  // namespace
