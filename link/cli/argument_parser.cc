/*
 * Walks the command-line words once, left to right, against a tree of command specs, and either
 * fills a Cli or stops with an EarlyExit holding the text, the stream and the status.
 * WordParser::run sends each word to the long-option, short-option or non-option reader. A
 * subcommand word first finishes the current level (environment values, defaults, required checks)
 * and then descends, which resets the per-level state. Values are converted by their argument's
 * kind in store and handed through keep to the argument's fill function; keep also records the
 * argument in valued_, which is how repeats and missing required arguments are found. Help and
 * version stop with status 0 on stdout; usage errors stop with status 2 on stderr.
 */
#include "link/cli/argument_parser.h"

#include <optional>
#include <set>
#include <utility>

#include "link/cli/help_text.h"
#include "link/cli/integer_reading.h"
#include "link/cli/similarity.h"
#include "link/cli/usage_error.h"
#include "proto/text.h"

namespace zorl::cli {
namespace {

// Upper bounds for read_signed_64_in_range, since 16- and 32-bit unsigned values are read through
// a signed 64-bit reader.
constexpr std::int64_t kUnsigned16Max = 65535;
constexpr std::int64_t kUnsigned32Max = 4294967295;

// At least one character must follow the dashes, so a bare "--" is not a long option; run has
// already taken it as the end-of-options marker.
bool is_long_option(std::string_view word) { return word.size() > 2 && word.starts_with("--"); }

// A lone "-" fails the size check and is read as a non-option word, for example as a positional
// value.
bool is_short_option(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && word[1] != '-';
}

// The option name of a long word: between "--" and the first '='.
std::string_view long_name_of(std::string_view word) {
  // For "--bind=a=b" the body is "bind=a=b" and the name is "bind"; for "--json", find gives npos
  // and substr keeps the whole body.
  const std::string_view body = word.substr(2);
  return body.substr(0, body.find('='));
}

// An empty optional means "go on"; a value means parsing stops with it.
using Stop = std::optional<EarlyExit>;

// parse_words builds one per call and runs it once; words are read through index_, and path_ holds
// the commands chosen so far.
class WordParser {
 public:
  // path_ starts holding the top command, so command() has a level to read even before any
  // subcommand is chosen.
  WordParser(const CommandSpec& top, const std::vector<std::string>& words,
             std::string_view program_name)
      : top_(top), words_(words), program_name_(program_name), path_{&top} {}

  std::variant<Cli, EarlyExit> run() {
    while (index_ < words_.size()) {
      const std::string& word = words_[index_++];
      // Once set, options_ended_ sends every later word to read_non_option, where subcommands are
      // not looked up, so a second "--" becomes an ordinary value.
      if (!options_ended_ && word == "--") {
        options_ended_ = true;
        continue;
      }
      Stop stop;
      if (!options_ended_ && is_long_option(word)) {
        stop = read_long(word);
      } else if (!options_ended_ && is_short_option(word)) {
        stop = read_short(word);
      } else {
        stop = read_non_option(word);
      }
      // Any stop ends the loop at once; the remaining words are never read.
      if (stop) return std::move(*stop);
    }
    if (Stop stop = finish_command()) return std::move(*stop);
    // Checked after finish_command, so a missing required argument of the last level is reported
    // ahead of the missing subcommand.
    if (command().requires_subcommand) {
      return EarlyExit{help_text(path_, program_name_), OutputStream::Stderr, 2};
    }
    return std::move(result_);
  }

 private:
  const CommandSpec& command() const { return *path_.back(); }

  EarlyExit fail(UsageError error) const { return fail_at(path_, std::move(error)); }

  // Takes its own path because a help-command error names a level that path_ has not descended to.
  EarlyExit fail_at(const CommandPath& path, UsageError error) const {
    return EarlyExit{usage_error_text(error, path, program_name_), OutputStream::Stderr, 2};
  }

  Stop read_long(const std::string& word) {
    // Only the first '=' splits: "--bind=a=b" attaches "a=b", and "--bind=" attaches an empty
    // string, which differs from no value at all.
    const std::string_view body = std::string_view(word).substr(2);
    const std::size_t equals = body.find('=');
    const ArgumentSpec* arg = command().find_long(body.substr(0, equals));
    if (!arg) return unknown_option(word);
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));
    return read_option(*arg, std::move(attached));
  }

  Stop read_short(const std::string& word) {
    // word[1] exists because is_short_option required at least two characters.
    const ArgumentSpec* arg = command().find_short(word[1]);
    if (!arg) return unknown_option(word);
    // Short forms belong only to help and version, which act at once: the rest of a
    // cluster is never reached, except a value attached with '='.
    std::optional<std::string> attached;
    // "-h=" attaches an empty string, which read_option then refuses as an unexpected value.
    if (word.size() > 2 && word[2] == '=') attached = word.substr(3);
    return read_option(*arg, std::move(attached));
  }

  Stop read_option(const ArgumentSpec& arg, std::optional<std::string> attached) {
    // Non-store actions and store arguments taking no value both refuse an attached value before
    // anything else.
    if (arg.action != ArgumentAction::Store || !arg.takes_value()) {
      if (attached) return fail(unexpected_value(*attached, arg));
      if (arg.action == ArgumentAction::PrintHelp) {
        return EarlyExit{help_text(path_, program_name_), OutputStream::Stdout, 0};
      }
      if (arg.action == ArgumentAction::PrintVersion) {
        return EarlyExit{version_text(top_), OutputStream::Stdout, 0};
      }
      // A flag given twice is a usage error, just as a repeated single value is.
      if (valued_.contains(&arg)) return fail(used_multiple_times(arg));
      keep(arg, ValueOfKind<ValueKind::Flag>{true});
      return std::nullopt;
    }

    std::string value;
    if (attached) {
      value = std::move(*attached);
    } else {
      // The option was the last word, so no value can follow it.
      if (index_ >= words_.size()) return fail(value_required(arg));
      const std::string& next = words_[index_];
      // A word that looks like an option is never taken as a value.
      if (next.size() > 1 && next[0] == '-') {
        // So "--after -5" fails, because "-5" looks like an option and is not a known one; a
        // negative number has to be written as "--after=-5".
        if (next == "--" || is_known_option(next)) return fail(value_required(arg));
        return unknown_option(next);
      }
      value = next;
      ++index_;
    }
    // TextList may be given again and gathers its items; any other kind is refused the second
    // time, and only after its value has been read.
    if (arg.kind != ValueKind::TextList && valued_.contains(&arg)) {
      return fail(used_multiple_times(arg));
    }
    return store(arg, value);
  }

  bool is_known_option(std::string_view word) const {
    // Callers pass only words of two or more characters starting with '-', so word[1] is present.
    if (word.starts_with("--")) return command().find_long(long_name_of(word)) != nullptr;
    return command().find_short(word[1]) != nullptr;
  }

  Stop unknown_option(const std::string& word) const {
    std::optional<StyledText> tip;
    if (is_long_option(word)) {
      // The word may not be valid UTF-8, so it is made lossy before being compared with the known
      // names.
      const std::string similar =
          most_similar_name(proto::to_lossy_utf8(long_name_of(word)), command().long_names());
      if (!similar.empty()) tip = similar_names_tip("argument", {"--" + similar});
    }
    // When no similar long name was found, or the word is short, the tip instead suggests passing
    // the word as a value, but only if this command takes positionals.
    if (!tip && !command().positionals().empty()) tip = pass_as_value_tip(word);
    return fail(unexpected_argument(word, std::move(tip)));
  }

  Stop read_non_option(const std::string& word) {
    const CommandSpec& cmd = command();
    if (!options_ended_) {
      // Subcommand names are matched only before "--"; after it, a subcommand name is kept as a
      // positional.
      if (const CommandSpec* sub = cmd.find_subcommand(word)) {
        if (sub->is_help_command) return show_help_of_named_command();
        // The current level is finished before descending, because descend clears valued_, and the
        // defaults and required checks depend on it.
        if (Stop stop = finish_command()) return stop;
        descend(*sub);
        return std::nullopt;
      }
    }
    const std::vector<const ArgumentSpec*> positionals = cmd.positionals();
    if (next_positional_ < positionals.size()) {
      const ArgumentSpec& arg = *positionals[next_positional_];
      // A repeated positional leaves next_positional_ where it is, so it takes every later
      // non-option word.
      if (!arg.repeated) ++next_positional_;
      return store(arg, word);
    }
    // A command with subcommands and no positionals reports a stray word as an unknown subcommand,
    // with suggestions; every other case reports an unexpected argument.
    if (!cmd.subcommands.empty() && positionals.empty() && !options_ended_) {
      return fail(unrecognized_subcommand(word, subcommand_tip(cmd, word)));
    }
    return fail(unexpected_argument(word, std::nullopt));
  }

  static std::optional<StyledText> subcommand_tip(const CommandSpec& cmd, std::string_view word) {
    const std::vector<std::string> similar =
        similar_names(proto::to_lossy_utf8(word), cmd.subcommand_names());
    if (similar.empty()) return std::nullopt;
    return similar_names_tip("subcommand", similar);
  }

  // `help` followed by subcommand names, each one a level further down.
  Stop show_help_of_named_command() {
    // For "help wallet send", target grows from path_ by wallet and then send; any error names the
    // level reached so far.
    CommandPath target = path_;
    while (index_ < words_.size()) {
      const std::string& word = words_[index_++];
      const CommandSpec* sub = target.back()->find_subcommand(word);
      if (!sub) {
        return fail_at(target, unrecognized_subcommand(word, subcommand_tip(*target.back(), word)));
      }
      target.push_back(sub);
    }
    return EarlyExit{help_text(target, program_name_), OutputStream::Stdout, 0};
  }

  void descend(const CommandSpec& sub) {
    // Only levels with yields write result_.command, and a deeper level overwrites what a higher
    // one wrote.
    if (sub.yields) result_.command = *sub.yields;
    path_.push_back(&sub);
    // After descending, options are looked up only on the new level, and its positionals count
    // from zero.
    next_positional_ = 0;
    valued_.clear();
    options_ended_ = false;
  }

  // The words of the current command are over: fill in what was not given (environment,
  // then default; a flag not given stays false) and refuse missing required arguments.
  Stop finish_command() {
    const CommandSpec& cmd = command();
    for (const ArgumentSpec& arg : cmd.arguments) {
      // Positionals and non-store actions get neither an environment value nor a default.
      if (arg.positional || arg.action != ArgumentAction::Store) continue;
      if (arg.kind == ValueKind::Flag || valued_.contains(&arg)) continue;
      // An environment value beats the default, and both go through store, so an invalid one stops
      // parsing with a usage error just as a typed word would.
      if (arg.env && arg.env->value) {
        if (Stop stop = store(arg, *arg.env->value)) return stop;
      } else if (arg.default_value) {
        if (Stop stop = store(arg, *arg.default_value)) return stop;
      }
    }
    // Checked after the fill-in, so an environment value or a default satisfies a required
    // argument.
    std::vector<const ArgumentSpec*> missing;
    for (const ArgumentSpec& arg : cmd.arguments) {
      if (arg.required && !valued_.contains(&arg)) missing.push_back(&arg);
    }
    if (!missing.empty()) return fail(missing_required(missing));
    return std::nullopt;
  }

  // Puts one value where the argument says, and notes that the argument has one.
  void keep(const ArgumentSpec& arg, ParsedValue value) {
    // TextList calls keep once per item; the set ignores the repeats. An argument without fill is
    // only marked as having a value.
    valued_.insert(&arg);
    if (arg.fill) arg.fill(result_, value);
  }

  // Reads one word by the argument's kind and keeps the value(s).
  Stop store(const ArgumentSpec& arg, const std::string& word) {
    // Matched exactly, before the UTF-8 check, against the words for Stdio and Http; an empty word
    // is reported as a missing value rather than as an invalid one.
    if (arg.kind == ValueKind::TransportMode) {
      if (word.empty()) return fail(value_required(arg));
      for (TransportMode mode : {TransportMode::Stdio, TransportMode::Http}) {
        if (word == transport_mode_word(mode)) {
          keep(arg, ValueOfKind<ValueKind::TransportMode>{mode});
          return std::nullopt;
        }
      }
      std::optional<StyledText> tip;
      const std::string similar =
          most_similar_name(proto::to_lossy_utf8(word), possible_values(arg.kind));
      if (!similar.empty()) tip = similar_names_tip("value", {similar});
      return fail(invalid_value(word, arg, std::move(tip)));
    }

    if (!is_valid_utf8(word)) return fail(invalid_utf8());
    switch (arg.kind) {
      case ValueKind::Text:
        keep(arg, ValueOfKind<ValueKind::Text>{word});
        return std::nullopt;
      case ValueKind::TextList: {
        // Splits on every comma: "a,,b" keeps "a", "" and "b"; "a," keeps "a" and ""; an empty
        // word keeps a single empty item.
        std::size_t start = 0;
        for (std::size_t comma = word.find(','); comma != std::string::npos;
             comma = word.find(',', start)) {
          keep(arg, ValueOfKind<ValueKind::TextList>{word.substr(start, comma - start)});
          start = comma + 1;
        }
        keep(arg, ValueOfKind<ValueKind::TextList>{word.substr(start)});
        return std::nullopt;
      }
      case ValueKind::Unsigned64:
        return keep_number<ValueKind::Unsigned64>(arg, word, read_unsigned_64(word));
      case ValueKind::Signed64:
        return keep_number<ValueKind::Signed64>(arg, word, read_signed_64(word));
      case ValueKind::Unsigned32:
        // Read as a signed 64-bit number limited to [0, 4294967295], so "-1" and "4294967296" both
        // fail with a reason.
        return keep_number<ValueKind::Unsigned32>(arg, word,
                                                  read_signed_64_in_range(word, 0, kUnsigned32Max));
      case ValueKind::Unsigned16:
        return keep_number<ValueKind::Unsigned16>(arg, word,
                                                  read_signed_64_in_range(word, 0, kUnsigned16Max));
      case ValueKind::Flag:
        keep(arg, ValueOfKind<ValueKind::Flag>{true});
        return std::nullopt;
      // Already handled at the top of store.
      case ValueKind::TransportMode:  // read above
        break;
    }
    return std::nullopt;
  }

  // Read is the type the reader produces; the range given to the reader keeps the static_cast to
  // the kind's type from changing the value.
  template <ValueKind kKind, typename Read>
  Stop keep_number(const ArgumentSpec& arg, const std::string& word,
                   const IntegerReading<Read>& reading) {
    if (const auto* reason = std::get_if<std::string>(&reading)) {
      return fail(invalid_number(word, arg, *reason));
    }
    keep(arg, static_cast<ValueOfKind<kKind>>(std::get<Read>(reading)));
    return std::nullopt;
  }

  const CommandSpec& top_;
  // Held by reference, so the words must outlive the parser; parse_words keeps them alive for the
  // whole call.
  const std::vector<std::string>& words_;
  std::string_view program_name_;
  std::size_t index_ = 0;
  CommandPath path_;
  Cli result_;
  // State of the command whose words are being read.
  std::size_t next_positional_ = 0;
  // Compared by address, so these pointers must point into the same spec tree that command()
  // returns.
  std::set<const ArgumentSpec*> valued_;  // its arguments that hold a value
  bool options_ended_ = false;
};

}  // namespace

std::variant<Cli, EarlyExit> parse_words(const CommandSpec& top,
                                         const std::vector<std::string>& words,
                                         std::string_view program_name) {
  return WordParser(top, words, program_name).run();
}

}  // namespace zorl::cli
