// The socket path from the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "proto/socket_path.h"

namespace zorl::proto {
namespace {

constexpr const char* kVariables[] = {"ZORL_SOCKET_PATH", "ZORL_SOCKET_DIR", "XDG_RUNTIME_DIR"};

// Clears the three variables for the test and puts the previous values back after it.
class SocketPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // An unset variable is saved as nullopt, apart from one set to an empty string, so TearDown
      // unsets it rather than setting it empty.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }
  // Each case sets or unsets all three variables, so nothing carries over from the case before.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(SocketPathTest, FirstUsableVariableWins) {
  struct Case {
    std::optional<std::string> path, dir, runtime;
    std::string expected;
  };
  const std::string not_utf8 = "/run/\xff\xfe";
  // The cases trace the order of choice. A set ZORL_SOCKET_PATH is used as it is, even when empty.
  // Otherwise ZORL_SOCKET_DIR gets "/link.sock" appended with no slash trimmed, so "/d/" gives
  // "/d//link.sock". Otherwise XDG_RUNTIME_DIR gets "/zorl/link.sock". With none of these, the
  // result is "/tmp/zorl/link.sock". A value that is not valid UTF-8 is passed over as if unset.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, "/tmp/zorl/link.sock"},
      {"/p/s.sock", "/d", "/x", "/p/s.sock"},
      {"", "/d", "/x", ""},
      {std::nullopt, "/d/", "/x", "/d//link.sock"},
      {std::nullopt, "", std::nullopt, "/link.sock"},
      {std::nullopt, std::nullopt, "/run/user/1000", "/run/user/1000/zorl/link.sock"},
      {not_utf8, std::nullopt, "/x", "/x/zorl/link.sock"},
      {not_utf8, not_utf8, not_utf8, "/tmp/zorl/link.sock"},
      {std::nullopt, "/d\xC3\xA9", std::nullopt, "/d\xC3\xA9/link.sock"},
  };
  for (const Case& c : cases) {
    set("ZORL_SOCKET_PATH", c.path);
    set("ZORL_SOCKET_DIR", c.dir);
    set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(resolve_socket_path(), c.expected);
  }
}

// The second value is seen, so the result is not kept from the first call.
TEST_F(SocketPathTest, ReadsTheEnvironmentOnEveryCall) {
  setenv("ZORL_SOCKET_DIR", "/first", 1);
  EXPECT_EQ(resolve_socket_path(), "/first/link.sock");
  setenv("ZORL_SOCKET_DIR", "/second", 1);
  EXPECT_EQ(resolve_socket_path(), "/second/link.sock");
}

}  // namespace
}  // namespace zorl::proto
