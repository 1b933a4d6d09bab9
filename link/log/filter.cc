/*
 * Parses the comma-separated directives of the filter variable and decides, per event, whether it
 * passes. parse_filter splits the text, and parse_directive reads a bare level or a selector with
 * an optional "=level". Filter::add keeps one directive per selector, then rebuilds the rules that
 * enabled tries. Only directives without span conditions become rules, sorted so the first that
 * matches is the most specific, and most_verbose_ lets enabled refuse an event before any rule is
 * tried.
 */
#include "link/log/filter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "proto/text.h"

namespace zorl::log {
namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";
constexpr std::string_view kInvalidDirective = "invalid filter directive";

// An all-blank text gives an empty view, which callers take as an empty piece.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// ASCII-only folding: bytes outside A to Z compare as they are, so "INFO" and "Info" both match
// "info".
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// Names of targets, spans and fields: anything but blanks and the directive punctuation.
bool is_name(std::string_view text) {
  return !text.empty() && text.find_first_of(" \t\n\r\f\v[]{}=,\"") == std::string_view::npos;
}

// A value may hold "=" and blanks, but none of the brackets, braces or comma that delimit it.
bool is_field_value(std::string_view text) {
  return !text.empty() && text.find_first_of("[]{},") == std::string_view::npos;
}

// Verbosity of an event level on the LevelFilter scale (Error = 1 ... Trace = 5).
int verbosity(Level level) { return static_cast<int>(Level::Error) - static_cast<int>(level) + 1; }
// Off is 0, below every event's verbosity, so a rule at Off refuses every event.
int verbosity(LevelFilter filter) { return static_cast<int>(filter); }

// Each item splits at its first "=", so in "a=b=c" the value is "b=c"; an empty item, as from a
// trailing comma, fails the whole list through is_name.
std::optional<std::vector<FieldCondition>> parse_field_conditions(std::string_view text) {
  std::vector<FieldCondition> fields;
  while (true) {
    const auto comma = text.find(',');
    const auto item = text.substr(0, comma);
    const auto equals = item.find('=');
    FieldCondition field{std::string(item.substr(0, equals)), std::nullopt};
    if (!is_name(field.name)) return std::nullopt;
    if (equals != std::string_view::npos) {
      const auto value = item.substr(equals + 1);
      if (!is_field_value(value)) return std::nullopt;
      field.value = std::string(value);
    }
    fields.push_back(std::move(field));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

// The directive that `target`, `target[span]`, `target[span{field=value}]` or `[...]`
// selects, at the default level; nothing when the text selects nothing.
std::optional<Directive> parse_selector(std::string_view head) {
  // Starts at Trace, the level a selector without "=level" keeps.
  Directive directive;
  const auto bracket = head.find('[');
  const auto target = head.substr(0, bracket);
  if (!target.empty()) {
    if (!is_name(target)) return std::nullopt;
    directive.target = std::string(target);
  }
  if (bracket == std::string_view::npos) {
    // An empty head, as in "=info", selects nothing.
    if (target.empty()) return std::nullopt;
    return directive;
  }

  auto inner = head.substr(bracket + 1);
  // The bracket must close the head: "a[b]x" fails here.
  if (inner.empty() || inner.back() != ']') return std::nullopt;
  inner.remove_suffix(1);
  const auto brace = inner.find('{');
  const auto span = inner.substr(0, brace);
  if (!span.empty()) {
    if (!is_name(span)) return std::nullopt;
    directive.span = std::string(span);
  }
  if (brace != std::string_view::npos) {
    auto fields = inner.substr(brace + 1);
    if (fields.empty() || fields.back() != '}') return std::nullopt;
    fields.remove_suffix(1);
    auto parsed = parse_field_conditions(fields);
    if (!parsed) return std::nullopt;
    directive.fields = std::move(*parsed);
  }
  // "[]" and "[{}]" select nothing and are not accepted.
  if (!directive.has_span_conditions()) return std::nullopt;
  return directive;
}

}  // namespace

// Blanks are not trimmed here: in "a= info" the level text " info" fails.
std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
      {"off", LevelFilter::Off},
      {"error", LevelFilter::Error},
      {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"debug", LevelFilter::Debug},
      {"trace", LevelFilter::Trace},
  }};
  for (const auto& [name, level] : kNames) {
    if (equals_ignoring_case(text, name)) return level;
  }
  return std::nullopt;
}

std::optional<Directive> parse_directive(std::string_view piece) {
  const auto text = trim(piece);
  if (text.empty()) return std::nullopt;
  // A lone level name is untargeted: "debug" lets every target through at Debug.
  if (auto level = parse_level_filter(text)) return Directive{.level = *level};

  // The level follows the first "=" outside the span brackets; field conditions inside
  // the brackets use "=" as well.
  std::size_t equals = std::string_view::npos;
  int depth = 0;
  // In "a[s{f=1}]=warn" the "=" at depth 1 is passed over and the level is "warn".
  for (std::size_t i = 0; i < text.size() && equals == std::string_view::npos; ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']') --depth;
    if (text[i] == '=' && depth == 0) equals = i;
  }

  // With no "=" outside the brackets, substr(0, npos) hands the whole text to the selector.
  std::optional<Directive> directive = parse_selector(text.substr(0, equals));
  if (!directive) return std::nullopt;
  if (equals != std::string_view::npos) {
    auto level = parse_level_filter(text.substr(equals + 1));
    if (!level) return std::nullopt;
    directive->level = *level;
  }
  return directive;
}

// Selectors compare exactly, case and field order included; a later duplicate takes the earlier
// one's place in directives_.
void Filter::add(Directive directive) {
  auto same_selector = [&](const Directive& held) {
    return held.target == directive.target && held.span == directive.span &&
           held.fields == directive.fields;
  };
  if (auto held = std::find_if(directives_.begin(), directives_.end(), same_selector);
      held != directives_.end()) {
    *held = std::move(directive);
  } else {
    directives_.push_back(std::move(directive));
  }
  rebuild_rules();
}

void Filter::rebuild_rules() {
  rules_.clear();
  // With no rule at all, most_verbose_ stays Off and enabled refuses everything.
  most_verbose_ = LevelFilter::Off;
  for (const auto& directive : directives_) {
    // Kept in directives() but never tried for events.
    if (directive.has_span_conditions()) continue;
    rules_.push_back(
        {directive.target.value_or(""), directive.target.has_value(), directive.level});
    most_verbose_ = std::max(most_verbose_, directive.level);
  }
  // Same-selector directives were replaced, so no two rules share a prefix.
  std::sort(rules_.begin(), rules_.end(), [](const EventRule& a, const EventRule& b) {
    // Targeted rules come before the at most one untargeted rule; among targeted ones
    // "zorl_link::http" is tried before "zorl_link", so the longer matching prefix decides.
    if (a.has_target != b.has_target) return a.has_target;
    return a.prefix.size() > b.prefix.size();
  });
}

bool Filter::enabled(Level level, std::string_view target) const {
  // With only "zorl_link=info", a Debug event is refused here without a search.
  if (verbosity(level) > verbosity(most_verbose_)) return false;
  for (const auto& rule : rules_) {
    // A prefix matches by characters alone: "zorl" also matches the target "zorl_link".
    if (!rule.has_target || target.starts_with(rule.prefix)) {
      return verbosity(level) <= verbosity(rule.level);
    }
  }
  // With only "zorl_link=info", an Error event of target "boost" ends here.
  return false;
}

// Blank pieces, as in "a,,b", are skipped unreported; rejected pieces keep their untrimmed text.
ParsedFilter parse_filter(std::string_view text) {
  ParsedFilter parsed;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = text.substr(0, comma);
    if (!trim(piece).empty()) {
      if (auto directive = parse_directive(piece)) {
        parsed.filter.add(std::move(*directive));
      } else {
        parsed.rejected.emplace_back(piece);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Added last, it replaces any "zorl_link" directive of the variable without span conditions, so
  // that target always runs at Info.
  parsed.filter.add(*parse_directive(kBuiltInDirective));
  return parsed;
}

std::string ignoring_line(std::string_view piece) {
  std::string line = "ignoring `";
  proto::append_inline_safe(line, piece);  // the environment's text, as the log shows it
  line += "`: ";
  line += kInvalidDirective;
  line += '\n';
  return line;
}

}  // namespace zorl::log
