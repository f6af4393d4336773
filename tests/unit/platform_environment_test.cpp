#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.hpp"

namespace tovira {
namespace {

std::string child_env_output() {
  platform::SpawnRequest request;
  request.program = "/usr/bin/env";
  request.out = platform::Stdio::pipe;
  auto child = platform::spawn(request);
  EXPECT_TRUE(child) << child.error();
  if (!child) return {};
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0) text.append(buffer, got);
  EXPECT_TRUE(child->wait());
  return "\n" + text;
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
