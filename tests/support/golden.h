#pragma once
// Golden files: long expected texts kept under tests/<layer>/golden/, compared byte for byte.
// With ZORL_UPDATE_GOLDEN=1 in the environment the files are rewritten from the output instead,
// so an intended change is one run followed by a reviewed `git diff`.
//
// Header-only: ZORL_TEST_DATA, the tests folder, is defined by each test program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace zorl::testing {

// `name` is the file's path under the tests folder, such as "tools/golden/tools_list.json".
inline void expect_golden(std::string_view actual, std::string_view name) {
  const std::string path = std::string(ZORL_TEST_DATA) + "/" + std::string(name);
  if (const char* update = std::getenv("ZORL_UPDATE_GOLDEN");
      update && std::string_view(update) == "1") {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << actual;
    EXPECT_TRUE(file.good()) << "could not write golden file " << path;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "missing golden file " << path << " (ZORL_UPDATE_GOLDEN=1 writes it)";
  std::ostringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(actual, golden.str()) << "differs from " << path
                                  << " (ZORL_UPDATE_GOLDEN=1 rewrites it from this output)";
}

}  // namespace zorl::testing
