#pragma once
// The sockets another process holds, as the kernel reports them: for a test that must
// know when a server has taken a connection, or let go of one, without a way to ask it.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace zorl::testing {

// The inodes of the sockets that process `pid` holds open.
inline std::set<unsigned long> socket_inodes(pid_t pid) {
  std::set<unsigned long> found;
  std::error_code error;
  std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code gone;  // a descriptor closed meanwhile
    const std::string target = std::filesystem::read_symlink(entry->path(), gone).string();
    if (!gone && target.rfind("socket:[", 0) == 0) found.insert(std::stoul(target.substr(8)));
  }
  return found;
}

// The sockets that process `pid` holds now, told apart by whether they are `known`.
struct HeldSockets {
  std::set<unsigned long> known;   // of those known, the ones still held
  std::set<unsigned long> beyond;  // held, and not among those known
};

inline HeldSockets held_sockets(pid_t pid, const std::set<unsigned long>& known) {
  HeldSockets held;
  for (unsigned long socket : socket_inodes(pid)) {
    (known.count(socket) != 0 ? held.known : held.beyond).insert(socket);
  }
  return held;
}

// The bytes that have arrived on TCP socket `inode` (IPv4) and wait unread; nothing when
// no such socket is connected.
inline std::optional<unsigned long> tcp_unread_bytes(unsigned long inode) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // "sl local remote state tx_queue:rx_queue timer retransmits uid timeout inode ..."
    std::istringstream fields(line);
    std::string skipped, queues;
    unsigned long found = 0;
    fields >> skipped >> skipped >> skipped >> skipped >> queues >> skipped >> skipped >> skipped >>
        skipped >> found;
    if (found == inode && found != 0) {
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

}  // namespace zorl::testing
