/*
 * Maps each transport mode to the word the command line accepts for it.
 */
#include "link/cli/commands.h"

namespace zorl::cli {

std::string_view transport_mode_word(TransportMode mode) {
  switch (mode) {
    case TransportMode::Stdio:
      return "stdio";
    case TransportMode::Http:
      return "http";
  }
  return "stdio";
}

}  // namespace zorl::cli
