#include "engine/cmd/brisven-engine/batch_flags.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace brisven::cmd {
namespace {

const std::vector<std::string> kFolderForm = {"--policy", "p.json",    "--in-dir",
                                              "in",       "--out-dir", "out"};

// The default job count follows the cores the process may run on, so a run
// pinned to one core starts one job at a time.
TEST(BatchFlagsTest, DefaultJobsAreTheCoresThisProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  auto pinned = ParseBatchFlags(kFolderForm);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_TRUE(pinned.has_value()) << pinned.error().text();
  EXPECT_EQ(pinned->jobs, 1);

  auto free = ParseBatchFlags(kFolderForm);
  ASSERT_TRUE(free.has_value());
  EXPECT_EQ(free->jobs, CPU_COUNT(&all));

  std::vector<std::string> explicit_jobs = kFolderForm;
  explicit_jobs.insert(explicit_jobs.end(), {"--jobs", "3"});
  auto given = ParseBatchFlags(explicit_jobs);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->jobs, 3);
}

}  // namespace
}  // namespace brisven::cmd
