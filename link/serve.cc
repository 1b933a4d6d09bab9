#include "link/serve.h"

#include <exception>

#include "link/http/serve_http.h"
#include "link/stdio/serve_stdio.h"

namespace zorl {

std::optional<runtime::ServeError> serve(cli::TransportMode mode, const std::string& bind) {
  // What throws out of a transport is a step of start-up that could not be taken (its event
  // loops, its signal watch, its listener: each needs descriptors that the open-file limit
  // may refuse): it ends serving with its error, as any other start-up failure does.
  try {
    if (mode == cli::TransportMode::Http) return http::serve_http(bind);
    return stdio::serve_stdio();
  } catch (...) {
    return runtime::start_failure(std::current_exception());
  }
}

}  // namespace zorl
