/*
 * Boxes and help requests become plain data a test can inspect, since ShowBox records each request
 * and answers at once instead of waiting for a user.
 */
#include "testsupport/recordinghost.h"

namespace nvtest {

namespace {

nv::TMessageKind IconKind(nv::TBoxIcon icon) {
  switch (icon) {
    case nv::TBoxIcon::kError:
      return nv::mkError;
    case nv::TBoxIcon::kWarning:
      return nv::mkWarning;
    case nv::TBoxIcon::kQuestion:
      return nv::mkQuestion;
    default:
      return nv::mkInformation;
  }
}

}  // namespace

RecordingHost::RecordingHost() { nv::SetHost(this); }

// An earlier host is not restored, so two recorders must not overlap.
RecordingHost::~RecordingHost() { nv::SetHost(nullptr); }

int RecordingHost::ShowBox(const nv::TBoxRequest& request) {
  boxes.push_back({request.text, request.caption, IconKind(request.icon), request.beep != nv::TBoxBeep::kNone,
                   request.icon, request.buttons, request.defaultButton, request.beep});
  // Each box uses up one answer; with answers {1, 2} a third box gets its escape result.
  if (!answers.empty()) {
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  return nv::BoxEscapeResult(request);
}

}  // namespace nvtest
