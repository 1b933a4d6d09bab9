/*
 * Turns a parsed command into one sent subcommand: it rejects serve, gives the request a fresh id,
 * and hands it to run_subcommand for the exchange and its output.
 */
#include "link/cli/run_cli.h"

#include "link/tools/failure_texts.h"
#include "proto/request_id.h"

namespace zorl::cli {

int run_cli(const Command& command, const std::string& socket_path, bool json, OutputSink& sink) {
  // Anything but a Subcommand reaching here is serve, which main runs itself, so this is a broken
  // invariant.
  const auto* chosen = std::get_if<Subcommand>(&command);
  if (!chosen) {
    (void)sink.write(Stream::Err, "internal error: serve handled in main\n");
    return kInternalErrorStatus;
  }
  // Without an id no request goes out: the subcommand fails as a failed exchange does.
  std::optional<std::string> id = proto::new_request_id();
  if (!id) {
    (void)sink.write(Stream::Err,
                     std::string(tools::kErrorPrefix) + std::string(tools::kNoRequestId) + "\n");
    return 1;
  }
  // Copied because the command is const; the id is moved into whichever request alternative the
  // variant holds.
  Subcommand subcommand = *chosen;
  std::visit([&id](auto& request) { request.request_id = std::move(*id); },
             subcommand.request.value);
  return run_subcommand(subcommand, socket_path, json, sink);
}

int run_cli(const Command& command, const std::string& socket_path, bool json) {
  FileDescriptorSink sink;
  return run_cli(command, socket_path, json, sink);
}

}  // namespace zorl::cli
