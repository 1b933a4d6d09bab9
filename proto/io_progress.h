#pragma once
// How far one attempt to move bytes through a descriptor got without waiting. The log's
// lines, the agent's answers and the TUI's request and reply each move this way, and each
// caller decides alone what a wait means for it.

namespace zorl::proto {

enum class IoProgress {
  Done,      // all of it moved
  MustWait,  // the descriptor takes or gives no more now: try again once it is ready
  Failed,    // the descriptor refused with an error
};

}  // namespace zorl::proto
