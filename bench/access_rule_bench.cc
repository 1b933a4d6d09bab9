// What deciding who is served costs a request to /mcp, beside reading that request's
// head and body, which every request pays: a loopback client with no token set (the
// common case), and a client carrying the token when one is set.

#include <string>
#include <variant>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/parser.hpp>

#include "link/http/access_rule.h"
#include "link/http/access_token.h"
#include "link/http/http_message.h"

namespace {

using zorl::http::AccessToken;
using zorl::http::Request;

const std::string kToken = "bench-Token-0123456789abcdef0123456789abcdef";
const std::string kBody =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"wallet_balance",)"
    R"("arguments":{"wallet":"main"}}})";

// A tool call as an ordinary client sends it.
std::string request_text(bool with_token) {
  std::string text =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nAccept: application/json, "
      "text/event-stream\r\nContent-Type: application/json\r\n"
      "Mcp-Session-Id: 0123456789abcdef0123456789abcdef\r\n";
  if (with_token) text += "Authorization: Bearer " + kToken + "\r\n";
  text += "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
  return text;
}

Request parsed(const std::string& text) {
  boost::beast::http::request_parser<boost::beast::http::string_body> parser;
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(text), ec);
  return parser.release();
}

void BM_ReadRequest(benchmark::State& state) {
  const std::string text = request_text(state.range(0) != 0);
  for (auto _ : state) {
    boost::beast::http::request_parser<boost::beast::http::string_body> parser;
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(text), ec);
    benchmark::DoNotOptimize(parser.get());
  }
}
BENCHMARK(BM_ReadRequest)->Arg(0)->Arg(1);

void BM_AccessLoopbackWithoutToken(benchmark::State& state) {
  const Request request = parsed(request_text(false));
  const auto peer = boost::asio::ip::make_address("127.0.0.1");
  const std::optional<AccessToken> none;
  for (auto _ : state) benchmark::DoNotOptimize(zorl::http::mcp_access(peer, request, none));
}
BENCHMARK(BM_AccessLoopbackWithoutToken);

void BM_AccessCarryingTheToken(benchmark::State& state) {
  const Request request = parsed(request_text(true));
  const auto peer = boost::asio::ip::make_address("192.0.2.2");
  const std::optional<AccessToken> token = std::get<AccessToken>(AccessToken::from_text(kToken));
  for (auto _ : state) benchmark::DoNotOptimize(zorl::http::mcp_access(peer, request, token));
}
BENCHMARK(BM_AccessCarryingTheToken);

}  // namespace

BENCHMARK_MAIN();
