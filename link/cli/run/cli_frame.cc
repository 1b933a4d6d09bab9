#include "link/cli/run/cli_frame.h"

#include <exception>
#include <string_view>

#include "link/client/tui_client.h"
#include "link/tools/failure_texts.h"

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
  if (const auto* unreachable = std::get_if<client::TuiError>(&outcome)) {
    return fail(sink, std::string(tools::kUnreachablePrefix) + unreachable->text + "\n");
  }
  const auto& reply = std::get<Reply>(outcome);

  if (json) {
    // Any variant is printed whole; only the expected one can succeed.
    int status = subcommand.reading.json_status(reply).value_or(kFailure);
    return print_json(reply, sink) ? status : kFailure;
  }
  auto text = subcommand.reading.text(reply);
  if (!text) return fail(sink, unexpected_reply_text(reply));
  if (text->failed) return fail(sink, text->text);
  return deliver(sink, text->text) ? kSuccess : kFailure;
}

}  // namespace zorl::cli
