// Seeded histories of updates (history_sim.h): a fixed set of seeds, each history checked against
// the four invariants after every run. A failure prints its seed and its history; the seed
// replays it exactly: VORLIN_HISTORY_SEED=<seed> runs that one history alone, printed whole.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "tests/update/history/history_sim.h"

namespace {

#ifdef VORLIN_HISTORY_SANITIZED
const uint32_t kHistories = 300;
#else
const uint32_t kHistories = 3000;
#endif
const uint64_t kFirstSeed = 1;

TEST(UpdateHistory, SeededHistoriesKeepEveryInvariant) {
    const char* replay = getenv("VORLIN_HISTORY_SEED");
    if (replay && *replay) {
        uint64_t seed = strtoull(replay, nullptr, 0);
        HistoryResult result = RunHistory(seed, kFullHistory);
        printf("%s", result.history.c_str());
        EXPECT_TRUE(result.passed) << result.violation;
        return;
    }
    uint32_t failed = 0, runs = 0;
    for (uint64_t seed = kFirstSeed; seed < kFirstSeed + kHistories; seed++) {
        HistoryResult result = RunHistory(seed, kFullHistory);
        runs += result.runs;
        if (!result.passed && failed++ < 3) {
            ADD_FAILURE() << "seed " << seed << ": " << result.violation << "\n" << result.history;
        }
    }
    EXPECT_EQ(failed, 0u);
    printf("[ history  ] %u histories, %u runs, %u failed\n", kHistories, runs, failed);
}

}  // namespace
