// A using-directive reaches every file after this one in a batch, even from inside the
// unnamed namespace; a using-declaration there stays among this file's own names.
namespace fixture {
namespace rows {
inline int option() { return 1; }
}  // namespace rows
namespace {
using rows::option;
using namespace rows;
}  // namespace
}  // namespace fixture
