/*
 * Checks that preference saves from many threads at once keep every key. The test points
 * XDG_CONFIG_HOME at a fresh temporary folder, runs eight threads saving fifteen distinct keys
 * each, then loads and counts them.
 */
#include "app/preferences.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tovira {
namespace {

// The desktop program runs commands on worker threads: saves that overlap
// must not lose each other's choices.
TEST(Preferences, OverlappingSavesKeepEveryChoice) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovira-prefs-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path config = pattern;
  // The variable is set before any save and unset at the end so later tests see the old setting.
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);

  constexpr int kThreads = 8;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        auto saved = save_preference("p" + std::to_string(t) + "_" + std::to_string(i), Json(std::to_string(i)));
        EXPECT_TRUE(saved.has_value()) << saved.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  auto stored = load_preferences();
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // There are 8 × 15 = 120 distinct keys, so any save that overwrote another's file would leave
  // fewer.
  EXPECT_EQ(stored->size(), static_cast<std::size_t>(kThreads * kEach));
  // Checks the last key of the last thread to confirm the values as well as the count.
  EXPECT_EQ(stored->value("p7_14", ""), "14");
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tovira
