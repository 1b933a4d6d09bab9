/*
 * Builds the subcommand for a parsed command with a fresh request id and runs it. The second
 * overload sends the outcome to descriptors 1 and 2.
 */
#include "link/cli/run/run_cli.h"

#include "link/cli/run/subcommand_table.h"
#include "proto/request_id.h"

namespace zorl::cli {

int run_cli(const Commands& command, const std::string& socket_path, bool json,
            OutputSink& sink) {
  auto subcommand = subcommand_for(command, proto::new_request_id());
  // subcommand_for returns nothing only for Serve.
  if (!subcommand) {
    (void)sink.write(Stream::Err, "internal error: serve handled in main\n");
    return kInternalErrorStatus;
  }
  return run_subcommand(*subcommand, socket_path, json, sink);
}

int run_cli(const Commands& command, const std::string& socket_path, bool json) {
  FileDescriptorSink sink;
  return run_cli(command, socket_path, json, sink);
}

}  // namespace zorl::cli
