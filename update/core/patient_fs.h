// The file system as an update's steps see it where another program may hold a file for a moment
// (a virus scanner, an indexer): opening, renaming, removing a file and setting its attributes are
// tried again, with growing waits through the display, until the hold limit is used up. Access
// denied is waited out the same way: a scanner's handle and a name pending deletion refuse with it
// for as long as they last. A file already gone counts as removed. Every other operation passes
// straight through to the file system underneath.
//
// A step asks it as it would ask any file system; whether a hold is waited for is the file
// system's business, not the step's.
#pragma once
#include <stdint.h>

#include "update/core/update_fs.h"
#include "update/core/update_progress.h"

struct HoldWait;

struct PatientFs {
    UpdateFileSystem table;  // what the steps call; its context is this PatientFs
    const UpdateFileSystem* inner;
    const UpdateProgress* progress;  // waits go through it, so the display stays alive
    const uint32_t* holdLimitMs;     // how long one operation waits in all
    const bool* cancelled;           // when set: Cancel ends the waiting
    // When set: the waits of every operation are counted here, so that they share one hold limit
    // (an undo that meets many held files waits the limit once, not once a file).
    HoldWait* budget;
};

// Makes `patient` wait on `inner`. The limit and Cancel are read where they point at each wait
// (the run's own fields), so the patient file system lives as long as they do.
void InitPatientFs(PatientFs* patient, const UpdateFileSystem* inner,
                   const UpdateProgress* progress, const uint32_t* holdLimitMs,
                   const bool* cancelled);

// One operation's waits (or one sweep's, shared by its files): started with {} before the first
// try. After a try that failed with `error`, WaitOutHold pauses and returns true to try again: for
// a held file (or access denied) while time is left of the hold limit and Cancel, where it counts,
// was not pressed. 50 ms, doubling up to a second a try.
struct HoldWait {
    uint32_t waitedMs;
    uint32_t tries;
};
bool WaitOutHold(const PatientFs* patient, HoldWait* wait, FsError error);
