#pragma once
// The tools of the server, in the order they are registered.

#include <vector>

#include "link/tools/tool_frame.h"

namespace zorl::tools {

std::vector<Route> tool_routes();

}  // namespace zorl::tools
