// The check before the first byte of an update (see preflight.h).
//
// On a sealed media (update.sum) every file the update would copy must be listed in the seal with
// its size, and every file the seal lists must be on the media; the bytes themselves are checked
// against the sealed digest while they are drafted.
#include "update/core/preflight.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resfs/cp932_lower.h"
#include "update/core/space_plan.h"
#include "update/core/update_commit.h"
#include "update/core/update_plan.h"

// Records a refusal, naming `file` (may be null), unless the run already stopped for another cause.
static void RecordRefusal(UpdateRun* run, UpdateRefusal refusal, const char* file) {
    if (run->failure != kFailNone || run->refusal != kRefusedNone) return;
    run->refusal = refusal;
    snprintf(run->failedFile, sizeof run->failedFile, "%s", file ? file : "");
}

// One update per install folder: the lock is a file of the update's own in the install folder,
// open for writing from this check to the end of the update (ReleaseInstallLock), shared for
// reading alone, so that a second launcher of any title or version is refused before it touches
// anything, and recovery never runs under a live commit. It holds the run's identity, which tells
// a later step that a folder noted under another spelling is this very one. A lock a killed
// launcher left is taken over freely. False with the refusal (or the failure) recorded.
static bool TakeInstallLock(UpdateRun* run) {
    const char* path = run->sides.lock;
    if (!path[0]) {
        RecordFailure(run, kFailOther, kFsNameTooLong, run->installFolder);
        return false;
    }
    // A scanner may open the new lock file for a moment; a second launcher keeps it.
    const UpdateFileSystem* patient = &run->patientUntilCancel.table;
    FsError error =
        patient->open(patient->context, path, kFsWrite, kFsShareRead, kFsCreateAlways, &run->lock);
    if (error == kFsOk) {
        char text[32];
        int n = snprintf(text, sizeof text, "LOCK %08x\n", (unsigned)run->runId);
        // Without it the lock still locks; only another spelling of the folder goes unrecognised.
        run->fs->write(run->fs->context, run->lock, text, (uint32_t)n);
        return true;
    }
    run->lock = nullptr;
    if (error == kFsHeld && run->cancelled) {
        RecordFailure(run, kFailCancelled, error, run->installFolder);
    } else if (error == kFsHeld) {
        RecordRefusal(run, kRefusedUpdateRunning, run->installFolder);
    } else {
        RecordFailure(run, FailureOfInstallError(run, error, run->installFolder), error,
                      run->installFolder);
    }
    return false;
}

// Whether the update `run` goes on after the recovery of an interrupted update in the install
// folder of `recovering` (run itself, or the run that recovered another folder): an undo is told,
// a failure of it stops the update with that failure.
static bool GoOnAfterRecovery(UpdateRun* run, const UpdateRun* recovering, RecoveryResult result) {
    switch (result) {
        case kNoInterruptedUpdate:
        case kInterruptedUpdateFinished:
            return true;
        case kInterruptedUpdateUndone:
            run->progress->tell(run->progress->context, kNoticeRecovered, nullptr);
            return true;
        case kInterruptedUpdateNotUndone:
            run->game = kGameNotRestored;
            break;
        case kJournalNotLookedAt:
            break;
    }
    if (recovering != run) {
        RecordFailure(run, recovering->failure, recovering->error, recovering->failedFile);
    }
    return false;
}

// The root of the volume that holds `folder` ("E:\\", "\\\\server\\share\\") in `root`
// (kUpdatePathBytes); false when it has none that can be told.
static bool VolumeRoot(const char* folder, char* root) {
    size_t n = 0;
    if (folder[0] && folder[1] == ':' && folder[2] == '\\') {
        n = 3;
    } else if (folder[0] == '\\' && folder[1] == '\\') {
        // The server's and the share's names, each ended by a backslash.
        int separators = 0;
        for (n = 2; folder[n] && separators < 2; n = NextCp932Char(folder + n) - folder) {
            if (folder[n] == '\\') separators++;
        }
        if (separators < 2 && folder[n] == 0) {
            if (n + 1 >= kUpdatePathBytes) return false;
            snprintf(root, kUpdatePathBytes, "%s\\", folder);
            return true;
        }
    } else {
        return false;
    }
    if (n >= kUpdatePathBytes) return false;
    memcpy(root, folder, n);
    root[n] = 0;
    return true;
}

// What the noted folder `noted` is to this update.
enum NotedFolder : uint8_t {
    kNotedElsewhere,    // another folder, there: its interrupted commit may be undone
    kNotedThisFolder,   // this very install folder under another spelling
    kNotedGone,         // not there, on a volume that is: no journal can be left there
    kNotedOutOfReach,   // its drive is not ready or cannot be looked at now: the note stays
    kNotedBusy,         // another launcher is updating it now: left to that launcher
};

// Whether the folder `noted` is this install folder: one identity, or its lock is this run's.
static NotedFolder LookAtNotedFolder(UpdateRun* run, const char* noted) {
    const UpdateFileSystem* fs = run->fs;
    uint32_t attributes = 0;
    FsError error = fs->getAttributes(fs->context, noted, &attributes);
    if (error == kFsNotFound || error == kFsPathNotFound) {
        char root[kUpdatePathBytes];
        uint32_t rootAttributes = 0;
        if (!VolumeRoot(noted, root) ||
            fs->getAttributes(fs->context, root, &rootAttributes) != kFsOk) {
            return kNotedOutOfReach;
        }
        // Its volume is there now: the folder is asked once more, since the drive may have come
        // back between the two questions.
        error = fs->getAttributes(fs->context, noted, &attributes);
        if (error == kFsNotFound || error == kFsPathNotFound) return kNotedGone;
    }
    if (error != kFsOk) return kNotedOutOfReach;
    if (!(attributes & kFsFolder)) return kNotedGone;
    FsFileId mine, theirs;
    if (fs->identity(fs->context, run->installFolder, &mine) == kFsOk &&
        fs->identity(fs->context, noted, &theirs) == kFsOk) {
        return SameFileId(mine, theirs) ? kNotedThisFolder : kNotedElsewhere;
    }
    // No identity on this volume: the lock there tells, read without waiting.
    char lock[kUpdatePathBytes];
    FsFile file = nullptr;
    if (!JoinPath(noted, "~vup-lock.txt", lock)) return kNotedElsewhere;
    error = fs->open(fs->context, lock, kFsRead, kFsShareAll, kFsOpenExisting, &file);
    if (error == kFsHeld) return kNotedBusy;  // an earlier launcher's, which shares nothing
    if (error != kFsOk) return kNotedElsewhere;
    char text[32] = "", expected[32];
    uint32_t got = 0;
    fs->read(fs->context, file, text, sizeof text - 1, &got);
    fs->close(fs->context, file);
    text[got < sizeof text ? got : sizeof text - 1] = 0;
    snprintf(expected, sizeof expected, "LOCK %08x\n", (unsigned)run->runId);
    return strcmp(text, expected) == 0 ? kNotedThisFolder : kNotedElsewhere;
}

// Updates whose commit was interrupted in other install folders than this one (the player has
// pointed this update elsewhere, at a folder chosen in the dialog, say) are undone, each in its
// own folder and under that folder's lock, after this folder's own. False when such an undo failed
// (recorded, naming the file in that folder). A note is dropped only once its folder is shown to
// hold no journal: a folder on a drive that is not ready now, or that another launcher is updating
// now, keeps its note for a later update.
static bool RecoverNotedCommits(UpdateRun* run) {
    const UpdateFileSystem* fs = run->fs;
    char (*noted)[kUpdatePathBytes] =
        (char (*)[kUpdatePathBytes])malloc(sizeof(char[kUpdatePathBytes]) * kMaxCommitNotes);
    uint32_t count = 0;
    if (!noted || fs->notedCommits(fs->context, noted, &count) != kFsOk) count = 0;
    bool goOn = true;
    for (uint32_t i = 0; i < count && goOn; i++) {
        // This folder's own note went with its journal, if it had one.
        if (EqualCp932IgnoringCase(noted[i], run->installFolder)) continue;
        NotedFolder state = LookAtNotedFolder(run, noted[i]);
        // A folder recovered drops its own note, once no journal is left there; this very folder's
        // note under another spelling goes once its own recovery has left none here.
        bool done = state == kNotedGone;
        if (state == kNotedThisFolder) {
            uint32_t attributes = 0;
            done = run->sides.journal[0] &&
                   fs->getAttributes(fs->context, run->sides.journal, &attributes) == kFsNotFound;
        }
        if (state == kNotedElsewhere) {
            UpdateRun other;
            BeginUpdateRun(&other, fs, run->progress, noted[i], run->exeName);
            other.holdLimitMs = run->holdLimitMs;
            other.runId = run->runId;
            if (TakeInstallLock(&other)) {
                goOn = GoOnAfterRecovery(run, &other, RecoverInterruptedUpdate(&other));
            } else if (other.failure == kFailCancelled) {
                RecordFailure(run, kFailCancelled, kFsOk, "");
                goOn = false;
            }
            EndUpdateRun(&other);
        }
        if (done) fs->dropCommitNote(fs->context, noted[i]);
    }
    free(noted);
    return goOn;
}

// Keeps the display answering; true once Cancel was pressed (recorded).
static bool CancelSeen(UpdateRun* run) {
    run->progress->wait(run->progress->context, 0, nullptr);
    if (!run->cancelled) return false;
    RecordFailure(run, kFailCancelled, kFsOk, "");
    return true;
}

// Loads the media's seal into run->seal and checks that it is intact and that every file it lists
// is on the media. False with the refusal recorded.
static bool CheckMediaSeal(UpdateRun* run) {
    FsError error = kFsOk;
    SealState state = LoadSeal(run->fs, &run->seal, &error);
    if (state == kSealUnreadable) {
        RecordFailure(run, FailureOfMediaError(error), error, kSealFileName);
        return false;
    }
    if (state == kSealMalformed || state == kSealDamaged) {
        RecordRefusal(run, kRefusedSealBroken, kSealFileName);
        return false;
    }
    for (uint32_t i = 0; i < run->seal.count; i++) {
        bool there = false;
        FsError error = LookAtSealedFile(run, i, &there);
        if (error != kFsOk) {
            // A damaged disc or a removed stick: told as such, not as a media without the file.
            RecordFailure(run, FailureOfMediaError(error), error, run->seal.entries[i].name);
            return false;
        }
        if (!there) {
            RecordRefusal(run, kRefusedSealedFileMissing, run->seal.entries[i].name);
            return false;
        }
    }
    return true;
}

FsError LookAtSealedFile(const UpdateRun* run, uint32_t index, bool* there) {
    uint32_t attributes = 0;
    FsError error =
        run->fs->getAttributes(run->fs->context, run->seal.entries[index].name, &attributes);
    *there = error == kFsOk && !(attributes & kFsFolder);
    return error == kFsNotFound || error == kFsPathNotFound ? kFsOk : error;
}

bool SealedFileOnMedia(const UpdateRun* run, uint32_t index) {
    bool there = false;
    return LookAtSealedFile(run, index, &there) == kFsOk && there;
}

UpdateRefusal CheckFileAgainstSeal(const UpdateRun* run, const PlannedFile* file) {
    if (run->seal.sealed && !file->sealed) return kRefusedNotSealed;
    if (file->sealed && file->sealedSize != file->size) return kRefusedSealedSizeDiffers;
    return kRefusedNone;
}

// One planned file against the seal. False with the refusal recorded.
static bool PlannedFileSealed(UpdateRun* run, const PlannedFile* file) {
    UpdateRefusal refusal = CheckFileAgainstSeal(run, file);
    if (refusal == kRefusedNone) return true;
    RecordRefusal(run, refusal, file->source);
    return false;
}

void MarkSealedEntriesCopied(const UpdateRun* run, bool* copied) {
    for (uint32_t i = 0; i < run->seal.count; i++) copied[i] = false;
    for (uint32_t i = 0; i < run->plan.count; i++) {
        const PlannedFile* file = &run->plan.files[i];
        if (file->sealed && file->sealIndex < run->seal.count) copied[file->sealIndex] = true;
    }
}

// Every file the seal lists is one the update copies. False with the refusal recorded.
static bool SealedFilesAllCopied(UpdateRun* run) {
    if (run->seal.count == 0) return true;
    bool* copied = (bool*)malloc(run->seal.count * sizeof(bool));
    if (!copied) {
        RecordFailure(run, kFailOther, kFsNoMemory, kSealFileName);
        return false;
    }
    MarkSealedEntriesCopied(run, copied);
    bool all = true;
    for (uint32_t i = 0; i < run->seal.count && all; i++) {
        if (!copied[i]) {
            RecordRefusal(run, kRefusedSealedNotCopied, run->seal.entries[i].name);
            all = false;
        }
    }
    free(copied);
    return all;
}

// Whether the installed file of `file` can be replaced now: true when it is absent or may be
// renamed; false with *error (kFsAccessDenied for a folder in the way, with *isFolder). What is
// there was looked at as the plan was made, moments ago: an added file is not looked for again,
// which in a large folder costs a search of the whole folder on some file systems (Wine's).
static bool DestinationReplaceable(UpdateRun* run, const PlannedFile* file, FsError* error,
                                   bool* isFolder) {
    const UpdateFileSystem* fs = run->fs;
    const char* destination = file->installed;
    *error = kFsOk;
    *isFolder = file->folderThere;
    if (file->folderThere) {
        *error = kFsAccessDenied;
        return false;
    }
    if (!file->replaces) return true;
    // What a rename of the file needs, no more: the right to delete it, and no other program
    // holding it without sharing its deletion. Readers that share it (an indexer) may stay.
    FsFile probe = nullptr;
    const UpdateFileSystem* patient = &run->patientUntilCancel.table;
    *error = patient->open(patient->context, destination, kFsDelete, kFsShareAll, kFsOpenExisting,
                           &probe);
    if (*error != kFsOk) return false;
    fs->close(fs->context, probe);
    return true;
}

// Each planned file against the seal, and its destination: replaceable now; each sub-folder the
// update writes into: not a file.
static bool CheckPlannedFiles(UpdateRun* run) {
    for (uint32_t i = 0; i < run->plan.count; i++) {
        if (!PlannedFileSealed(run, &run->plan.files[i])) return false;
        const char* destination = run->plan.files[i].installed;
        FsError error = kFsOk;
        bool isFolder = false;
        if (destination[0] &&
            !DestinationReplaceable(run, &run->plan.files[i], &error, &isFolder)) {
            if (isFolder) {
                RecordRefusal(run, kRefusedCannotReplace, destination);
            } else {
                RecordFailure(run,
                              run->cancelled ? kFailCancelled
                                             : FailureOfInstallError(run, error, destination),
                              error, destination);
            }
            return false;
        }
        if (CancelSeen(run)) return false;
    }
    for (uint32_t i = 0; i < run->plan.folderCount; i++) {
        const char* folder = run->plan.folderPaths[i];
        uint32_t attributes = 0;
        if (folder[0] && run->fs->getAttributes(run->fs->context, folder, &attributes) == kFsOk &&
            !(attributes & kFsFolder)) {
            RecordRefusal(run, kRefusedCannotReplace, folder);
            return false;
        }
    }
    return true;
}

bool ComputePlanRoom(const UpdatePlan* plan, uint32_t clusterSize, uint64_t* allAtOnce,
                     uint64_t* oneAtATime) {
    uint32_t count = plan->count;
    SpacePlanFile* files = (SpacePlanFile*)malloc((size_t)(count ? count : 1) * sizeof *files);
    if (!files) return false;
    for (uint32_t i = 0; i < count; i++) {
        const PlannedFile* file = &plan->files[i];
        files[i] = {file->size, file->oldSize, file->replaces};
    }
    *allAtOnce = ComputeSpaceNeededAllAtOnce(files, count, clusterSize);
    *oneAtATime = ComputeSpaceNeeded(files, count, clusterSize);
    free(files);
    return true;
}

// Room for every draft at once; failing that, the choice of the one-at-a-time order. A volume
// whose free space cannot be told (or no memory to tell it) is left to the drafts to find out.
static bool CheckRoom(UpdateRun* run) {
    uint64_t available;
    uint32_t clusterSize;
    if (run->fs->freeSpace(run->fs->context, run->installFolder, &available, &clusterSize) !=
        kFsOk) {
        return true;
    }
    uint64_t allAtOnce, oneAtATime;
    if (!ComputePlanRoom(&run->plan, clusterSize, &allAtOnce, &oneAtATime)) return true;
    if (allAtOnce <= available) return true;
    run->figures[0] = allAtOnce;
    run->figures[1] = oneAtATime;
    run->figures[2] = available;
    if (oneAtATime > available) {
        RecordRefusal(run, kRefusedNoRoom, run->installFolder);
        return false;
    }
    if (!run->progress->askFileByFile(run->progress->context, allAtOnce, available)) {
        RecordRefusal(run, kRefusedDeclined, nullptr);
        return false;
    }
    run->fileByFile = true;
    return true;
}

bool CheckUpdateBeforeCopying(UpdateRun* run) {
    if (CancelSeen(run)) return false;
    uint32_t attributes = 0;
    FsError error = run->fs->getAttributes(run->fs->context, run->installFolder, &attributes);
    if (error != kFsOk && error != kFsNotFound && error != kFsPathNotFound) {
        // There, perhaps, but it cannot be looked at: told by its cause, not as missing.
        RecordFailure(run, FailureOfInstallError(run, error, run->installFolder), error,
                      run->installFolder);
        return false;
    }
    if (error != kFsOk || !(attributes & kFsFolder)) {
        RecordRefusal(run, kRefusedFolderMissing, run->installFolder);
        return false;
    }
    if (!TakeInstallLock(run) || !GoOnAfterRecovery(run, run, RecoverInterruptedUpdate(run)) ||
        !RecoverNotedCommits(run)) {
        return false;
    }
    // An earlier update in the one-at-a-time order that stopped part-way left the game partly
    // updated: the player is told, and this update makes it whole.
    bool partly = false;
    FsError look = FindOneAtATimeRecord(run, &partly);
    if (look != kFsOk) {
        RecordFailure(run, FailureOfInstallError(run, look, run->installFolder), look,
                      run->installFolder);
        return false;
    }
    if (partly) run->progress->tell(run->progress->context, kNoticeWasPartly, nullptr);
    if (!CheckMediaSeal(run)) return false;
    if (!BuildUpdatePlan(run) || !CheckPlannedFiles(run) || !SealedFilesAllCopied(run)) {
        return false;
    }
    // Leftovers of interrupted updates go first: their room counts as free.
    // One held by another program is left, and the player told.
    char left[kUpdatePathBytes] = "";
    RemoveUpdateLeftovers(run, run->installFolder, left);
    for (uint32_t i = 0; i < run->plan.folderCount; i++) {
        if (run->plan.folderPaths[i][0]) RemoveUpdateLeftovers(run, run->plan.folderPaths[i], left);
    }
    if (left[0]) run->progress->tell(run->progress->context, kNoticeSideFileLeft, left);
    return CheckRoom(run) && !CancelSeen(run);
}
