#include "link/runtime/serve_error.h"

#include "proto/text.h"

namespace zorl::runtime {

namespace {

const char* kind_name(ServeError::Kind kind) {
  switch (kind) {
    case ServeError::Kind::Initialize:
      return "Initialize";
    case ServeError::Kind::Io:
      return "Io";
    case ServeError::Kind::Task:
      return "Task";
    case ServeError::Kind::Resolve:
      return "Resolve";
    case ServeError::Kind::InvalidInput:
      return "InvalidInput";
  }
  return "Unknown";
}

}  // namespace

std::string debug_text(const ServeError& error) {
  return std::string(kind_name(error.kind)) + "(" + proto::debug_quote(error.message) + ")";
}

}  // namespace zorl::runtime
