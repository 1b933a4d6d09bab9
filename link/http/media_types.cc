#include "link/http/media_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "link/http/http_message.h"

namespace zorl::http {

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kEventStream = "text/event-stream";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// How well one media type is accepted: the quality of the most specific matching range,
// and whether the type was named exactly.
struct Acceptance {
  double quality = 0;
  bool named = false;
};

Acceptance acceptance(std::string_view accept, std::string_view type) {
  std::string_view major = type.substr(0, type.find('/'));
  Acceptance best;
  int best_specificity = 0;
  while (!accept.empty()) {
    auto comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);

    auto semicolon = item.find(';');
    std::string range = lower(trim_whitespace(item.substr(0, semicolon)));
    int specificity = 0;
    if (range == type) {
      specificity = 3;
    } else if (range.size() == major.size() + 2 && range.compare(0, major.size(), major) == 0 &&
               range.compare(major.size(), 2, "/*") == 0) {
      specificity = 2;
    } else if (range == "*/*") {
      specificity = 1;
    }
    if (specificity <= best_specificity) continue;

    double quality = 1;
    std::string_view params =
        semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    while (!params.empty()) {
      auto next = params.find(';');
      std::string param = lower(trim_whitespace(params.substr(0, next)));
      params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
      if (param.rfind("q=", 0) == 0) {
        // A "q=" value that strtod cannot read gives 0, which refuses the range.
        quality = std::clamp(std::strtod(param.c_str() + 2, nullptr), 0.0, 1.0);
      }
    }
    best_specificity = specificity;
    best = {quality, specificity == 3 && quality > 0};
  }
  return best;
}

}  // namespace

std::optional<AnswerForm> preferred_answer_form(std::string_view accept) {
  Acceptance json = acceptance(accept, kJson);
  Acceptance stream = acceptance(accept, kEventStream);
  // An empty header reaches this with both qualities 0 and gets nullopt.
  if (json.quality <= 0 && stream.quality <= 0) return std::nullopt;
  if (stream.quality > json.quality) return AnswerForm::EventStream;
  if (json.quality > stream.quality) return AnswerForm::Json;
  return stream.named ? AnswerForm::EventStream : AnswerForm::Json;
}

bool accepts_event_stream(std::string_view accept) {
  return acceptance(accept, kEventStream).quality > 0;
}

bool is_json_content_type(std::string_view content_type) {
  return lower(trim_whitespace(content_type.substr(0, content_type.find(';')))) == kJson;
}

}  // namespace zorl::http
