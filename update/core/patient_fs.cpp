// The file system that waits out a brief hold (see patient_fs.h).
#include "update/core/patient_fs.h"

// Each wrapper's context is the PatientFs itself, since InitPatientFs puts `patient` in the
// table's context slot; the inner file system's own context is passed on separately.
static const PatientFs* Of(void* context) {
    return (const PatientFs*)context;
}

// A scanner's hold usually ends within the first few pauses; a program that keeps the file open is
// given the whole limit.
bool WaitOutHold(const PatientFs* patient, HoldWait* wait, FsError error) {
    // The limit is read through its pointer at every wait, so a change to the run's field counts
    // from the next pause on.
    uint32_t limit = *patient->holdLimitMs;
    // Only a held file or access denied is waited for; any other error, or a budget already spent,
    // ends the retries at once and the caller returns that error as it is.
    if ((error != kFsHeld && error != kFsAccessDenied) || wait->waitedMs >= limit) return false;
    if (patient->cancelled && *patient->cancelled) return false;
    // Pauses of 50, 100, 200, 400 and 800 ms for the first five tries, then 1000 ms each: with a
    // 3000 ms limit, five tries have waited 1550 ms, the sixth 1000 more, and the last is cut to
    // the 450 left.
    uint32_t pause = wait->tries < 5 ? 50u << wait->tries : 1000u;
    // Cannot underflow, as waitedMs is below the limit here; the clip keeps waitedMs from passing
    // the limit, so the next call stops at the test above.
    if (pause > limit - wait->waitedMs) pause = limit - wait->waitedMs;
    wait->tries++;
    // The pause goes through the display, with the cancel flag, so the window keeps answering
    // while the file is held.
    patient->progress->wait(patient->progress->context, pause, patient->cancelled);
    wait->waitedMs += pause;
    // A Cancel pressed during the pause ends the retries as well; the caller then returns the
    // error of the last try.
    return !(patient->cancelled && *patient->cancelled);
}

static FsError OpenWhenFree(void* context, const char* path, uint32_t access, uint32_t share,
                            FsCreate create, FsFile* file) {
    const PatientFs* patient = Of(context);
    const UpdateFileSystem* fs = patient->inner;
    HoldWait own = {};
    // With a shared budget every operation draws on one HoldWait, so they wait the limit once in
    // all; without one, each call starts from zero.
    HoldWait& wait = patient->budget ? *patient->budget : own;
    for (;;) {
        FsError error = fs->open(fs->context, path, access, share, create, file);
        // The loop ends on success or once WaitOutHold refuses another try, returning that try's
        // error.
        if (error == kFsOk || !WaitOutHold(patient, &wait, error)) return error;
    }
}

// Retried like open; a rename held on either name waits the same way.
static FsError RenameWhenFree(void* context, const char* from, const char* to, uint32_t flags) {
    const PatientFs* patient = Of(context);
    const UpdateFileSystem* fs = patient->inner;
    HoldWait own = {};
    HoldWait& wait = patient->budget ? *patient->budget : own;
    for (;;) {
        FsError error = fs->rename(fs->context, from, to, flags);
        if (error == kFsOk || !WaitOutHold(patient, &wait, error)) return error;
    }
}

static FsError RemoveWhenFree(void* context, const char* path) {
    const PatientFs* patient = Of(context);
    const UpdateFileSystem* fs = patient->inner;
    HoldWait own = {};
    HoldWait& wait = patient->budget ? *patient->budget : own;
    for (;;) {
        FsError error = fs->remove(fs->context, path);
        // Not found counts as success even after earlier tries, so a name pending deletion that
        // clears during a pause ends as removed.
        if (error == kFsNotFound) return kFsOk;
        if (error == kFsOk || !WaitOutHold(patient, &wait, error)) return error;
    }
}

static FsError SetAttributesWhenFree(void* context, const char* path, uint32_t attributes) {
    const PatientFs* patient = Of(context);
    const UpdateFileSystem* fs = patient->inner;
    HoldWait own = {};
    HoldWait& wait = patient->budget ? *patient->budget : own;
    for (;;) {
        FsError error = fs->setAttributes(fs->context, path, attributes);
        // Retried like the others, so setting attributes on a held file waits too.
        if (error == kFsOk || !WaitOutHold(patient, &wait, error)) return error;
    }
}

// The operations no hold is waited for: straight through.
static const UpdateFileSystem* Inner(void* context) {
    return Of(context)->inner;
}
// From here on errors, kFsHeld and access denied included, go straight back to the caller without
// a wait.
static FsError Read(void* context, FsFile file, void* buffer, uint32_t size, uint32_t* got) {
    return Inner(context)->read(Inner(context)->context, file, buffer, size, got);
}
static FsError Write(void* context, FsFile file, const void* buffer, uint32_t size) {
    return Inner(context)->write(Inner(context)->context, file, buffer, size);
}
static FsError Flush(void* context, FsFile file) {
    return Inner(context)->flush(Inner(context)->context, file);
}
static FsError Close(void* context, FsFile file) {
    return Inner(context)->close(Inner(context)->context, file);
}
static FsError Size(void* context, FsFile file, uint64_t* size) {
    return Inner(context)->size(Inner(context)->context, file, size);
}
static FsError GetTimes(void* context, FsFile file, FsTimes* times) {
    return Inner(context)->getTimes(Inner(context)->context, file, times);
}
static FsError SetTimes(void* context, FsFile file, const FsTimes* times) {
    return Inner(context)->setTimes(Inner(context)->context, file, times);
}
static FsError GetAttributes(void* context, const char* path, uint32_t* attributes) {
    return Inner(context)->getAttributes(Inner(context)->context, path, attributes);
}
static FsError MakeFolder(void* context, const char* path) {
    return Inner(context)->makeFolder(Inner(context)->context, path);
}
static FsError RemoveFolder(void* context, const char* path) {
    return Inner(context)->removeFolder(Inner(context)->context, path);
}
static FsError FreeSpace(void* context, const char* folder, uint64_t* available,
                         uint32_t* clusterSize) {
    return Inner(context)->freeSpace(Inner(context)->context, folder, available, clusterSize);
}
static FsError FindFirst(void* context, const char* pattern, FsSearch* search, FsFound* found) {
    return Inner(context)->findFirst(Inner(context)->context, pattern, search, found);
}
static FsError FindNext(void* context, FsSearch search, FsFound* found) {
    return Inner(context)->findNext(Inner(context)->context, search, found);
}
static void FindClose(void* context, FsSearch search) {
    Inner(context)->findClose(Inner(context)->context, search);
}
static FsError MarkUpdated(void* context) {
    return Inner(context)->markUpdated(Inner(context)->context);
}
// Commit notes pass through untouched: they are not held files.
static FsError NoteCommit(void* context, const char* folder) {
    return Inner(context)->noteCommit(Inner(context)->context, folder);
}
static FsError DropCommitNote(void* context, const char* folder) {
    return Inner(context)->dropCommitNote(Inner(context)->context, folder);
}
static FsError NotedCommits(void* context, char (*folders)[kUpdatePathBytes], uint32_t* count) {
    return Inner(context)->notedCommits(Inner(context)->context, folders, count);
}
static FsError Link(void* context, const char* existing, const char* to) {
    return Inner(context)->link(Inner(context)->context, existing, to);
}
static FsError Identity(void* context, const char* path, FsFileId* id) {
    return Inner(context)->identity(Inner(context)->context, path, id);
}

void InitPatientFs(PatientFs* patient, const UpdateFileSystem* inner,
                   const UpdateProgress* progress, const uint32_t* holdLimitMs,
                   const bool* cancelled) {
    // Aggregate order must match UpdateFileSystem's members; the four waiting wrappers stand at
    // open, setAttributes, rename and remove.
    patient->table = {patient,       OpenWhenFree, Read,          Write,
                      Flush,         Close,        Size,          GetTimes,
                      SetTimes,      GetAttributes, SetAttributesWhenFree, RenameWhenFree,
                      RemoveWhenFree, MakeFolder,  RemoveFolder,  FreeSpace,
                      FindFirst,     FindNext,     FindClose,     MarkUpdated,
                      NoteCommit,    DropCommitNote, NotedCommits, Link,
                      Identity};
    patient->inner = inner;
    patient->progress = progress;
    patient->holdLimitMs = holdLimitMs;
    patient->cancelled = cancelled;
    // No shared budget by default: each operation has the whole limit until a caller points budget
    // at one HoldWait.
    patient->budget = nullptr;
}
