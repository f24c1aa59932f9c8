#include "syslib/scopeguard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nv {
namespace {

// Leaves a scope holding an exit guard and a failure guard, by return or by throw.
std::vector<std::string> Leave(bool fail) {
  std::vector<std::string> ran;
  try {
    const auto always = OnScopeExit([&] { ran.push_back("exit"); });
    const auto undo = OnScopeFailure([&] { ran.push_back("failure"); });
    if (fail) throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
    ran.push_back("caught");
  }
  return ran;
}

TEST(ScopeGuard, ExitGuardsRunOnEveryExitAndFailureGuardsOnlyOnAnException) {
  EXPECT_EQ(Leave(false), (std::vector<std::string>{"exit"}));
  // Guards run in reverse order, before the handler sees the exception.
  EXPECT_EQ(Leave(true), (std::vector<std::string>{"failure", "exit", "caught"}));
}

TEST(ScopeGuard, AFailingCleanUpNeverHidesTheErrorThatLeavesTheScope) {
  try {
    const auto cleanUp = OnScopeExit([] { throw std::logic_error("clean-up failed"); });
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  // On a normal exit the clean-up's own error reaches the caller.
  EXPECT_THROW({ const auto cleanUp = OnScopeExit([] { throw std::logic_error("clean-up failed"); }); },
               std::logic_error);
}

}  // namespace
}  // namespace nv
