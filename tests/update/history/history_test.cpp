// Seeded histories of updates (history_sim.h): a fixed set of seeds, each history checked against
// the four invariants after every run. A failure prints its seed and its history; the seed
// replays it exactly: VORLIN_HISTORY_SEED=<seed> runs that one history alone, printed whole.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "tests/update/history/history_sim.h"

namespace {

#ifdef VORLIN_HISTORY_SANITIZED
const uint32_t kHistories = 1000;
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
    // The clock only reports the pace; nothing a history does depends on it.
    auto start = std::chrono::steady_clock::now();
    uint32_t failed = 0, runs = 0;
    for (uint64_t seed = kFirstSeed; seed < kFirstSeed + kHistories; seed++) {
        HistoryResult result = RunHistory(seed, kFullHistory);
        runs += result.runs;
        if (result.passed) continue;
        // Every failing seed on a line; the first few with their whole history.
        printf("[ history  ] seed %llu: %s\n", (unsigned long long)seed, result.violation.c_str());
        if (failed++ < 3) {
            ADD_FAILURE() << "seed " << seed << ": " << result.violation << "\n" << result.history;
        }
    }
    EXPECT_EQ(failed, 0u);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("[ history  ] %u histories, %u runs, %u failed, %.0f histories/s\n", kHistories, runs,
           failed, seconds > 0 ? kHistories / seconds : 0.0);
}

// Failing histories the simulator found, shrunk (the fewest runs and parts of the generator that
// still show the fault) and replayed from their seeds. A seed names a history of this generator:
// a change to what the generator draws gives every seed another history, and these must then be
// found again (history_soak --all with the same options).
struct Regression {
    const char* name;
    uint64_t seed;
    HistoryLimits limits;
};
// Other programs and drives alone: no faults, kills, Cancel or small drive.
const HistoryLimits kActorsAndDrives = {2, false, false, false, true, true, false, true};
// Faults and kills alone, on the canonical folders.
const HistoryLimits kFaultsAndKills = {2, true, true, false, false, false, false, true};
// Faults alone.
const HistoryLimits kFaultsOnly = {2, true, false, false, false, false, false, true};
// Other programs and a small drive (the one-at-a-time order), on the canonical folders.
const HistoryLimits kActorsOnASmallDrive = {2, false, false, false, true, false, true, true};
const Regression kRegressions[] = {
    // The install drive's letter goes during the commit: every path is "not found", and the undo,
    // finding no backup and no installed file, tells the game restored while new files stay.
    {"drive letter gone in the commit, told restored", 59, kActorsAndDrives},
    // The letter is gone while the plan is made and back for the commit: every installed file was
    // taken for one the update adds, and the undo removes those whose bytes are the new ones.
    {"drive letter gone while planning, installed files removed", 152, kActorsAndDrives},
    // An update pointed at D: undoes the commit interrupted in C:, but a draft there cannot be
    // removed (disk full), so C:'s journal stays for a later update; the registry note of C: is
    // dropped all the same, and an update pointed elsewhere never finds that journal again.
    {"noted folder's journal kept, its note dropped", 22949, kFullHistory},
    // A failed update removes its journal and then drops its note; the removal was not yet on
    // the disk, and the next run's power cut brings the journal back without a note.
    {"journal back after a power cut, its note gone", 3420, kFaultsAndKills},
    // Killed just after the write probe made help\~vup0000.tmp: recovery alone says there was no
    // interrupted update, but the help folder the update made still holds the probe's file, so
    // the drafting journal stays.
    {"write probe's file keeps a drafting journal", 29875, kFullHistory},
    // A media file cannot be looked at (an error of the disc, a program holding it): the update
    // is refused as if the media lacked a file the seal lists, which it carries.
    {"media error told as a sealed file missing", 6, kFaultsOnly},
    // One file at a time: the player puts a voice.arc of their own in the install folder after
    // the update found none there; the update puts its new voice.arc over it.
    {"one at a time, the player's file under an added name replaced", 310, kActorsOnASmallDrive},
    // An update through a substituted drive leaves a journal it could not undo, noted under that
    // spelling; the next update, under another spelling, knows the note for its own folder's and
    // drops it, though its own recovery could not remove the journal (another program held it).
    {"this folder's note under another spelling dropped beside its journal", 5000111,
     kFullHistory},
    // The install drive's letter goes just as recovery opens the journal of a commit it could not
    // undo before: taken for no journal, and the update went on from a game missing a file.
    {"drive letter gone as the journal is opened, taken for none", 6013213, kFullHistory},
    // The drive's letter goes during an undo and comes back between two questions: an installed
    // name was taken for empty, and the noted folder for gone, its note dropped beside a journal.
    {"drive back between two questions of the undo and the note", 8086852, kFullHistory},
    {"drive back between two questions, another program's file replaced", 8034279,
     kFullHistory},
};

TEST(UpdateHistory, ShrunkHistoriesOfFaultsFound) {
    for (const Regression& r : kRegressions) {
        HistoryResult result = RunHistory(r.seed, r.limits);
        EXPECT_TRUE(result.passed)
            << r.name << " (seed " << r.seed << "): " << result.violation << "\n"
            << result.history;
    }
}

}  // namespace
