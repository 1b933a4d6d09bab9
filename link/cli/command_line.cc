/*
 * Turns the process arguments into a Cli, or prints the help, version or usage-error text and ends
 * the process with the status the parser chose.
 */
#include "link/cli/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "link/cli/command_table.h"
#include "proto/text.h"

namespace zorl::cli {

ParseOutcome parse_command_line(const std::vector<std::string>& args,
                                const Environment& environment, std::string_view program_name) {
  // The tree is built from the environment on each call, so environment-provided values depend on
  // the Environment passed in.
  const CommandSpec tree = build_command_tree(environment);
  return parse_words(tree, args, program_name);
}

std::string program_name_from(std::string_view argv0) {
  // Trailing "/" and "/." are removed first: "/usr/bin/zorl/." becomes "/usr/bin/zorl", giving
  // "zorl".
  while (argv0.ends_with('/') || argv0.ends_with("/.")) {
    argv0.remove_suffix(argv0.ends_with('/') ? 1 : 2);
  }
  const std::size_t slash = argv0.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  // Names like "", "." or "..", or bytes that are not UTF-8, fall back to the default name.
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) {
    return std::string(kDefaultProgramName);
  }
  return proto::inline_safe(last);
}

Cli Cli::parse(int argc, char* argv[]) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const std::string program =
      argc > 0 && argv[0] ? program_name_from(argv[0]) : std::string(kDefaultProgramName);
  ParseOutcome outcome = parse_command_line(args, Environment::from_process(), program);
  if (Cli* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);

  const EarlyExit& exit = std::get<EarlyExit>(outcome);
  std::FILE* stream = exit.stream == OutputStream::Stdout ? stdout : stderr;
  // ANSI styling is used only when the chosen stream is a terminal.
  const std::string text = isatty(fileno(stream)) ? exit.message.ansi() : exit.message.plain();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  std::exit(exit.status);
}

}  // namespace zorl::cli
