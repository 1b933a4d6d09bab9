#pragma once
// A stand-in for a TUI that writes its replies one at a time, from one thread, with
// blocking writes: while the client does not read the reply being written, no other
// reply goes out, and the requests that come meanwhile wait in the listener's backlog.
// Replies go out in the order their requests came, but for those held until release().

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorl::testing {

class SerialTui {
 public:
  // The reply to a request line (without its line feed), written as given; nullopt holds
  // the request until release(), when its reply is made and queued behind those waiting.
  using Script = std::function<std::optional<std::string>(const std::string& request)>;
  using Release = std::function<std::string(const std::string& request)>;

  SerialTui(Script script, Release released);
  ~SerialTui();
  SerialTui(const SerialTui&) = delete;
  SerialTui& operator=(const SerialTui&) = delete;

  const std::string& path() const;
  // Requests taken from the backlog so far.
  std::size_t requests() const;
  // Requests held and not yet released.
  std::size_t held() const;
  // The held requests get their replies, in turn.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zorl::testing
