#include "shared/runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tamber::runtime {
namespace {

using Log = std::vector<std::string>;

template <Stage S>
struct Recorder final : Executor {
  static constexpr Stage kStage = S;
  Recorder(std::shared_ptr<Log> log, std::string name) : log(std::move(log)), name(std::move(name)) {}
  void stop() override { log->push_back(name); }
  std::shared_ptr<Log> log;
  std::string name;
};

TEST(Runtime, EndsItsExecutorsInStageOrderWhicheverStartedFirst) {
  auto log = std::make_shared<Log>();
  Runtime* suites = &Runtime::current();
  {
    Runtime runtime;
    EXPECT_EQ(&Runtime::current(), &runtime);
    auto& spawner = runtime.get<Recorder<Stage::kSpawner>>(log, "spawner");
    runtime.get<Recorder<Stage::kTimers>>(log, "timers");
    runtime.get<Recorder<Stage::kPlayerLane>>(log, "player lane");
    // Later asks get the one made first; their arguments are not used.
    EXPECT_EQ(&runtime.get<Recorder<Stage::kSpawner>>(log, "other"), &spawner);

    runtime.shutdown();
    EXPECT_EQ(*log, (Log{"player lane", "timers", "spawner"}));
    runtime.shutdown();
    EXPECT_EQ(log->size(), 3u);

    // One first asked for after the end is stopped at once, so its work is dropped.
    runtime.get<Recorder<Stage::kHttp>>(log, "http");
    EXPECT_EQ(log->back(), "http");
  }
  EXPECT_EQ(log->size(), 4u);  // destroying an ended runtime stops nothing again
  EXPECT_EQ(&Runtime::current(), suites);
}

}  // namespace
}  // namespace tamber::runtime
