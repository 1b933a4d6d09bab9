// After shared_name.cc in a batch: the same alias word for word is one alias, while a
// function of the same name joins the other file's as an overload, which may then be
// chosen in place of it.
#include <chrono>

namespace fixture {
namespace {
namespace chrono = std::chrono;
bool is_digit(int c) { return c >= '0' && c <= '9'; }
}  // namespace
}  // namespace fixture
