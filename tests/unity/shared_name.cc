// Names this file keeps in its unnamed namespace, beside shared_name_other.cc.
#include <chrono>

namespace fixture {
namespace {
namespace chrono = std::chrono;
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace
}  // namespace fixture
