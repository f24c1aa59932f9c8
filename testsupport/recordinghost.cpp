#include "testsupport/recordinghost.h"

namespace nvtest {

RecordingHost::RecordingHost() { nv::SetHost(this); }

RecordingHost::~RecordingHost() { nv::SetHost(nullptr); }

int RecordingHost::MessageBox(const std::string& text, const std::string& caption, nv::TMessageKind kind,
                              bool beep) {
  boxes.push_back({text, caption, kind, beep});
  if (!answers.empty()) {
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  return kind == nv::mkQuestion ? nv::mrNo : nv::mrOk;
}

}  // namespace nvtest
