// Whole histories of updates on the model file system, each grown from one seed: two to four runs
// of the update on two games' install folders, with media of several versions, and between any
// two of the update's operations what the world does to it: a kill, a fault of any kind, a power
// cut keeping a random ordered prefix of what was not yet durable, Cancel, another program that
// makes, removes, renames or holds files, the player's own files (one under a name the update
// adds), a drive that is not ready, a registry that fails. Every choice flows from the seed, so a
// history replays exactly.
//
// After each run, and after recovery alone (the next launcher's first step, in a process of its
// own), four invariants are checked:
//  (a) nothing the update does not name is changed or removed by it: the player's and other
//      programs' files anywhere on the drives are as they left them;
//  (b) after recovery alone the game's planned names hold exactly the old set or, once the run
//      passed its commit point, the new one; a file another program put under a planned name is
//      still there, and an old file that cannot go back because of it is kept as a backup and
//      the player told;
//  (c) every outcome told is true of the folder;
//  (d) the next clean run ends done, with the new set and nothing of the update left behind: no
//      side file, no registry note, no open handle.
// Portable C++17.
#pragma once
#include <stdint.h>

#include <string>

// What a history may hold: the full generator, or less of it to shrink a failing history.
struct HistoryLimits {
    uint32_t maxRuns;  // 2 to 4
    bool faults;       // errors at random operations, registry failures
    bool kills;        // the process killed, perhaps with a power cut
    bool cancels;
    bool actors;      // other programs and the player during a run
    bool drives;      // drives not ready, short names, substituted drives, case variants
    bool smallDrive;  // sometimes only the one-at-a-time order fits
    // A drive's letter may go during a run (kFsPathNotFound), not only be not ready
    // (kFsDeviceError).
    bool letterGone;
};
extern const HistoryLimits kFullHistory;

struct HistoryResult {
    bool passed;
    std::string violation;  // the first invariant broken, and where
    std::string history;    // runs, faults and actors with their operation numbers
    uint32_t runs;
    uint32_t operations;
};

HistoryResult RunHistory(uint64_t seed, const HistoryLimits& limits);

// A short name for the kind of a violation (its invariant and what broke), so that a soak reports
// each kind once and goes on.
std::string ViolationKind(const std::string& violation);
