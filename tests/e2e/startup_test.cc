// The process as a whole: which road the command line takes, how logging is set up from
// the environment, and how the process ends.

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/fake_tui.h"
#include "tests/support/mcp_messages.h"

namespace zorl::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The serving roads, told apart by the line that announces the server. Binding to a
// name that does not resolve ends HTTP serving at once, so no test needs a signal.
TEST(Startup, TheCommandLineChoosesTheServingRoad) {
  struct Case {
    std::vector<std::string> args;
    std::string announced;
  };
  const std::string stdio = "Starting ZORL Link server (stdio)";
  const std::string http_bad = "Starting ZORL Link server (HTTP) on no-such-host.invalid:1";
  for (const Case& c : std::vector<Case>{
           {{}, stdio},
           {{"--bind", "no-such-host.invalid:1"}, stdio},  // no --mode: the bind is unused
           {{"--json", "--socket-path", "/nowhere"}, stdio},
           {{"--mode", "http", "--bind", "no-such-host.invalid:1"}, http_bad},
           {{"--mode", "http", "serve"}, stdio},  // serve's own default mode
           {{"serve", "--mode", "http", "--bind", "no-such-host.invalid:1"}, http_bad},
       }) {
    Finished f = run_binary({.args = c.args, .env = {{"NO_COLOR", "1"}}});
    std::string args;
    for (auto& a : c.args) args += a + " ";
    EXPECT_TRUE(contains(f.err, c.announced)) << args << "\n" << f.err;
    EXPECT_EQ(f.status, 1) << args;  // stdin is empty, or the bind fails
    EXPECT_EQ(f.out, "") << args;
    EXPECT_TRUE(contains(f.err, "\nError: ")) << args << "\n" << f.err;
  }
}

TEST(Startup, ServeKeepsItsOwnDefaultBindAddress) {
  // The top-level --bind is not consulted once serve is named. Whether 0.0.0.0:8000 can
  // be bound here or not, the announcement names it; the run is cut short either way,
  // late enough that a sanitized binary on a loaded machine has started.
  Finished f =
      run_binary({.args = {"--mode", "http", "--bind", "127.0.0.1:1", "serve", "--mode", "http"},
                  .env = {{"NO_COLOR", "1"}},
                  .timeout = std::chrono::seconds(10)});
  EXPECT_TRUE(contains(f.err, "Starting ZORL Link server (HTTP) on 0.0.0.0:8000\n")) << f.err;
}

// Only serving over HTTP reads ZORL_HTTP_TOKEN: a value that would stop it from starting
// changes nothing over standard streams or on the command line.
TEST(Startup, OnlyHttpServingReadsTheToken) {
  FakeTui tui;
  tui.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                    "\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // a part of standard output; empty when nothing is written there
    std::string err;  // a part of standard error
  };
  const std::string handshake = zorl::testing::initialize_request(1).dump() + "\n" +
                                zorl::testing::initialized_notification().dump() + "\n" +
                                zorl::testing::request(2, "tools/list").dump() + "\n";
  for (const Case& c : std::vector<Case>{
           {{}, handshake, 0, R"("id":2,"result":{"tools")", "Starting ZORL Link server (stdio)"},
           {{"serve", "--mode", "stdio"}, "", 1, "", "Error: Initialize("},
           {{"wallet", "list"}, "", 0, "No wallets available.\n", "TUI response: "},
       }) {
    for (const char* token : {"", "short"}) {
      Finished f = run_binary(
          {.args = c.args,
           .env = {{"NO_COLOR", "1"}, {"ZORL_SOCKET_PATH", tui.path()}, {"ZORL_HTTP_TOKEN", token}},
           .input = c.input});
      std::string args;
      for (auto& a : c.args) args += a + " ";
      EXPECT_EQ(f.status, c.status) << args << f.err;
      if (c.out.empty()) {
        EXPECT_EQ(f.out, "") << args;
      } else {
        EXPECT_TRUE(contains(f.out, c.out)) << args << f.out;
      }
      EXPECT_TRUE(contains(f.err, c.err)) << args << f.err;
      EXPECT_FALSE(contains(f.err, "ZORL_HTTP_TOKEN")) << args << f.err;
    }
  }
}

TEST(Startup, EndOfInputBeforeTheHandshakeIsAFailure) {
  Finished f = run_binary({.env = {{"NO_COLOR", "1"}}});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "");
  // The announcement comes first, the failure last, with its kind named.
  auto start = f.err.find("Starting ZORL Link server (stdio)");
  auto error = f.err.find("Error: Initialize(");
  ASSERT_NE(start, std::string::npos) << f.err;
  ASSERT_NE(error, std::string::npos) << f.err;
  EXPECT_LT(start, error);
  EXPECT_EQ(f.err.back(), '\n');
}

TEST(Startup, HelpVersionAndUsageErrorsEndBeforeLogging) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool on_stdout;
    std::string part;
  };
  for (const Case& c : std::vector<Case>{
           {{"--version"}, 0, true, "zorl-link 0.1.1\n"},
           {{"--help"}, 0, true, "Usage: zorl-link [OPTIONS] [COMMAND]"},
           {{"wallet"}, 2, false, "Usage: zorl-link wallet"},
           {{"--bogus"}, 2, false, "error: unexpected argument '--bogus' found"},
       }) {
    // An invalid filter would be reported once logging is set up: it must not be.
    Finished f = run_binary({.args = c.args, .env = {{"ZORL_LOG", "zorl_link=loud"}}});
    EXPECT_EQ(f.status, c.status) << c.args[0];
    EXPECT_TRUE(contains(c.on_stdout ? f.out : f.err, c.part)) << f.out << f.err;
    EXPECT_FALSE(contains(f.err, "ignoring")) << f.err;
    EXPECT_FALSE(contains(f.err, "INFO")) << f.err;
  }
}

// The CLI road through the real client, to see the filter act on the client's events.
class StartupLogging : public ::testing::Test {
 protected:
  Finished wallet_list(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    tui_.answer_always(R"({"type":"wallet_list","request_id":"r","wallets":[]})"
                       "\n");
    env.emplace_back("ZORL_SOCKET_PATH", tui_.path());
    return run_binary({.args = {"wallet", "list"}, .env = env});
  }
  FakeTui tui_;
};

TEST_F(StartupLogging, FilterVariableDecidesWhichEventsShow) {
  const std::string sending = "zorl_link::socket: Sending plain request (no SLK)";
  const std::string response = "zorl_link::socket: TUI response: WalletList { request_id: \"r\"";
  struct Case {
    std::optional<std::string> filter;
    bool socket_events;
    std::string ignoring;  // the one "ignoring" line expected, if any
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, true, ""},
           {"", true, ""},
           {"debug", true, ""},
           {"zorl_link=off", true, ""},  // replaced by the built-in zorl_link=info
           {"zorl_link::socket=off", false, ""},
           {",,zorl_link::socket=off,", false, ""},  // empty pieces are skipped silently
           {"warn,zorl_link=loud,zorl_link::socket=off", false,
            "ignoring `zorl_link=loud`: invalid filter directive\n"},
       }) {
    Finished f = wallet_list({{"ZORL_LOG", c.filter}, {"NO_COLOR", "1"}});
    std::string name = c.filter.value_or("<unset>");
    EXPECT_EQ(f.status, 0) << name << f.err;
    EXPECT_EQ(contains(f.err, sending), c.socket_events) << name << "\n" << f.err;
    EXPECT_EQ(contains(f.err, response), c.socket_events) << name << "\n" << f.err;
    if (c.ignoring.empty()) {
      EXPECT_FALSE(contains(f.err, "ignoring")) << name;
    } else {
      EXPECT_EQ(f.err.rfind(c.ignoring, 0), 0u) << name << "\n" << f.err;  // first of all
    }
  }
}

TEST_F(StartupLogging, ColourUnlessNoColorIsSetToSomething) {
  for (auto [value, coloured] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, true}, {"", true}, {"1", false}, {"no", false}}) {
    Finished f = wallet_list({{"NO_COLOR", value}, {"ZORL_LOG", std::nullopt}});
    EXPECT_EQ(contains(f.err, "\x1b["), coloured) << value.value_or("<unset>") << f.err;
    EXPECT_TRUE(contains(f.err, "TUI response: ")) << f.err;
  }
}

TEST_F(StartupLogging, LogLinesHaveTheirLayout) {
  Finished f = wallet_list({{"NO_COLOR", "1"}, {"ZORL_LOG", std::nullopt}});
  // 2026-12-14T15:24:13.123456Z  INFO zorl_link::socket: ...
  std::string line = f.err.substr(0, f.err.find('\n'));
  ASSERT_GE(line.size(), 34u) << f.err;
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], 'T');
  EXPECT_EQ(line[19], '.');
  EXPECT_EQ(line.substr(26, 8), "Z  INFO ") << line;
  EXPECT_EQ(f.out, "No wallets available.\n") << f.out;
}

}  // namespace
}  // namespace zorl::testing
