/*
 * Scores two words by Jaro similarity over code points, then keeps the candidates scoring strictly
 * above 0.7: either all of them in order, or the single best.
 */
#include "link/cli/similarity.h"

#include <algorithm>
#include <cstddef>

#include "proto/text.h"

namespace zorl::cli {
namespace {

constexpr double kSuggestionThreshold = 0.7;

}  // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
  const std::u32string x = proto::to_code_points(a);
  const std::u32string y = proto::to_code_points(b);
  if (x.empty() && y.empty()) return 1.0;
  if (x.empty() || y.empty()) return 0.0;

  const std::size_t longer = std::max(x.size(), y.size());
  // The match window is half the longer length minus one, floored at zero. Lengths 6 and 6 give 2;
  // any length up to 3 gives 0, so only equal positions match.
  const std::size_t window = longer / 2 > 0 ? longer / 2 - 1 : 0;
  std::vector<bool> x_matched(x.size(), false);
  std::vector<bool> y_matched(y.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t low = i > window ? i - window : 0;
    const std::size_t high = std::min(y.size(), i + window + 1);
    for (std::size_t j = low; j < high; ++j) {
      if (!y_matched[j] && x[i] == y[j]) {
        x_matched[i] = true;
        y_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters that stand in a different order, counted in halves.
  std::size_t out_of_order = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!x_matched[i]) continue;
    while (!y_matched[k]) ++k;
    if (x[i] != y[k]) ++out_of_order;
    ++k;
  }
  const double m = static_cast<double>(matches);
  const double transpositions = static_cast<double>(out_of_order) / 2.0;
  // Example: MARTHA and MARHTA match all 6 characters, and the swapped T and H give 2 out of
  // order, so 1 transposition: (1 + 1 + 5/6) / 3 ≈ 0.944.
  return (m / static_cast<double>(x.size()) + m / static_cast<double>(y.size()) +
          (m - transpositions) / m) /
         3.0;
}

std::vector<std::string> similar_names(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  std::vector<std::string> similar;
  for (const std::string& candidate : candidates) {
    if (jaro_similarity(word, candidate) > kSuggestionThreshold) similar.push_back(candidate);
  }
  return similar;
}

std::string most_similar_name(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  // Starting at the threshold with a strict comparison keeps a score of exactly 0.7 out, keeps the
  // first candidate on a tie, and leaves the result empty when none passes.
  double best_score = kSuggestionThreshold;
  for (const std::string& candidate : candidates) {
    const double score = jaro_similarity(word, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace zorl::cli
