#pragma once
// What tables of record members ask of a member: whether its type may be absent
// (std::optional) or holds a list (std::vector), and which record and type a pointer to
// it names. The protocol's record tables and the tables built on them above (tool inputs,
// command-line rows) ask the same questions, so they share these answers.

#include <optional>
#include <vector>

namespace zorl::proto {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// The record a pointer to a data member belongs to, and the member's type.
template <auto Member>
struct MemberOf;
template <class R, class T, T R::*Member>
struct MemberOf<Member> {
  using Record = R;
  using Type = T;
};

}  // namespace zorl::proto
