#pragma once
// Suggestions for mistyped names: which known names resemble a typed word.

#include <string>
#include <string_view>
#include <vector>

namespace zorl::cli {

// Jaro similarity of two texts, compared code point by code point: 1 for equal texts,
// 0 for texts with nothing in common.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidates whose similarity to `word` is above 0.7, in the candidates' order.
std::vector<std::string> similar_names(std::string_view word,
                                       const std::vector<std::string>& candidates);

// The candidate most similar to `word` among those above 0.7 (the first on a tie), or an
// empty text when none is.
std::string most_similar_name(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace zorl::cli
