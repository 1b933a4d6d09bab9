#pragma once
// Text made of styled pieces: rendered plain for files and pipes, with terminal escape
// sequences when it goes to a terminal.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorl::cli {

enum class Style {
  Plain,
  Heading,  // section headings such as "Usage:"
  Literal,  // what the user types as it is: command and option names
  Error,    // the "error:" prefix
  Valid,    // suggested or accepted values
  Invalid,  // the offending word
};

class StyledText {
 public:
  StyledText() = default;
  explicit StyledText(std::string_view text, Style style = Style::Plain);

  StyledText& append(std::string_view text, Style style = Style::Plain);
  StyledText& append(const StyledText& other);

  std::string plain() const;
  std::string ansi() const;

  // Width on screen, counted in code points (the texts here hold no wide characters).
  std::size_t width() const;

 private:
  std::vector<std::pair<Style, std::string>> pieces_;
};

}  // namespace zorl::cli
