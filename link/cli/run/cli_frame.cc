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

// What every text of the reply goes through before text mode shows it.
void make_inline_safe(std::string& text) { text = proto::inline_safe(text); }

// What text mode prints for the outcome of the exchange: the subcommand's own text for the
// reply it expects, else a failure. Nearly every text printed holds texts of the TUI's
// reply, and those are chosen by others: a WalletConnect peer names itself, anyone can mint
// a token with any symbol. Each of them is escaped here, before any template takes it, so
// none can start a line, move the cursor, reorder what follows or otherwise drive the
// terminal; the program's own words and line breaks are left alone.
SubcommandText text_outcome(client::TuiResult& outcome, const ReplyReading& reading) {
  if (const auto* unreachable = std::get_if<client::TuiError>(&outcome)) {
    // A reply that does not decode is quoted in the failure (its unknown tag, say).
    return {std::string(tools::kUnreachablePrefix) + proto::inline_safe(unreachable->text) + "\n",
            true};
  }
  auto& reply = std::get<Reply>(outcome);
  proto::edit_texts(reply, make_inline_safe);
  if (auto text = reading.text(reply)) return std::move(*text);
  return {unexpected_reply_text(reply), true};
}

// Writes a text-mode outcome and returns its status.
int show(OutputSink& sink, const SubcommandText& outcome) {
  if (outcome.failed) return fail(sink, outcome.text);
  return deliver(sink, outcome.text) ? kSuccess : kFailure;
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
