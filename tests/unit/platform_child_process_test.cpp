// The one child runner: both streams in one loop, stops with and without a
// grace, time limits, start failures, and the whole group going with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"

namespace tovira {
namespace {

using platform::ChildRequest;
using platform::ChildResult;
using platform::ChildStop;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

ChildRequest shell(std::string script) {
  ChildRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", std::move(script)};
  return request;
}

struct Collected {
  Lines out;
  Lines err;
  ChildResult result;
};

Collected run_collecting(ChildRequest request, const ChildStop& stop = {}) {
  Collected collected;
  request.on_stdout_line = [&](std::string_view line) { collected.out.emplace_back(line); };
  request.on_stderr_line = [&](std::string_view line) { collected.err.emplace_back(line); };
  collected.result = platform::run_child(request, stop);
  return collected;
}

// Killed, a process of ours is gone or a zombie waiting for init to reap it.
bool gone_or_zombie(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool becomes_gone(int pid) {
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (gone_or_zombie(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcess, LinesOfBothStreamsAndTheExitCode) {
  auto run = run_collecting(shell("echo one; echo err one >&2; printf 'two\\r\\nlast'; printf 'err last' >&2; exit 3"));
  EXPECT_EQ(run.out, (Lines{"one", "two", "last"}));
  EXPECT_EQ(run.err, (Lines{"err one", "err last"}));
  EXPECT_EQ(run.result.end, ChildResult::End::exited);
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_FALSE(run.result.succeeded());
  EXPECT_FALSE(run.result.stop_requested || run.result.timed_out || run.result.killed);
}

TEST(ChildProcess, StandardInputIsTheNullDeviceAndStreamsWithoutAHandlerAreDropped) {
  ChildRequest request = shell("cat; echo said; echo complained >&2");
  Lines out;
  request.on_stdout_line = [&](std::string_view line) { out.emplace_back(line); };
  auto result = platform::run_child(request);
  EXPECT_TRUE(result.succeeded()) << result.describe();
  EXPECT_EQ(out, Lines{"said"});
}

// Far more than a pipe holds on standard error before the one line of
// standard output: a reader of one stream at a time would wait for ever.
TEST(ChildProcess, AChattyErrorStreamCannotStallTheChild) {
  auto run =
      run_collecting(shell("yes \"$(printf '%0100d' 0 | tr 0 x)\" | head -n 40000 >&2; echo done; "
                           "yes \"$(printf '%0100d' 0 | tr 0 y)\" | head -n 10000 >&2"));
  EXPECT_TRUE(run.result.succeeded()) << run.result.describe();
  EXPECT_EQ(run.out, Lines{"done"});
  ASSERT_EQ(run.err.size(), 50'000u);
  EXPECT_EQ(run.err.front(), std::string(100, 'x'));
  EXPECT_EQ(run.err.back(), std::string(100, 'y'));
}

TEST(ChildProcess, ATimeLimitKillsTheChild) {
  ChildRequest request = shell("echo started; sleep 60");
  request.time_limit = 300ms;
  auto run = run_collecting(request);
  EXPECT_EQ(run.out, Lines{"started"});
  EXPECT_TRUE(run.result.timed_out);
  EXPECT_FALSE(run.result.stop_requested);
  EXPECT_TRUE(run.result.killed);
  EXPECT_EQ(run.result.end, ChildResult::End::signalled);
  EXPECT_EQ(run.result.signal, SIGKILL);
}

// The interrupt comes first; a child that ignores it is killed once the
// grace has passed, not before.
TEST(ChildProcess, AStopInterruptsThenKillsAChildThatIgnoresTheInterrupt) {
  ChildRequest request = shell("trap '' INT; echo ready; while :; do sleep 0.05; done");
  request.stop_grace = 500ms;
  ChildStop stop;
  std::chrono::steady_clock::time_point asked;
  request.on_stdout_line = [&](std::string_view line) {
    if (line == "ready") {
      asked = std::chrono::steady_clock::now();
      stop.request();
    }
  };
  auto result = platform::run_child(request, stop);
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(result.stop_requested);
  EXPECT_TRUE(result.killed);
  EXPECT_EQ(result.end, ChildResult::End::signalled);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_GE(took, 500ms);
}

// What a cancelled download relies on: yt-dlp stops on the interrupt, within
// the grace, and says so.
TEST(ChildProcess, AChildThatStopsOnTheInterruptEndsInItsOwnWay) {
  ChildRequest request = shell("trap 'echo interrupted; exit 7' INT; echo ready; while :; do sleep 0.05; done");
  request.stop_grace = 60s;
  ChildStop stop;
  Lines out;
  request.on_stdout_line = [&](std::string_view line) {
    out.emplace_back(line);
    if (line == "ready") stop.request();
  };
  auto result = platform::run_child(request, stop);
  EXPECT_EQ(out, (Lines{"ready", "interrupted"}));
  EXPECT_EQ(result.end, ChildResult::End::exited);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_TRUE(result.stop_requested);
  EXPECT_FALSE(result.killed);
}

TEST(ChildProcess, AStopFromAnotherThreadOrBeforeTheStartEndsTheChild) {
  ChildStop early;
  early.request();
  auto before = run_collecting(shell("sleep 60"), early);
  EXPECT_TRUE(before.result.stop_requested);
  EXPECT_EQ(before.result.signal, SIGKILL);

  ChildStop stop;
  std::thread asker([stop] {
    std::this_thread::sleep_for(100ms);
    stop.request();
  });
  auto during = run_collecting(shell("sleep 60"), stop);
  asker.join();
  EXPECT_TRUE(during.result.stop_requested);
  EXPECT_EQ(during.result.signal, SIGKILL);
  stop.request();  // after the end: nothing left to reach
}

// The grandchild holds the output open, as ffmpeg does under yt-dlp; it is
// killed with the group, whether the child waits for it or has already
// left it behind (then found by the time limit).
TEST(ChildProcess, WhatTheChildStartedGoesWithIt) {
  ChildRequest waiting = shell("sleep 60 & echo $!; wait");
  int grandchild = 0;
  ChildStop stop;
  waiting.on_stdout_line = [&](std::string_view line) {
    std::from_chars(line.data(), line.data() + line.size(), grandchild);
    stop.request();
  };
  auto stopped = platform::run_child(waiting, stop);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(stopped.killed) << stopped.describe();
  EXPECT_TRUE(becomes_gone(grandchild));

  ChildRequest leaving = shell("sleep 60 & echo $!");
  leaving.time_limit = 500ms;
  int left = 0;
  leaving.on_stdout_line = [&](std::string_view line) {
    std::from_chars(line.data(), line.data() + line.size(), left);
  };
  auto timed = platform::run_child(leaving);
  ASSERT_GT(left, 0);
  EXPECT_TRUE(timed.timed_out);
  EXPECT_TRUE(timed.succeeded()) << "the child itself ended well: " << timed.describe();
  EXPECT_TRUE(becomes_gone(left));
}

TEST(ChildProcess, AMissingProgramDoesNotStartAndSaysWhy) {
  ChildRequest missing;
  missing.program = "/nonexistent/tovira-test-program";
  auto run = run_collecting(missing);
  EXPECT_EQ(run.result.end, ChildResult::End::not_started);
  EXPECT_NE(run.result.start_error.find("(os error 2)"), std::string::npos) << run.result.start_error;
  EXPECT_EQ(run.result.describe(), "not started: " + run.result.start_error);

  ChildRequest with_nul = shell(std::string("echo a\0b", 8));
  auto nul = run_collecting(with_nul);
  EXPECT_EQ(nul.result.end, ChildResult::End::not_started);
}

// A handler that throws, or a line beyond the cap, closes that stream only:
// the child's next write fails, and the run still ends.
TEST(ChildProcess, AStreamThatCannotBeReadIsClosedAndTheChildStillEnds) {
  ChildRequest throwing = shell("exec yes");
  throwing.on_stdout_line = [](std::string_view) { throw std::runtime_error("no room"); };
  auto thrown = platform::run_child(throwing);
  EXPECT_EQ(thrown.lost_output, "standard output: no room");
  EXPECT_EQ(thrown.end, ChildResult::End::signalled);
  EXPECT_EQ(thrown.signal, SIGPIPE);

  ChildRequest endless = shell("exec tr -d '\\n' < /dev/zero");
  endless.max_line_bytes = 100'000;
  endless.on_stdout_line = [](std::string_view) {};
  auto capped = platform::run_child(endless);
  EXPECT_EQ(capped.lost_output, "standard output: a line longer than 100000 bytes");
  EXPECT_EQ(capped.signal, SIGPIPE);
}

TEST(ChildProcess, CommandOutputJoinsLinesAndRefusesTooMuch) {
  auto answer = platform::command_output("/bin/sh", {"-c", "printf 'v1\\nv2'; echo noise >&2"}, 10s);
  EXPECT_TRUE(answer.ok()) << answer.result.describe();
  EXPECT_EQ(answer.output, "v1\nv2");

  auto flood = platform::command_output("/usr/bin/yes", {}, 10s, 1000);
  EXPECT_FALSE(flood.ok());
  EXPECT_TRUE(flood.too_long);
  EXPECT_TRUE(flood.result.killed);

  auto failing = platform::command_output("/bin/sh", {"-c", "echo 1.0; exit 1"}, 10s);
  EXPECT_FALSE(failing.ok());
}

}  // namespace
}  // namespace tovira
