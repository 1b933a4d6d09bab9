// A using-directive reaches every file after this one in a batch, even from inside the
// unnamed namespace. A using-declaration there is seen by those files too, as all of that
// namespace is; it declares one name there, which no other file may declare there.
namespace fixture {
namespace rows {
inline int option() { return 1; }
}  // namespace rows
namespace {
using rows::option;
using namespace rows;
}  // namespace
}  // namespace fixture
