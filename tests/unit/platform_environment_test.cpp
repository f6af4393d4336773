#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

std::string child_env_output() {
  platform::ChildRequest request;
  request.program = "/usr/bin/env";
  std::string text = "\n";
  request.on_stdout_line = [&](std::string_view line) { text.append(line).append("\n"); };
  auto result = platform::run_child(request);
  EXPECT_TRUE(result.succeeded()) << result.describe();
  return text;
}

// The engine's settings stay with this process: the programs it starts for
// the user (yt-dlp, ffmpeg) see what the user had, set or not.
TEST(OwnEnvironment, ChildrenGetTheValuesFromBefore) {
  ::setenv("TOVIRA_TEST_HAD_VALUE", "user's", 1);
  ::unsetenv("TOVIRA_TEST_HAD_NONE");
  platform::set_own_environment("TOVIRA_TEST_HAD_VALUE", "own");
  platform::set_own_environment("TOVIRA_TEST_HAD_NONE", "own");
  platform::set_own_environment("TOVIRA_TEST_HAD_VALUE", "own again");  // the first original is kept

  EXPECT_STREQ(std::getenv("TOVIRA_TEST_HAD_VALUE"), "own again");
  EXPECT_STREQ(std::getenv("TOVIRA_TEST_HAD_NONE"), "own");
  const std::string seen = child_env_output();
  EXPECT_NE(seen.find("\nTOVIRA_TEST_HAD_VALUE=user's\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TOVIRA_TEST_HAD_NONE"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\nPATH="), std::string::npos) << "the rest of the environment goes along";
}

}  // namespace
}  // namespace tovira
