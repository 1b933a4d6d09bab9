#pragma once
// One visitor made of a lambda for each alternative of a variant:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);
// With every alternative named and no catch-all, one added later does not compile until
// each such visit has decided what it means.

namespace zorl::proto {

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// clang 14 does not deduce an aggregate's arguments by itself.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace zorl::proto
