/*
 * Turns start-up failures into ServeError values. os_failure makes an error number an Io failure
 * and names the open-file limit when descriptors ran out. start_failure rethrows a captured
 * exception and sorts it by type and error category, sending errno-bearing errors through
 * os_failure. debug_text renders any failure as Kind("message").
 */
#include "link/runtime/serve_error.h"

#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <boost/system/system_error.hpp>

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
  // Reached only when kind holds a value outside the enumerators, since the switch returns for
  // each of them.
  return "Unknown";
}

}  // namespace

std::string debug_text(const ServeError& error) {
  return std::string(kind_name(error.kind)) + "(" + proto::debug_quote(error.message) + ")";
}

ServeError os_failure(int code) {
  std::string text = proto::os_error_text(code);
  rlimit limit{};
  // With EMFILE and a finite soft limit of, say, 1024, the text starts "The open-file limit of
  // 1024 is too low…". If getrlimit fails or the limit is unlimited, the plain system text stays.
  if (code == EMFILE && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    text = "The open-file limit of " + std::to_string(limit.rlim_cur) +
           " is too low for the server to start: " + text;
  }
  return {ServeError::Kind::Io, std::move(text)};
}

ServeError start_failure(std::exception_ptr error) {
  try {
    // The system_error clauses come before std::exception, which both of them derive from, so that
    // their error codes are looked at first.
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& failure) {
    const boost::system::error_code& code = failure.code();
    // Only these categories carry an errno value that os_failure can name. Any other category
    // keeps the exception's own text, still as Io.
    if (code.category() == boost::system::system_category() ||
        code.category() == boost::system::generic_category()) {
      return os_failure(code.value());
    }
    return {ServeError::Kind::Io, failure.what()};
  } catch (const std::system_error& failure) {
    const std::error_code& code = failure.code();
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
      return os_failure(code.value());
    }
    return {ServeError::Kind::Io, failure.what()};
  } catch (const std::exception& failure) {
    return {ServeError::Kind::Task, failure.what()};
  } catch (...) {
    return {ServeError::Kind::Task, "unknown exception"};
  }
}

}  // namespace zorl::runtime
