#include "platform/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace hym::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, StartsAThreadOnlyWhenEveryStartedOneIsBusy) {
  ThreadPool pool(8);
  EXPECT_EQ(pool.started_threads(), 0u);
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    pool.post([&] { done.set_value(); });
    done.get_future().wait();
    std::this_thread::sleep_for(2ms);  // time to go back to waiting, so the next task finds it idle
  }
  EXPECT_LE(pool.started_threads(), 2u);  // one, or two if a task came before the first was idle again
}

TEST(ThreadPool, GrowsToItsLimitForTasksThatWaitTogetherAndQueuesTheRest) {
  ThreadPool pool(3);
  std::mutex m;
  std::condition_variable cv;
  int running = 0, finished = 0;
  bool release = false;
  for (int i = 0; i < 5; ++i) {
    pool.post([&] {
      std::unique_lock<std::mutex> lock(m);
      ++running;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      ++finished;
      cv.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == 3; })) << "three tasks should run side by side";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(running, 3);  // the other two wait for a thread
    release = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return finished == 5; }));
  }
  EXPECT_EQ(pool.started_threads(), 3u);
}

TEST(ThreadPool, JoinRunsWhatIsQueuedAndLaterTasksAreDropped) {
  std::atomic<int> ran{0};
  ThreadPool pool(1);
  for (int i = 0; i < 50; ++i)
    pool.post([&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  pool.join();
  EXPECT_EQ(ran.load(), 50);
  pool.post([&] { ++ran; });
  pool.join();
  EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadPool, ItsLastOwnerMayLetGoOfItInOneOfItsTasks) {
  auto pool = std::make_shared<ThreadPool>(2);
  std::promise<void> released;
  std::atomic<int> ran{0};
  pool->post([&] { ++ran; });
  pool->post([pool_ref = pool, &released]() mutable {
    pool_ref.reset();  // the last owner: the pool is joined from its own thread
    released.set_value();
  });
  pool.reset();
  ASSERT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // the detached thread ends on its own
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace hym::platform
