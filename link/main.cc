// Start-up: parse the command line, install logging, then either serve MCP or run one
// CLI subcommand and end with its status.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/cli/commands.h"
#include "link/cli/run_cli.h"
#include "link/log/install.h"
#include "link/log/line_output.h"
#include "link/serve.h"

namespace {

// How long the program waits, as it ends, for a host that does not read its standard
// error to take the log lines still queued.
constexpr int kLastLinesPatienceMs = 1000;

// Every waiting tool call holds a TUI connection, and over HTTP every client holds one
// more: the common soft limit of 1024 descriptors would refuse calls long before the hard
// limit does. Raised as far as the hard limit allows; a failure leaves the limit as it is.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Writing to a vanished reader must fail the write, not kill the process; and a closed
// standard stream must not be taken over by the next socket or file we open.
void prepare_process() {
  raise_descriptor_limit();
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != -1 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

// A start-up that cannot go on (logging could not be installed) ends with the status of a
// broken invariant: apart from the statuses of the subcommands, and the one a panicking
// program reports by custom.
void fail_internal(const std::string& message) {
  zorl::log::write_whole(2, message + "\n");
  std::_Exit(zorl::cli::kInternalErrorStatus);
}

}  // namespace

int main(int argc, char* argv[]) {
  prepare_process();
  zorl::cli::Cli cli = zorl::cli::Cli::parse(argc, argv);

  if (auto refused = zorl::log::install_from_environment()) fail_internal(*refused);

  std::optional<zorl::runtime::ServeError> failure;
  if (!cli.command) {
    failure = zorl::serve(cli.mode.value_or(zorl::cli::TransportMode::Stdio),
                          cli.bind.value_or(zorl::kDefaultBind));
  } else if (auto* serve = std::get_if<zorl::cli::Serve>(&*cli.command)) {
    failure = zorl::serve(serve->mode, serve->bind);
  } else {
    int status = zorl::cli::run_cli(*cli.command, cli.socket_path, cli.json);
    std::fflush(stdout);
    std::exit(status);
  }

  // Log lines that standard error did not take while serving leave before the program
  // ends, if the host reads them soon.
  if (const auto* logger = zorl::log::installed_logger())
    logger->output().finish(kLastLinesPatienceMs);
  if (failure) {
    zorl::log::write_whole(2, "Error: " + zorl::runtime::debug_text(*failure) + "\n");
    return 1;
  }
  return 0;
}
