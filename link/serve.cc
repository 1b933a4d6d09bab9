#include "link/serve.h"

#include "link/http/serve_http.h"
#include "link/mcp/serve_stdio.h"

namespace zorl {

std::optional<std::string> serve(cli::TransportMode mode, const std::string& bind) {
  if (mode == cli::TransportMode::Http) {
    if (auto failure = http::serve_http(bind)) return http::debug_text(*failure);
    return std::nullopt;
  }
  if (auto failure = mcp::serve_stdio()) return mcp::debug_text(*failure);
  return std::nullopt;
}

}  // namespace zorl
