#pragma once
// A stand-in for the wallet TUI: a Unix-socket server on its own thread that records each
// request line and answers as scripted. Tests of every layer share it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorl::testing {

class FakeTui {
 public:
  // What to do with one connection, given the request line it carried (without the
  // line feed): bytes to write back (written exactly as given, then the connection is
  // closed), or nullopt to close without answering.
  using Script = std::function<std::optional<std::string>(const std::string& request)>;

  // Listens on `socket_path`, or on a fresh path in a private temporary directory.
  explicit FakeTui(std::string socket_path = {});
  ~FakeTui();
  FakeTui(const FakeTui&) = delete;
  FakeTui& operator=(const FakeTui&) = delete;

  const std::string& path() const;

  // Every connection gets `reply` (a line feed is NOT added).
  void answer_always(std::string reply);
  // Every connection runs `script`.
  void answer_with(Script script);
  // Every connection gets `piece` written `times` times over, then is closed: a reply of
  // any length that the fake never holds whole. Writing stops when the client closes.
  void answer_repeated(std::string piece, std::size_t times);
  // Connections wait without an answer until release() (or destruction); holds cost no
  // thread. release() answers every held connection with the current script, and holds
  // none from then on.
  void hold();
  // As hold(), for the connections whose request line `which` picks; the others are
  // answered as ever.
  void hold_only(std::function<bool(const std::string& request)> which);
  void release();

  // Connections whose request `picks` are written `piece` (the start of a reply, say) and
  // then kept open, sent nothing more, until destruction: a reply left unfinished.
  void stall_when(std::function<bool(const std::string& request)> picks, std::string piece);
  // Stalled connections whose piece has been written.
  std::size_t stalled() const;
  // Every stalled connection goes on: `piece` is written `times` times over, then it is
  // closed. Writing stops when the client closes.
  void resume_stalled(std::string piece, std::size_t times);

  // Request lines received so far, in arrival order (without the line feed).
  std::vector<std::string> requests() const;
  // Waits until at least `count` requests have arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Connections currently held.
  std::size_t held() const;
  // Replies written whole so far (taken by the socket, read or not).
  std::size_t replies_written() const;
  // Held connections that the client has not closed yet.
  std::size_t held_open() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zorl::testing
