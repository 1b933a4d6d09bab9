/*
 * Tests the log filter parser. parse_directive is checked on single pieces, and parse_filter on
 * whole comma-separated values, including the pieces it rejects and the enabled() answers that
 * follow. Further tests cover the built-in directive that takes the place of a user's own
 * zorl_link directive, and ignoring_line, which formats the warning for a rejected piece. Table
 * rows pair an input with the expected result. A streamed message or SCOPED_TRACE names the row
 * that failed. PrintTo lets gtest show Directive values readably when an EXPECT_EQ on them fails.
 */
#include "link/log/filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zorl::log {

// Readable failure messages for directive comparisons.
void PrintTo(const Directive& d, std::ostream* out) {
  *out << "{target " << d.target.value_or("-") << ", span " << d.span.value_or("-") << ", fields";
  // An absent optional prints as '-', so a field given with no value shows as name=-.
  for (const auto& f : d.fields) *out << ' ' << f.name << '=' << f.value.value_or("-");
  *out << ", level " << static_cast<int>(d.level) << '}';
}

namespace {

struct DirectiveCase {
  std::string piece;
  // nullopt when the piece must be rejected.
  std::optional<Directive> expected;
};

// A directive with a target and a level only. For example, targeted("zorl_link",
// LevelFilter::Error) equals the parse of zorl_link=error.
Directive targeted(std::string target, LevelFilter level) {
  return Directive{.target = std::move(target), .level = level};
}

TEST(ParseDirective, AcceptsLevelsTargetsAndSpanConditions) {
  // The accepted forms: level names ignore case and surrounding spaces, a bare target enables
  // Trace, a span sits in brackets and fields in braces, and a field without '=' has no value.
  // Rejected: an empty target or level, an unknown level, a second '=', a space inside a target,
  // empty or unclosed brackets or braces, text after ']', and the empty string.
  const std::vector<DirectiveCase> cases = {
      {"info", Directive{.level = LevelFilter::Info}},
      {" Trace ", Directive{.level = LevelFilter::Trace}},
      {"OFF", Directive{.level = LevelFilter::Off}},
      {"zorl_link", targeted("zorl_link", LevelFilter::Trace)},
      {"zorl_link::socket=Warn", targeted("zorl_link::socket", LevelFilter::Warn)},
      {"zorl_link=error", targeted("zorl_link", LevelFilter::Error)},
      {"zorl_link[call]=debug",
       Directive{.target = "zorl_link", .span = "call", .level = LevelFilter::Debug}},
      {"[call{id=7}]=warn",
       Directive{.span = "call", .fields = {{"id", "7"}}, .level = LevelFilter::Warn}},
      {"zorl_link[{id}]",
       Directive{
           .target = "zorl_link", .fields = {{"id", std::nullopt}}, .level = LevelFilter::Trace}},
      {"=info", std::nullopt},
      {"zorl_link=", std::nullopt},
      {"zorl_link=loud", std::nullopt},
      {"zorl_link=info=debug", std::nullopt},
      {"two words=info", std::nullopt},
      {"zorl_link[call=info", std::nullopt},
      {"zorl_link[]=info", std::nullopt},
      {"[{}]=info", std::nullopt},
      {"zorl_link[call]x=info", std::nullopt},
      {"zorl_link[call{id=7]=info", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The piece is shown in backticks so that leading or trailing spaces are visible in a failure.
    EXPECT_EQ(parse_directive(c.piece), c.expected) << "piece: `" << c.piece << "`";
  }
}

// One query of the parsed filter: whether an event at `level` for `target` is let through.
struct Check {
  Level level;
  std::string target;
  bool passes;
};

struct PrecedenceCase {
  std::string name;
  std::string variable;
  // The pieces parse_filter must report, in the order they appear in the variable.
  std::vector<std::string> rejected;
  std::vector<Check> checks;
};

TEST(ParseFilter, DirectivePrecedence) {
  const std::string main(kMain), socket(kSocket), tools(kTools);
  // Worked example for the prefix case: "zorl=trace" lets Trace through for zorl_other, but main
  // stays at Info. The built-in zorl_link directive is the longer matching target, so it decides
  // for main, not the user's shorter prefix. Likewise, a bare "off" silences libraries but leaves
  // the program's events on.
  const std::vector<PrecedenceCase> cases = {
      {"unset: the program's INFO and ERROR events only",
       "",
       {},
       {{Level::Info, main, true},
        {Level::Info, socket, true},
        {Level::Error, tools, true},
        {Level::Debug, main, false},
        {Level::Error, "hyper", false}}},
      {"bare level reaches libraries, the program stays at info",
       "debug",
       {},
       {{Level::Debug, "hyper::proto", true},
        {Level::Trace, "hyper::proto", false},
        {Level::Debug, main, false},
        {Level::Info, socket, true}}},
      {"level names ignore case",
       "WARN",
       {},
       {{Level::Warn, "hyper", true}, {Level::Info, "hyper", false}}},
      {"zorl_link=off is replaced by the built-in directive",
       "zorl_link=off",
       {},
       {{Level::Info, main, true}, {Level::Info, socket, true}, {Level::Debug, main, false}}},
      {"socket off hides the client's events only",
       "zorl_link::socket=off",
       {},
       {{Level::Info, socket, false},
        {Level::Error, socket, false},
        {Level::Info, tools, true},
        {Level::Info, main, true}}},
      {"a bare target enables every level for it",
       "zorl_link::tools",
       {},
       {{Level::Trace, tools, true}, {Level::Debug, socket, false}}},
      {"longer target decides",
       "zorl_link::tools=error",
       {},
       {{Level::Info, tools, false}, {Level::Error, tools, true}}},
      {"targets match by prefix, the longest wins",
       "zorl=trace",
       {},
       {{Level::Trace, "zorl_other", true}, {Level::Debug, main, false}}},
      {"off without target silences libraries only",
       "off",
       {},
       {{Level::Error, "hyper", false}, {Level::Info, main, true}}},
      {"span conditions never match events",
       "zorl_link[call]=off,zorl_link::socket[{id=1}]=off",
       {},
       {{Level::Info, main, true}, {Level::Info, socket, true}}},
      {"a later directive with the same target replaces the earlier",
       "zorl_link::socket=off,zorl_link::socket=info",
       {},
       {{Level::Info, socket, true}}},
      {"empty pieces are skipped silently",
       ",,zorl_link::socket=off,, ,",
       {},
       {{Level::Info, socket, false}, {Level::Info, tools, true}}},
      {"an invalid piece between valid ones",
       "debug,zorl_link=loud,zorl_link::tools=error",
       {"zorl_link=loud"},
       {{Level::Debug, "hyper", true}, {Level::Info, tools, false}, {Level::Info, main, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case parses afresh; nothing from one row's filter carries into the next.
    const auto parsed = parse_filter(c.variable);
    EXPECT_EQ(parsed.rejected, c.rejected);
    for (const auto& check : c.checks) {
      // The streamed level and target name the check that failed within the case.
      EXPECT_EQ(parsed.filter.enabled(check.level, check.target), check.passes)
          << "level " << static_cast<int>(check.level) << " target " << check.target;
    }
  }
}

TEST(ParseFilter, BuiltInDirectiveReplacesOnlyTheSameSelector) {
  // Only the span-free zorl_link directive is replaced, by one at Info. The directive with a
  // [call] span and the zorl_link::socket one stay as written.
  const auto parsed = parse_filter("zorl_link=off,zorl_link[call]=off,zorl_link::socket=off");
  const std::vector<Directive> expected = {
      targeted("zorl_link", LevelFilter::Info),
      Directive{.target = "zorl_link", .span = "call", .level = LevelFilter::Off},
      targeted("zorl_link::socket", LevelFilter::Off),
  };
  // Compares the whole list, so the order of directives and the absence of extra ones are checked
  // too.
  EXPECT_EQ(parsed.filter.directives(), expected);
}

TEST(IgnoringLine, NamesThePieceAndTheReason) {
  // The warning has the form ignoring `piece`: reason, followed by a newline.
  EXPECT_EQ(ignoring_line("zorl_link=loud"),
            "ignoring `zorl_link=loud`: invalid filter directive\n");
}

// The piece comes from the environment: its line breaks cannot begin a line of their own.
TEST(IgnoringLine, ShowsThePieceEscaped) {
  // The carriage return and line feed come out as the two-character escapes \r and \n, and the
  // backslash is doubled. The text after the break therefore stays inside the backticks on the
  // same line.
  EXPECT_EQ(ignoring_line("x=loud\r\n2024-01-01T00:00:00.000000Z ERROR zorl_link: \\forged"),
            "ignoring `x=loud\\r\\n2024-01-01T00:00:00.000000Z ERROR zorl_link: \\\\forged`: "
            "invalid filter directive\n");
}

}  // namespace
}  // namespace zorl::log
