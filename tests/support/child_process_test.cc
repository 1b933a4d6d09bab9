// What every test that runs the binary relies on from the child-process runner: the
// child gets the environment and the standard streams it was given and nothing more,
// starts with SIGPIPE at its default as a host starts it, and a hung child is killed.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace zorl::testing {
namespace {

Finished shell(const std::string& script, Spawn spawn = {}) {
  spawn.program = "sh";
  spawn.args = {"-c", script};
  ChildProcess child(spawn);
  return child.communicate("", std::chrono::seconds(30));
}

TEST(ChildProcess, TheChildGetsWhatItIsGivenAndNothingMore) {
  // A descriptor this process leaves open across exec on purpose.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string stray = std::to_string(ends[0]);
  ::setenv("ZORL_CHILD_TEST_DROPPED", "x", 1);
  ::setenv("CHILD_TEST_REMOVED", "x", 1);
  ::setenv("CHILD_TEST_REPLACED", "old", 1);

  struct Case {
    const char* name;
    std::string script;
    Spawn spawn;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"environment changes",
       "printf '%s|%s|%s|%s' \"${ZORL_CHILD_TEST_DROPPED-none}\" \"${CHILD_TEST_REMOVED-none}\" "
       "\"$CHILD_TEST_REPLACED\" \"$CHILD_TEST_ADDED\"",
       {.env = {{"CHILD_TEST_REMOVED", std::nullopt},
                {"CHILD_TEST_REPLACED", "new"},
                {"CHILD_TEST_ADDED", "added"}},
        .unset_prefixes = {"ZORL_CHILD_TEST_"}},
       "none|none|new|added",
       ""},
      {"only the standard streams are open",
       "for fd in 0 1 2 " + stray + "; do [ -e /proc/$$/fd/$fd ] && printf $fd; done",
       {},
       "012",
       ""},
      {"a closed standard output",
       "[ -e /proc/$$/fd/1 ] || printf closed >&2",
       {.out = ChildStream::closed()},
       "",
       "closed"},
      // With SIGPIPE ignored, `yes` would go on to report the broken pipe.
      {"SIGPIPE at its default", "yes | head -c 1", {}, "y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finished f = shell(c.script, c.spawn);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, c.err);
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(ChildProcess, AHungChildIsKilledOnceItsTimeIsUp) {
  Finished f = run_binary({.args = {"60"}, .program = "sleep", .timeout = std::chrono::seconds(1)});
  EXPECT_EQ(f.status, -1);
  EXPECT_EQ(f.signal, SIGKILL);
}

}  // namespace
}  // namespace zorl::testing
