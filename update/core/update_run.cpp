// The state of one update (see update_run.h).
#include "update/core/update_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resfs/cp932_lower.h"
#include "update/core/journal_format.h"

void BeginUpdateRun(UpdateRun* run, const UpdateFileSystem* fs, const UpdateProgress* progress,
                    const char* installFolder, const char* exeName) {
    memset(run, 0, sizeof *run);
    run->fs = fs;
    run->progress = progress;
    run->holdLimitMs = kDefaultHoldLimitMs;
    run->runId = 1;
    snprintf(run->installFolder, sizeof run->installFolder, "%s", installFolder);
    snprintf(run->exeName, sizeof run->exeName, "%s", exeName);
    InitPatientFs(&run->patient, fs, progress, &run->holdLimitMs, nullptr);
    InitPatientFs(&run->patientUntilCancel, fs, progress, &run->holdLimitMs, &run->cancelled);
    SideFilePaths* sides = &run->sides;
    const char* folder = run->installFolder;
    if (!JoinPath(folder, "~vup-lock.txt", sides->lock)) sides->lock[0] = 0;
    if (!JoinPath(folder, kJournalName, sides->journal)) sides->journal[0] = 0;
    if (!JoinPath(folder, kJournalNextName, sides->journalNext)) sides->journalNext[0] = 0;
    if (!JoinPath(folder, kCommittedJournalName, sides->committed)) sides->committed[0] = 0;
    if (!JoinPath(folder, "~vup-commit.txt", sides->legacyMark)) sides->legacyMark[0] = 0;
    if (!JoinPath(folder, "~vup-partly.txt", sides->oneAtATime)) sides->oneAtATime[0] = 0;
}

void ReleaseUpdatePlan(UpdatePlan* plan) {
    free(plan->files);
    memset(plan, 0, sizeof *plan);
}

void EndUpdateRun(UpdateRun* run) {
    ReleaseInstallLock(run);
    ReleaseUpdatePlan(&run->plan);
    ReleaseSeal(&run->seal);
}

void RecordFailure(UpdateRun* run, UpdateFailure failure, FsError error, const char* file) {
    if (run->failure != kFailNone || run->refusal != kRefusedNone) return;
    run->failure = failure;
    run->error = error;
    snprintf(run->failedFile, sizeof run->failedFile, "%s", file ? file : "");
}

UpdateFailure FailureOfMediaError(FsError error) {
    return error == kFsHeld ? kFailMediaInUse : kFailMediaUnreadable;
}

// The probe's name beside `path`: a side file of the update's own, so that one a stopped update
// leaves is removed with the other leftovers.
static bool ProbePath(const char* path, char* out) {
    const char* separator = FindLastCp932Separator(path, "\\");
    if (!separator) return false;
    int n = snprintf(out, kUpdatePathBytes, "%.*s\\~vup0000.tmp", (int)(separator - path), path);
    return n > 0 && n < kUpdatePathBytes;
}

// Whether a new file can be written in the folder of `path`.
static bool FolderWritable(const UpdateRun* run, const char* path) {
    const UpdateFileSystem* fs = run->fs;
    char probe[kUpdatePathBytes];
    FsFile file = nullptr;
    if (!ProbePath(path, probe) ||
        fs->open(fs->context, probe, kFsWrite, 0, kFsCreateAlways, &file) != kFsOk) {
        return false;
    }
    fs->close(fs->context, file);
    fs->remove(fs->context, probe);
    return true;
}

UpdateFailure FailureOfInstallError(const UpdateRun* run, FsError error, const char* path) {
    switch (error) {
        case kFsHeld:
            return kFailInUse;
        case kFsDiskFull:
            return kFailDiskFull;
        case kFsAccessDenied:
            return FolderWritable(run, path) ? kFailInUse : kFailAccessDenied;
        default:
            return kFailOther;
    }
}

void ReleaseInstallLock(UpdateRun* run) {
    if (!run->lock) return;
    run->fs->close(run->fs->context, run->lock);
    run->lock = nullptr;
    // Shared for reading, the lock file may be open in a scanner for a moment: waited out. One
    // a program keeps open stays, and the next update takes it over.
    const UpdateFileSystem* patient = &run->patient.table;
    patient->remove(patient->context, run->sides.lock);
}
