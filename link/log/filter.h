#pragma once
// Which events pass: directives read from the ZORL_LOG variable plus the program's own
// "zorl_link=info", each naming an optional target, optional span conditions and the
// most verbose level it lets through.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/log/log.h"

namespace zorl::log {

// The most verbose level a directive lets through; Off lets nothing through.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

// The variable that holds the filter directives.
inline constexpr std::string_view kFilterVariable = "ZORL_LOG";

// The directive the program always adds after those of the variable.
inline constexpr std::string_view kBuiltInDirective = "zorl_link=info";

// A condition on a field of an enclosing span: `name` alone, or `name=value`.
struct FieldCondition {
  std::string name;
  std::optional<std::string> value{};

  friend bool operator==(const FieldCondition&, const FieldCondition&) = default;
};

// One parsed directive: `level`, `target`, `target=level`, or
// `target[span{field=value}]=level` (target, span and fields each optional).
struct Directive {
  std::optional<std::string> target{};
  std::optional<std::string> span{};
  std::vector<FieldCondition> fields{};
  LevelFilter level = LevelFilter::Trace;

  // Span or field conditions: only events inside a matching span can match, and the
  // program opens no spans.
  bool has_span_conditions() const { return span.has_value() || !fields.empty(); }

  friend bool operator==(const Directive&, const Directive&) = default;
};

// Level names, case-insensitive: off, error, warn, info, debug, trace.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

// Parses one piece (surrounding blanks ignored); nullopt when it is not a directive.
std::optional<Directive> parse_directive(std::string_view piece);

class Filter {
 public:
  // Adds a directive after those already held. A held directive with the same target and
  // the same span conditions is replaced by the new one.
  void add(Directive directive);

  // An event passes when the most specific directive that matches its target lets its
  // level through; an event that no directive matches is dropped.
  bool enabled(Level level, std::string_view target) const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  // A directive that can decide for events: target prefix (empty: every target) and level.
  struct EventRule {
    std::string prefix;
    bool has_target;
    LevelFilter level;
  };
  void rebuild_rules();

  std::vector<Directive> directives_;
  // Rules in the order they are tried: targeted before untargeted, longer targets first.
  std::vector<EventRule> rules_;
  // The most verbose level any rule lets through, for a quick refusal.
  LevelFilter most_verbose_ = LevelFilter::Off;
};

// The outcome of reading the variable's text: the filter (built-in directive included)
// and the pieces that did not parse, in the order met.
struct ParsedFilter {
  Filter filter;
  std::vector<std::string> rejected;
};

// Splits the text at every comma, skips empty pieces, parses the rest and adds the
// built-in directive last.
ParsedFilter parse_filter(std::string_view text);

// The line reporting a rejected piece (escaped, as log messages are), line feed included.
std::string ignoring_line(std::string_view piece);

}  // namespace zorl::log
