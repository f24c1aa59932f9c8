#pragma once
#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "syslib/hostservices.h"

namespace nvtest {

// A host that records every box and help request and answers boxes from a
// script; without a scripted answer a box gets its escape answer (Cancel, else
// No, else its default). Installs itself for its lifetime.
class RecordingHost : public nv::THostServices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    nv::TMessageKind kind;  // the kind of the icon
    bool beep;              // whether anything was played
    nv::TBoxIcon icon;
    nv::TBoxButtons buttons;
    int defaultButton;
    nv::TBoxBeep sound;
  };

  RecordingHost();
  ~RecordingHost() override;

  int ShowBox(const nv::TBoxRequest& request) override;
  void ProcessMessages() override { ++process_messages_calls; }
  void ShowHelp(const std::string& helpFile, int topic) override { help.emplace_back(helpFile, topic); }
  std::string ApplicationTitle() const override { return title; }

  // Answers for the next boxes, in order.
  std::deque<int> answers;
  std::vector<Box> boxes;
  std::vector<std::pair<std::string, int>> help;
  std::atomic<int> process_messages_calls = 0;  // fits may run in several threads
  std::string title = "Norv Data Processor Advanced";
};

}  // namespace nvtest
