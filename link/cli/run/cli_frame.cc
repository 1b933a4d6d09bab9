#include "link/cli/run/cli_frame.h"

#include <exception>
#include <string_view>
#include <utility>

#include "link/client/tui_client.h"
#include "link/tools/failure_texts.h"
#include "proto/text.h"

namespace zorl::cli {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Standard error is the last place to report anything: a failure to write there has
// nowhere to go, and the exit status already tells the outcome.
int fail(OutputSink& sink, std::string_view text) {
  (void)sink.write(Stream::Err, text);
  return kFailure;
}

// A result that does not reach standard output is not a success.
bool deliver(OutputSink& sink, std::string_view text) {
  auto refused = sink.write(Stream::Out, text);
  if (!refused) return true;
  fail(sink, "ERROR: Could not write to standard output: " + *refused + "\n");
  return false;
}

// A reply of a variant the subcommand does not expect, in text mode.
std::string unexpected_reply_text(const Reply& reply) {
  if (const auto* error = std::get_if<Reply::Error>(&reply.value)) {
    return std::string(tools::kErrorPrefix) + error->message + "\n";
  }
  if (const auto* refusal = std::get_if<Reply::SlkValidationError>(&reply.value)) {
    return std::string(tools::kSlkErrorPrefix) + proto::to_string(refusal->error) + "\n";
  }
  return std::string(tools::kUnexpectedResponse) + "\n";
}

// What text mode prints for the outcome of the exchange: the subcommand's own text for the
// reply it expects, else a failure.
SubcommandText text_outcome(const client::TuiResult& outcome, const ReplyReading& reading) {
  if (const auto* unreachable = std::get_if<client::TuiError>(&outcome)) {
    return {std::string(tools::kUnreachablePrefix) + unreachable->text + "\n", true};
  }
  const auto& reply = std::get<Reply>(outcome);
  if (auto text = reading.text(reply)) return std::move(*text);
  return {unexpected_reply_text(reply), true};
}

// Writes a text-mode outcome and returns its status. Nearly every text printed holds texts
// of the TUI's reply, and those are chosen by others: a WalletConnect peer names itself,
// anyone can mint a token with any symbol. All of it is escaped here, in one place, the
// way log lines escape it, so none of it can retitle, clear or otherwise drive the
// terminal; the program's own words are untouched by that escaping.
int show(OutputSink& sink, const SubcommandText& outcome) {
  std::string text;
  text.reserve(outcome.text.size());
  proto::append_terminal_safe(text, outcome.text);
  if (outcome.failed) return fail(sink, text);
  return deliver(sink, text) ? kSuccess : kFailure;
}

client::TuiResult exchange(const Subcommand& subcommand, const std::string& socket_path) {
  if (subcommand.send == Send::WithSlk) {
    return client::run_exchange(
        client::send_request_with_slk(socket_path, subcommand.request, subcommand.slk));
  }
  return client::run_exchange(client::send_request(socket_path, subcommand.request));
}

}  // namespace

bool print_json(const Reply& reply, OutputSink& sink, PrettyJson pretty) {
  std::string text;
  try {
    text = pretty(reply);
  } catch (const std::exception& e) {
    fail(sink, std::string("ERROR: Failed to serialize response: ") + e.what() + "\n");
    return false;
  }
  text += '\n';
  return deliver(sink, text);
}

int run_subcommand(const Subcommand& subcommand, const std::string& socket_path, bool json,
                   OutputSink& sink) {
  auto outcome = exchange(subcommand, socket_path);
  const auto* reply = std::get_if<Reply>(&outcome);
  if (json && reply) {
    // Any variant is printed whole, as JSON escapes it; only the expected one can succeed.
    int status = subcommand.reading.json_status(*reply).value_or(kFailure);
    return print_json(*reply, sink) ? status : kFailure;
  }
  // The failure of the exchange is a line of text in both modes.
  return show(sink, text_outcome(outcome, subcommand.reading));
}

}  // namespace zorl::cli
