/*
 * Tests AppHandle's job registry. A ticket counts as running while it lives, and cancel_job
 * matches both kind and id. A stop handler runs once however often cancel is asked. A request made
 * before the handler is attached runs it on attach, and after clear a request no longer does.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app_handle.hpp"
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
    // Same kind but another id: not found.
    EXPECT_FALSE(app.cancel_job("download", "18"));
    EXPECT_TRUE(app.cancel_job("download", "17"));
    EXPECT_TRUE(app.cancel_job("download", "17"));  // still running: asked again, stops once
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(ticket.cancellation().requested());
    EXPECT_FALSE(other.cancellation().requested());
  }
  // Tickets leaving scope unregister, so cancelling the same job then finds nothing.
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
  // cancel_all_jobs came before the handler existed, so attaching it runs it at once.
  EXPECT_EQ(stops, 1);
  late.cancellation().clear();
  late.cancellation().request();
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace tovira
