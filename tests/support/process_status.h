#pragma once
// What the kernel reports of a running process, for the benchmarks and the tests that
// watch what the binary holds.

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace zorl::testing {

struct ProcessStatus {
  long peak_resident_kb = -1;  // VmHWM
  long threads = -1;
};

inline ProcessStatus process_status(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  ProcessStatus found;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) found.peak_resident_kb = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) found.threads = std::stol(line.substr(8));
  }
  return found;
}

// The resident memory of a process now (VmRSS), in kB; -1 when unknown.
inline long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The processor time that every thread of a process has had so far, in nanoseconds (the
// first field of each thread's schedstat); -1 when unknown.
inline long long cpu_ns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  long long total = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    long long ns = 0;
    if (stat >> ns) total += ns;
  }
  ::closedir(folder);
  return total;
}

// The descriptors a process holds open now; -1 when unknown.
inline int open_descriptors(pid_t pid) {
  DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (::readdir(folder) != nullptr) ++count;
  ::closedir(folder);
  return count - 2;  // "." and ".."
}

}  // namespace zorl::testing
