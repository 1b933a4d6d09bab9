#pragma once
// Frees a JSON tree from its leaves up.
//
// The JSON library's destructor moves the values of every non-empty object and array
// onto a heap-allocated stack of its own before freeing them, so that no tree can use up
// the call stack: an allocation and a move per value, for every message read and every
// answer written. The trees of a call are shallow (a message read nests less than
// json::kNestingLimit levels, an answer a tool builds a few), so they are freed by
// recursion instead, which allocates nothing: each object and array is emptied once its
// values are, and the library's destructor then finds nothing to move.

namespace zorl::wire {

template <class Json>
void release_tree(Json& value) {
  if (value.is_object()) {
    auto& members = value.template get_ref<typename Json::object_t&>();
    for (auto& member : members) release_tree(member.second);
    members.clear();
  } else if (value.is_array()) {
    auto& elements = value.template get_ref<typename Json::array_t&>();
    for (auto& element : elements) release_tree(element);
    elements.clear();
  }
}

}  // namespace zorl::wire
