#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/app_handle.hpp"
#include "platform/platform.hpp"
#include "recording_sink.hpp"

namespace tovira {
namespace {

AppHandle make_app() { return AppHandle(std::make_shared<test_support::RecordingSink>()); }

TEST(Jobs, CancelReachesTheRunningJobOnceAndOnlyWhileItRuns) {
  auto app = make_app();
  int stops = 0;
  {
    auto ticket = app.register_job("download", "17");
    auto other = app.register_job("studio", "17");
    EXPECT_EQ(app.running_job_count(), 2u);
    ticket.cancellation().on_request([&] { ++stops; });
    EXPECT_FALSE(app.cancel_job("download", "18"));
    EXPECT_TRUE(app.cancel_job("download", "17"));
    EXPECT_TRUE(app.cancel_job("download", "17"));  // still running: asked again, stops once
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(ticket.cancellation().requested());
    EXPECT_FALSE(other.cancellation().requested());
  }
  EXPECT_EQ(app.running_job_count(), 0u);
  EXPECT_FALSE(app.cancel_job("download", "17"));
}

TEST(Jobs, ARequestBeforeTheChildStartsStopsItWhenItDoesAndNeverAfterClear) {
  auto app = make_app();
  auto ticket = app.register_job("download", "1");
  auto late = app.register_job("download", "2");
  EXPECT_EQ(app.cancel_all_jobs(), 2u);
  int stops = 0;
  ticket.cancellation().on_request([&] { ++stops; });
  EXPECT_EQ(stops, 1);
  late.cancellation().clear();
  late.cancellation().request();
  EXPECT_EQ(stops, 1);
}

TEST(Jobs, SignallingTheGroupEndsTheChildAndWhatItStarted) {
  platform::SpawnRequest request;
  request.program = "/bin/sh";
  // The shell starts a grandchild and waits for it, as yt-dlp does with ffmpeg.
  request.args = {"-c", "sleep 30 & echo $!; wait"};
  request.out = platform::Stdio::pipe;
  request.own_process_group = true;
  auto child = platform::spawn(request);
  ASSERT_TRUE(child) << child.error();
  char buffer[32] = {};
  ssize_t got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer - 1);
  ASSERT_GT(got, 0);
  pid_t grandchild = std::atoi(buffer);
  ASSERT_GT(grandchild, 0);
  platform::signal_process_group(child->pid(), platform::StopSignal::kill);
  auto code = child->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 128 + SIGKILL);
  // The grandchild was ours: killed, it is gone or a zombie waiting for init.
  auto gone_or_zombie = [grandchild] {
    if (::kill(grandchild, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = gone_or_zombie();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tovira
