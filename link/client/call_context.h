#pragma once
// What one tool call carries from its owner down to its exchange with the TUI, beside its
// request: handed by value through every layer between, so that each concern of a call's
// own is added here once.

namespace zorl::client {

class ReplyTurn;

struct CallContext {
  // The call's turn to read the TUI's reply (see ReplyGate); none: read at once. It
  // outlives the call's exchange.
  ReplyTurn* turn = nullptr;
};

}  // namespace zorl::client
