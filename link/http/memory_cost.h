#pragma once
// What an object kept on the heap costs the process, for budgets that must bound memory
// rather than payload: a flood of small things costs mostly what surrounds each of them.
// The figures follow the standard library and allocator the program is built with
// (libstdc++ and glibc malloc) and err on the high side.

#include <cstddef>
#include <cstdint>

namespace zorl::http {

// One heap allocation of `size` bytes: malloc adds its header and rounds up to 16. Counted
// as 16 bytes beside the size rounded up, a little above glibc's 8-byte header.
constexpr std::size_t allocation_bytes(std::size_t size) { return (size + 15) / 16 * 16 + 16; }

// One entry of `Map` (a std::map or std::set): its node, one allocation holding the
// tree's links and colour beside the value.
template <typename Map>
constexpr std::size_t map_node_bytes() {
  struct Links {
    int colour;
    void* parent;
    void* left;
    void* right;
  };
  struct Node {
    Links links;
    typename Map::value_type value;
  };
  return allocation_bytes(sizeof(Node));
}

// An object made by std::make_shared: one allocation holding the counts and the
// control block's own table pointer beside the object.
template <typename T>
constexpr std::size_t shared_object_bytes() {
  struct Block {
    void* table;
    std::int32_t uses;
    std::int32_t weak_uses;
    T object;
  };
  return allocation_bytes(sizeof(Block));
}

}  // namespace zorl::http
