// Drafting the files of an update (see draft_pump.h).
//
// Durability: a draft's data is flushed to the disk before it can be moved into place, and every
// move is written through (the commit's renames return only once the rename itself is on the
// disk). On NTFS, whose metadata changes are journalled, a power cut at any moment therefore
// leaves each name on either the complete old file or the complete new one.
#include "update/core/draft_pump.h"

#include <pthread.h>
#include <stdio.h>

#include "update/core/journal_format.h"
#include "update/core/sum_file.h"

// A failure of the draft of file `index`, told as the destination it stands for.
static bool FailInstall(UpdateRun* run, uint32_t index, FsError error) {
    const PlannedFile* file = &run->plan.files[index];
    RecordFailure(run,
                  run->cancelled
                      ? kFailCancelled
                      : FailureOfInstallError(run, error,
                                              file->installed[0] ? file->installed : file->target),
                  error, file->installed[0] ? file->installed : file->target);
    return false;
}

static bool FailMedia(UpdateRun* run, uint32_t index, UpdateFailure failure, FsError error) {
    RecordFailure(run, run->cancelled ? kFailCancelled : failure, error,
                  run->plan.files[index].source);
    return false;
}

// What ended a byte copy early.
enum CopyEnd { kCopied, kCopyCancelled, kCopyReadFailed, kCopyWriteFailed };

// The digest of a sealed file taken beside its copy, on a thread of its own: while one batch of
// chunks is digested there, this thread writes it and reads and writes the next batch into the
// other half of the ring, so the digest adds nothing to the copy's time where the machine has a
// second core. Chunks are handed over a batch at a time because a hand-over costs more than the
// digest of one chunk (a wake-up through the system, where the digest runs at many gigabytes a
// second). The thread only reads the chunks; every file operation stays on the update's thread, in
// the same order.
struct DigestBeside {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    SumDigestState* state;
    const uint8_t* ring;
    uint32_t sizes[kDraftRingChunks];
    uint64_t posted, digested;  // chunks handed over and chunks digested, counted from 0
    bool ending;                // no more chunks come: digest what is posted, then stop
};

static void* DigestChunks(void* context) {
    DigestBeside* beside = (DigestBeside*)context;
    pthread_mutex_lock(&beside->lock);
    for (;;) {
        while (beside->digested == beside->posted && !beside->ending)
            pthread_cond_wait(&beside->changed, &beside->lock);
        if (beside->digested == beside->posted) break;
        uint64_t from = beside->digested, to = beside->posted;
        pthread_mutex_unlock(&beside->lock);
        for (uint64_t k = from; k < to; k++) {
            uint32_t slot = (uint32_t)(k % kDraftRingChunks);
            UpdateSumDigest(beside->state, beside->ring + (size_t)slot * kDraftChunk,
                            beside->sizes[slot]);
        }
        pthread_mutex_lock(&beside->lock);
        beside->digested = to;
        pthread_cond_broadcast(&beside->changed);
    }
    pthread_mutex_unlock(&beside->lock);
    return nullptr;
}

// Waits until chunk `k` is digested.
static void WaitForDigest(DigestBeside* beside, uint64_t k) {
    pthread_mutex_lock(&beside->lock);
    while (beside->digested <= k) pthread_cond_wait(&beside->changed, &beside->lock);
    pthread_mutex_unlock(&beside->lock);
}

// Hands chunks up to `count` over (their sizes are in place).
static void PostChunks(DigestBeside* beside, uint64_t count) {
    pthread_mutex_lock(&beside->lock);
    beside->posted = count;
    pthread_cond_broadcast(&beside->changed);
    pthread_mutex_unlock(&beside->lock);
}

// Copies `total` bytes from `source` to `target`, each chunk also into `digest` when set: beside
// the copy when `beside` is set, else in line. *error receives the failed operation's error.
static CopyEnd CopyBytes(UpdateRun* run, FsFile source, FsFile target, uint8_t* buffer,
                         uint64_t total, SumDigestState* digest, DigestBeside* beside,
                         FsError* error) {
    const UpdateFileSystem* fs = run->fs;
    const UpdateProgress* progress = run->progress;
    uint64_t done = 0;
    for (uint64_t k = 0; done < total; k++) {
        progress->wait(progress->context, 0, nullptr);
        if (run->cancelled) return kCopyCancelled;
        uint32_t want = total - done < kDraftChunk ? (uint32_t)(total - done) : kDraftChunk;
        // Copied alone, every chunk goes through the first slot, which stays in the processor's
        // cache; digested beside, each goes round the ring.
        uint32_t slot = beside ? (uint32_t)(k % kDraftRingChunks) : 0;
        uint8_t* chunk = buffer + (size_t)slot * kDraftChunk;
        // The slot last held chunk k - kDraftRingChunks: it must be digested before it is read
        // into again.
        if (beside && k >= kDraftRingChunks) WaitForDigest(beside, k - kDraftRingChunks);
        uint32_t got = 0;
        *error = fs->read(fs->context, source, chunk, want, &got);
        if (*error != kFsOk) return kCopyReadFailed;
        // A read of nothing before the end (a source that shrank) must not loop for ever.
        if (got == 0) {
            *error = kFsDeviceError;
            return kCopyReadFailed;
        }
        if (beside) {
            beside->sizes[slot] = got;
            if ((k + 1) % kDigestBatchChunks == 0 || done + got >= total) PostChunks(beside, k + 1);
        } else if (digest) {
            UpdateSumDigest(digest, chunk, got);
        }
        *error = fs->write(fs->context, target, chunk, got);
        if (*error != kFsOk) return kCopyWriteFailed;
        done += got;
        run->stageCopied += got;
        progress->advance(progress->context, done, run->stageCopied);
    }
    return kCopied;
}

// Copies with the digest beside the copy for a file of more than one batch, where a thread can be
// had; in line otherwise (a small file would wait longer for the thread than for its digest).
static CopyEnd CopyAndDigest(UpdateRun* run, FsFile source, FsFile target, uint8_t* buffer,
                             uint64_t total, SumDigestState* digest, FsError* error) {
    if (!digest || total <= (uint64_t)kDigestBatchChunks * kDraftChunk)
        return CopyBytes(run, source, target, buffer, total, digest, nullptr, error);
    DigestBeside beside = {};
    beside.state = digest;
    beside.ring = buffer;
    pthread_t thread;
    if (pthread_mutex_init(&beside.lock, nullptr) != 0)
        return CopyBytes(run, source, target, buffer, total, digest, nullptr, error);
    if (pthread_cond_init(&beside.changed, nullptr) != 0) {
        pthread_mutex_destroy(&beside.lock);
        return CopyBytes(run, source, target, buffer, total, digest, nullptr, error);
    }
    CopyEnd end;
    if (pthread_create(&thread, nullptr, DigestChunks, &beside) != 0) {
        end = CopyBytes(run, source, target, buffer, total, digest, nullptr, error);
    } else {
        end = CopyBytes(run, source, target, buffer, total, digest, &beside, error);
        pthread_mutex_lock(&beside.lock);
        beside.ending = true;
        pthread_cond_broadcast(&beside.changed);
        pthread_mutex_unlock(&beside.lock);
        pthread_join(thread, nullptr);
    }
    pthread_cond_destroy(&beside.changed);
    pthread_mutex_destroy(&beside.lock);
    return end;
}

// The bytes and times of the open `source` into the open draft `output`.
static bool FillDraft(UpdateRun* run, uint32_t index, FsFile source, FsFile output,
                      uint8_t* buffer) {
    const UpdateFileSystem* fs = run->fs;
    PlannedFile* file = &run->plan.files[index];
    uint64_t total = 0;
    FsError error = fs->size(fs->context, source, &total);
    if (error != kFsOk) return FailMedia(run, index, kFailMediaUnreadable, error);
    // The display was told the planned size; the file may have changed since.
    if (total != file->size) run->progress->beginFile(run->progress->context, file->source, total);
    SumDigestState* digest = nullptr;
    if (file->sealed) {
        if (file->sealedSize != total) return FailMedia(run, index, kFailMediaDamaged, kFsOk);
        digest = BeginSumDigest();
        if (!digest) return FailMedia(run, index, kFailOther, kFsNoMemory);
    }
    CopyEnd end = CopyAndDigest(run, source, output, buffer, total, digest, &error);
    if (digest) {
        bool intact = FinishSumDigest(digest) == file->digest;
        if (end == kCopied && !intact) return FailMedia(run, index, kFailMediaDamaged, kFsOk);
    }
    switch (end) {
        case kCopied:
            break;
        case kCopyCancelled:
            return FailMedia(run, index, kFailCancelled, kFsOk);
        case kCopyReadFailed:
            return FailMedia(run, index, FailureOfMediaError(error), error);
        case kCopyWriteFailed:
            return FailInstall(run, index, error);
    }
    error = fs->getTimes(fs->context, source, &file->times);
    if (error != kFsOk) return FailMedia(run, index, kFailMediaUnreadable, error);
    error = fs->setTimes(fs->context, output, &file->times);
    if (error != kFsOk) return FailInstall(run, index, error);
    // The data reaches the disk before any name can point to it.
    error = fs->flush(fs->context, output);
    if (error != kFsOk) return FailInstall(run, index, error);
    return true;
}

// Makes the stage folder of `draft`, the first of its stage's: kFsOk when it is there now.
static FsError MakeStageFolder(UpdateRun* run, const char* draft) {
    char stage[kUpdatePathBytes];
    if (!StageFolderOfSideFile(draft, stage, sizeof stage)) return kFsPathNotFound;
    FsError error = run->fs->makeFolder(run->fs->context, stage);
    return error == kFsExists ? kFsOk : error;
}

bool DraftPlannedFile(UpdateRun* run, uint32_t index, uint8_t* buffer) {
    const UpdateFileSystem* fs = run->fs;
    const UpdateFileSystem* patient = &run->patientUntilCancel.table;
    PlannedFile* file = &run->plan.files[index];
    run->progress->beginFile(run->progress->context, file->source, file->size);
    if (run->cancelled) return FailMedia(run, index, kFailCancelled, kFsOk);
    const char* draft = file->draft;
    if (!draft[0]) return FailInstall(run, index, kFsNameTooLong);
    FsFile source = nullptr;
    FsError error = patient->open(patient->context, file->source, kFsRead, kFsShareRead,
                                  kFsOpenExisting, &source);
    // Gone since the plan was made (a disc taken out): an error now, never a silent skip.
    if (error != kFsOk) return FailMedia(run, index, FailureOfMediaError(error), error);
    FsFile output = nullptr;
    error = patient->open(patient->context, draft, kFsWrite, 0, kFsCreateNew, &output);
    if (error == kFsPathNotFound) {
        error = MakeStageFolder(run, draft);
        if (error == kFsOk)
            error = patient->open(patient->context, draft, kFsWrite, 0, kFsCreateNew, &output);
    }
    if (error == kFsExists) {
        // A leftover of an interrupted run. Removed only when found: asking for a name that is
        // not there costs a search of the whole folder on some file systems (Wine's, for one).
        fs->remove(fs->context, draft);
        error = patient->open(patient->context, draft, kFsWrite, 0, kFsCreateNew, &output);
    }
    if (error != kFsOk) {
        fs->close(fs->context, source);
        return FailInstall(run, index, error);
    }
    bool drafted = FillDraft(run, index, source, output, buffer);
    error = fs->close(fs->context, output);
    if (error != kFsOk && drafted) drafted = FailInstall(run, index, error);
    fs->close(fs->context, source);
    if (!drafted) fs->remove(fs->context, draft);
    return drafted;
}
