#include "link/serve.h"

#include "link/http/serve_http.h"
#include "link/mcp/serve_stdio.h"

namespace zorl {

std::optional<mcp::ServeError> serve(cli::TransportMode mode, const std::string& bind) {
  if (mode == cli::TransportMode::Http) return http::serve_http(bind);
  return mcp::serve_stdio();
}

}  // namespace zorl
