#pragma once
// The one path every CLI subcommand follows: send its request once, then print the reply
// as text or as pretty JSON and decide the exit status. In text every text the TUI sent is
// escaped so that none can break a line, drive the terminal or reorder what follows; JSON
// carries the reply as the JSON writer makes it.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "link/cli/run/cli_texts.h"
#include "link/cli/run/output_sink.h"
#include "proto/request.h"
#include "proto/response.h"

namespace zorl::cli {

// How a subcommand reads the TUI's reply. Both return nullopt for a reply of any variant
// other than the one the subcommand expects.
struct ReplyReading {
  std::optional<SubcommandText> (*text)(const Reply& reply);
  std::optional<int> (*json_status)(const Reply& reply);
};

// The reading of a subcommand that expects `Expected`. `Flag` names the reply's boolean
// that tells success (status 1 when false); without it every such reply has status 0.
template <class Expected, auto Flag = nullptr>
constexpr ReplyReading expect() {
  static_assert(std::is_same_v<decltype(Flag), std::nullptr_t> ||
                    std::is_same_v<decltype(Flag), bool Expected::*>,
                "the success flag is a boolean of the expected reply");
  return {
      [](const Reply& reply) -> std::optional<SubcommandText> {
        const auto* expected = std::get_if<Expected>(&reply.value);
        if (expected == nullptr) return std::nullopt;
        return cli_text(*expected);
      },
      [](const Reply& reply) -> std::optional<int> {
        const auto* expected = std::get_if<Expected>(&reply.value);
        if (expected == nullptr) return std::nullopt;
        if constexpr (Flag == nullptr) {
          return 0;
        } else {
          return expected->*Flag ? 0 : 1;
        }
      },
  };
}

enum class Send {
  Plain,    // the bare request
  WithSlk,  // with the subcommand's optional SLK token
};

// One subcommand, as its row of the command tree makes it and its arguments fill it in.
struct Subcommand {
  proto::McpRequest request;
  Send send = Send::Plain;
  std::optional<std::string> slk;  // read only when sending WithSlk
  ReplyReading reading;
};

// Runs one exchange with the TUI at `socket_path`, writes the outcome to `sink` and
// returns the exit status: 0 or 1.
int run_subcommand(const Subcommand& subcommand, const std::string& socket_path, bool json,
                   OutputSink& sink);

using PrettyJson = std::string (*)(const Reply& reply);

// Writes the reply as pretty JSON and a line feed on standard output. False, after saying
// why on standard error, when the JSON could not be made or standard output refused it.
bool print_json(const Reply& reply, OutputSink& sink, PrettyJson pretty = &proto::to_pretty_json);

}  // namespace zorl::cli
