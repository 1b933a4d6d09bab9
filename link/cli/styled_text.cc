/*
 * Builds text as a list of (style, text) runs and renders it either bare or with each styled run
 * wrapped in its escape sequence and a reset.
 */
#include "link/cli/styled_text.h"

#include "proto/text.h"

namespace zorl::cli {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view escape_for(Style style) {
  switch (style) {
    case Style::Plain:
      return "";
    case Style::Heading:
      return "\x1b[1m\x1b[4m";
    case Style::Literal:
      return "\x1b[1m";
    case Style::Error:
      return "\x1b[1m\x1b[31m";
    case Style::Valid:
      return "\x1b[32m";
    case Style::Invalid:
      return "\x1b[33m";
  }
  // Reached only for a value outside the enumerators, which is then treated as plain.
  return "";
}

}  // namespace

StyledText::StyledText(std::string_view text, Style style) { append(text, style); }

StyledText& StyledText::append(std::string_view text, Style style) {
  // Empty text adds no run, and text in the same style as the last run is merged into it, so runs
  // are never empty and neighbouring runs always differ in style.
  if (text.empty()) return *this;
  if (!pieces_.empty() && pieces_.back().first == style) {
    pieces_.back().second += text;
  } else {
    pieces_.emplace_back(style, std::string(text));
  }
  return *this;
}

StyledText& StyledText::append(const StyledText& other) {
  for (const auto& [style, text] : other.pieces_) append(text, style);
  return *this;
}

std::string StyledText::plain() const {
  std::string out;
  for (const auto& piece : pieces_) out += piece.second;
  return out;
}

std::string StyledText::ansi() const {
  std::string out;
  for (const auto& [style, text] : pieces_) {
    const std::string_view escape = escape_for(style);
    if (escape.empty()) {
      out += text;
    } else {
      out += escape;
      out += text;
      // Each styled run ends with a reset, so no style carries into the next run; plain runs need
      // neither.
      out += kReset;
    }
  }
  return out;
}

std::size_t StyledText::width() const {
  std::size_t width = 0;
  for (const auto& piece : pieces_) width += proto::to_code_points(piece.second).size();
  return width;
}

}  // namespace zorl::cli
