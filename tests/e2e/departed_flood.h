#pragma once
// A flood of JSON-form tool calls whose clients leave while the calls wait for a TUI that
// does not answer (the person is away): each call on a connection of its own, reset or
// closed as soon as the server has taken it. What an attacker makes, or a crowd of
// one-shot clients. Shared by the test and the benchmark of what such calls hold.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/http/mcp_exchange.h"
#include "tests/support/fake_tui.h"
#include "tests/support/loopback.h"
#include "tests/support/wait_until.h"

namespace zorl::http::testing {

// How a client leaves: a reset (as a crashed client's kernel sends), or a plain close,
// which the server sees only as the end of the client's input.
enum class Departure { Reset, Close };

struct Flood {
  int taken = 0;    // reached the TUI
  int refused = 0;  // answered at once instead
  int lost = 0;     // neither within the patience: the server did not take them
};

// A POST of `body` in JSON form to `session`, as one request's bytes.
inline std::string json_post_text(const std::string& session, const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
         "Content-Type: application/json\r\nMcp-Session-Id: " +
         session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends `calls` wallet_list calls in JSON form, to `sessions` in turn, `batch` connections
// at a time. Each batch leaves as `how` says once each of its calls has reached `tui` or
// been answered, or once `patience` has passed.
inline Flood flood_departed_calls(unsigned short port, const zorl::testing::FakeTui& tui,
                                  const std::vector<std::string>& sessions, int calls,
                                  Departure how, int batch = 200,
                                  std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  Flood flood;
  for (int done = 0; done < calls;) {
    const int size = std::min(batch, calls - done);
    const std::size_t asked = tui.requests().size();
    std::vector<pollfd> clients;
    for (int i = 0; i < size; ++i) {
      const int id = done + i + 1;
      const std::string request =
          json_post_text(sessions[id % sessions.size()], wallet_list_call(id));
      const int fd = zorl::testing::connect_loopback(port);
      if (fd < 0 ||
          ::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ++flood.lost;
        if (fd >= 0) ::close(fd);
        continue;
      }
      clients.push_back({fd, POLLIN, 0});
    }
    // An answer that comes at once is a refusal: a call that is taken waits at the TUI.
    int refused = 0;
    int taken = 0;
    zorl::testing::wait_until(std::chrono::steady_clock::now() + patience, [&] {
      for (auto& client : clients) {
        if (client.events == 0) continue;
        if (::poll(&client, 1, 0) == 1 && (client.revents & POLLIN) != 0) {
          client.events = 0;
          ++refused;
        }
      }
      taken = static_cast<int>(tui.requests().size() - asked);
      return taken + refused >= static_cast<int>(clients.size());
    });
    flood.taken += taken;
    flood.refused += refused;
    flood.lost += static_cast<int>(clients.size()) - std::min<int>(taken + refused, clients.size());
    for (const auto& client : clients) {
      if (how == Departure::Reset) {
        const linger abort{1, 0};
        ::setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      ::close(client.fd);
    }
    done += size;
  }
  return flood;
}

}  // namespace zorl::http::testing
