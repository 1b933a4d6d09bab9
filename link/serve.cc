#include "link/serve.h"

#include "link/http/serve_http.h"
#include "link/stdio/serve_stdio.h"

namespace zorl {

std::optional<runtime::ServeError> serve(cli::TransportMode mode, const std::string& bind) {
  if (mode == cli::TransportMode::Http) return http::serve_http(bind);
  return stdio::serve_stdio();
}

}  // namespace zorl
