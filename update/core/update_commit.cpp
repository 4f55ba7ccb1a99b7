// The commit of an update and its undo (see update_commit.h).
//
// Every step of the undo looks at what is on the disk rather than at how far this process got,
// so the same steps undo a commit that failed here and one that a killed process left behind. It
// touches only what it can prove is the update's own: for each file, last to first, a backup is
// moved back over the name when the name is empty or holds the new file (its size and digest are
// the journal's); a backup that is the file at the name under a second name (the same file, or
// the same bytes where the volume keeps no identity) goes; a draft goes; an added file goes when
// its size and digest are the journal's. Anything else under a planned name is not the update's:
// it stays, and the old file stays as its backup until the name is free.
#include "update/core/update_commit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "resfs/cp932_lower.h"
#include "update/core/draft_pump.h"
#include "update/core/journal_format.h"
#include "update/core/sum_file.h"
#include "update/core/update_list.h"

enum : uint32_t { kMaxJournalBytes = 256u << 20 };

// The commit, its undo and the sweep of side files reach files another program may hold for a
// moment through the run's patient file system (patient_fs.h), whose waits run to the hold limit
// whatever the player does: once the commit has begun, it ends whole.
static FsError OpenWhenFree(UpdateRun* run, const char* path, uint32_t access, uint32_t share,
                            FsCreate create, FsFile* file) {
    const UpdateFileSystem* patient = &run->patient.table;
    return patient->open(patient->context, path, access, share, create, file);
}

// A file already gone counts as removed.
static FsError RemoveWhenFree(UpdateRun* run, const char* path) {
    const UpdateFileSystem* patient = &run->patient.table;
    return patient->remove(patient->context, path);
}

static FsError SetAttributesWhenFree(UpdateRun* run, const char* path, uint32_t attributes) {
    const UpdateFileSystem* patient = &run->patient.table;
    return patient->setAttributes(patient->context, path, attributes);
}

// Removes one of the update's side files when it is there; a backup of a read-only old file is
// read-only too, and is removed all the same.
static void RemoveSideFile(UpdateRun* run, const char* path) {
    const UpdateFileSystem* fs = run->fs;
    FsError error = fs->remove(fs->context, path);
    if (error == kFsOk || error == kFsNotFound || error == kFsPathNotFound) return;
    uint32_t attributes = 0;
    if (error == kFsAccessDenied && fs->getAttributes(fs->context, path, &attributes) == kFsOk &&
        (attributes & kFsReadOnly)) {
        SetAttributesWhenFree(run, path, kFsNormal);
    }
    RemoveWhenFree(run, path);
}

// Every rename of the commit and its undo is written through before the next step.
static FsError RenameThrough(UpdateRun* run, const char* from, const char* to, uint32_t flags,
                             bool cancellable) {
    const UpdateFileSystem* patient =
        cancellable ? &run->patientUntilCancel.table : &run->patient.table;
    return patient->rename(patient->context, from, to, flags | kFsWriteThrough);
}

// Whether `path` exists: kFsOk with *exists, or the error when that cannot be told.
// A folder missing on the way (a stage folder) means the file is not there, but only while the
// install folder itself is: a drive whose letter is gone (a removed stick) answers every path so,
// and is no answer at all.
static FsError PathExists(const UpdateRun* run, const char* path, bool* exists) {
    uint32_t attributes;
    FsError error = run->fs->getAttributes(run->fs->context, path, &attributes);
    *exists = error == kFsOk;
    if (error == kFsNotFound) return kFsOk;
    if (error != kFsPathNotFound) return error;
    FsError folder = run->fs->getAttributes(run->fs->context, run->installFolder, &attributes);
    if (folder == kFsOk && (attributes & kFsFolder)) return kFsOk;
    return folder == kFsOk || folder == kFsNotFound ? kFsPathNotFound : folder;
}

// Removes the journal at `path` (the journal, or a committed one); once no journal of either kind
// is left in the install folder, the registry's note of its commit goes too (a note left names a
// folder without a journal, which a later update drops).
static FsError RemoveJournalFile(UpdateRun* run, const char* path) {
    FsError error = kFsOk;
    char gone[kUpdatePathBytes], name[32];
    snprintf(name, sizeof name, "~vup%08xffffffff.new", (unsigned)run->runId);
    if (path == run->sides.journal && JoinPath(run->installFolder, name, gone)) {
        // A removal may still be undone by a power cut; a rename written through may not. The
        // journal leaves its name for good before its note goes, and its bytes then go as any
        // side file does (the sweep of leftovers clears them away where they stay).
        error = RenameThrough(run, path, gone, kFsReplace, false);
        if (error == kFsOk) RemoveWhenFree(run, gone);
        if (error == kFsNotFound) error = kFsOk;
    } else {
        error = RemoveWhenFree(run, path);
    }
    if (error != kFsOk) return error;
    bool journal = false, committed = false;
    if (PathExists(run, run->sides.journal, &journal) == kFsOk && !journal &&
        PathExists(run, run->sides.committed, &committed) == kFsOk && !committed) {
        run->fs->dropCommitNote(run->fs->context, run->installFolder);
    }
    return kFsOk;
}

static FsError RemoveJournal(UpdateRun* run) {
    return RemoveJournalFile(run, run->sides.journal);
}

// The size and digest of the file at `path`: kFsOk, or the error that kept it from being read.
static FsError DigestFile(UpdateRun* run, const char* path, uint64_t* size, uint64_t* digest) {
    const UpdateFileSystem* fs = run->fs;
    FsFile file = nullptr;
    FsError error = OpenWhenFree(run, path, kFsRead, kFsShareAll, kFsOpenExisting, &file);
    if (error != kFsOk) return error;
    uint8_t* buffer = (uint8_t*)malloc(kDraftChunk);
    SumDigestState* state = buffer ? BeginSumDigest() : nullptr;
    error = state ? fs->size(fs->context, file, size) : kFsNoMemory;
    uint64_t done = 0;
    while (error == kFsOk && done < *size) {
        uint32_t got = 0;
        uint32_t want = *size - done < kDraftChunk ? (uint32_t)(*size - done) : kDraftChunk;
        error = fs->read(fs->context, file, buffer, want, &got);
        if (error == kFsOk && got == 0) error = kFsDeviceError;
        if (error == kFsOk) UpdateSumDigest(state, buffer, got);
        done += got;
    }
    uint64_t digested = state ? FinishSumDigest(state) : 0;
    if (error == kFsOk) *digest = digested;
    free(buffer);
    fs->close(fs->context, file);
    return error;
}

// Whether the file at `path` is the new file `entry` proves by its size and digest.
static FsError IsProvenFile(UpdateRun* run, const char* path, const JournalEntry& entry,
                            bool* proven) {
    *proven = false;
    uint64_t size = 0, digest = 0;
    FsError error = DigestFile(run, path, &size, &digest);
    if (error == kFsOk) *proven = size == entry.size && digest == entry.digest;
    return error;
}

// Whether `a` and `b` are one file under two names (a hard link), or, where the volume keeps no
// identity, two copies of the same bytes: either way one of them may go without losing anything.
static FsError SameFile(UpdateRun* run, const char* a, const char* b, bool* same) {
    const UpdateFileSystem* fs = run->fs;
    *same = false;
    FsFileId first, second;
    FsError error = fs->identity(fs->context, a, &first);
    if (error == kFsOk) error = fs->identity(fs->context, b, &second);
    if (error == kFsOk) {
        *same = SameFileId(first, second);
        return kFsOk;
    }
    if (error != kFsNotSupported) return error;
    uint64_t sizeA = 0, sizeB = 0, digestA = 0, digestB = 0;
    error = DigestFile(run, a, &sizeA, &digestA);
    if (error == kFsOk) error = DigestFile(run, b, &sizeB, &digestB);
    if (error == kFsOk) *same = sizeA == sizeB && digestA == digestB;
    return error;
}

// Removes a folder the update made, once its files are gone. True when that is done: the folder
// is gone, or holds another program's or the player's files and stays theirs. False when it is
// still there holding nothing else (a removal that failed for a moment, or a side file of the
// update's own left in it), so that the journal naming it stays for the next update.
static bool FolderCleared(UpdateRun* run, const char* folder) {
    const UpdateFileSystem* fs = run->fs;
    FsError error = fs->removeFolder(fs->context, folder);
    if (error == kFsOk || error == kFsNotFound || error == kFsPathNotFound) return true;
    // The update's own files left in it (a stopped draft, a probe's file) go first.
    if (RemoveUpdateLeftovers(run, folder, nullptr) == 0) {
        error = fs->removeFolder(fs->context, folder);
        if (error == kFsOk || error == kFsNotFound) return true;
    }
    char pattern[kUpdatePathBytes];
    if (snprintf(pattern, sizeof pattern, "%s\\*", folder) >= (int)sizeof pattern) return true;
    FsSearch search = nullptr;
    FsFound found;
    if (fs->findFirst(fs->context, pattern, &search, &found) != kFsOk) return false;
    bool othersFiles = false;
    do {
        bool dots = strcmp(found.name, ".") == 0 || strcmp(found.name, "..") == 0;
        bool side = (found.attributes & kFsFolder) ? IsUpdateStageFolderName(found.name)
                                                   : IsUpdateSideFileName(found.name);
        othersFiles = !dots && !side;
    } while (!othersFiles && fs->findNext(fs->context, search, &found) == kFsOk);
    fs->findClose(fs->context, search);
    return othersFiles;
}

// Paths of file line `index` of the journal of `written`: the installed name, its draft and its
// backup.
static bool EntryPaths(const UpdateRun* run, const char* name, const JournalRun& written,
                       uint32_t index, char* target, char* draft, char* backup) {
    return JournalEntryPaths(run->installFolder, name, written.runId, written.staged, index,
                             target, draft, backup);
}

// Adds the stage folder that holds the side file `side` to `stages`, unless it is the last one.
static void NoteStageFolder(const char* side, std::vector<std::string>* stages) {
    char stage[kUpdatePathBytes];
    if (StageFolderOfSideFile(side, stage, sizeof stage) &&
        (stages->empty() || stages->back() != stage)) {
        stages->push_back(stage);
    }
}

// Removes the stage folders `stages`, once their side files are gone. A side file a scanner has
// open keeps its name until the scanner lets go, and its folder with it: those still there are
// tried again within the run's hold limit, then left to the next update's sweep.
static void RemoveStageFolders(UpdateRun* run, std::vector<std::string>* stages) {
    const UpdateFileSystem* fs = run->fs;
    // A scanner lets go within moments: a second at most, not the whole hold limit, which a side
    // file another program keeps open would cost for nothing.
    enum : uint32_t { kStageFolderWaitMs = 1000 };
    HoldWait wait = {};
    if (run->holdLimitMs > kStageFolderWaitMs)
        wait.waitedMs = run->holdLimitMs - kStageFolderWaitMs;
    do {
        size_t still = 0;
        for (const std::string& stage : *stages) {
            FsError error = fs->removeFolder(fs->context, stage.c_str());
            if (error != kFsOk && error != kFsNotFound && error != kFsPathNotFound) {
                (*stages)[still++] = stage;
            }
        }
        stages->resize(still);
    } while (!stages->empty() && WaitOutHold(&run->patient, &wait, kFsHeld));
}

// Removes the stage folders of the files of a journal, once their side files are gone.
static void RemoveJournalStageFolders(UpdateRun* run, const JournalRun& written,
                                      const JournalEntry* entries, uint32_t count) {
    std::vector<std::string> stages;
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; i++) {
        char target[kUpdatePathBytes], draft[kUpdatePathBytes], backup[kUpdatePathBytes];
        if (entries[i].kind != 'D' &&
            EntryPaths(run, entries[i].name, written, index++, target, draft, backup)) {
            NoteStageFolder(draft, &stages);
        }
    }
    RemoveStageFolders(run, &stages);
}

// How an undo ended.
struct UndoEnd {
    bool touched;    // an installed file was put back or removed (else the commit had not begun)
    bool nameTaken;  // an old file stays as its backup: a file not the update's has its name
    FsError error;   // the first step that failed, and the file it failed on
    char failedFile[kUpdatePathBytes];
};

// Whether the file at the installed name `target` is the new file of `entry`: proven by its size
// and digest where the journal has them; in an earlier launcher's journal, by its draft being gone
// (moved in).
static FsError IsUpdatesNewFile(UpdateRun* run, const JournalRun& written,
                                const JournalEntry& entry, const char* target, bool draftThere,
                                bool* ours) {
    if (entry.proven) return IsProvenFile(run, target, entry, ours);
    *ours = written.format < 4 && !draftThere;
    return kFsOk;
}

// Undoes file line `entry` (its installed name, draft and backup): see the top of this file.
static FsError UndoFile(UpdateRun* run, const JournalRun& written, const JournalEntry& entry,
                        const char* target, const char* draft, const char* backup,
                        UndoEnd* end) {
    bool backupThere = false, draftThere = false, targetThere = false;
    uint32_t targetAttributes = 0;
    FsError step = PathExists(run, backup, &backupThere);
    if (step == kFsOk) step = PathExists(run, draft, &draftThere);
    if (step == kFsOk) {
        step = run->fs->getAttributes(run->fs->context, target, &targetAttributes);
        targetThere = step == kFsOk;
        if (step == kFsNotFound) step = kFsOk;
        // A folder missing on the way: its drive may be gone, which is no answer (PathExists).
        if (step == kFsPathNotFound) step = PathExists(run, target, &targetThere);
        if (step == kFsOk && targetThere && !(targetAttributes & kFsFolder)) {
            step = run->fs->getAttributes(run->fs->context, target, &targetAttributes);
        }
    }
    if (step != kFsOk) return step;
    // A folder under the name is never the update's file.
    bool targetFolder = targetThere && (targetAttributes & kFsFolder);
    // Under a drafting journal the commit had not begun: only drafts are the update's.
    bool commitMayHaveBegun = written.format < 4 || written.drafted;
    if (entry.kind == 'R' && backupThere && commitMayHaveBegun) {
        bool same = false, ours = false;
        if (targetThere && !targetFolder) step = SameFile(run, backup, target, &same);
        if (step == kFsOk && targetThere && !targetFolder && !same) {
            step = IsUpdatesNewFile(run, written, entry, target, draftThere, &ours);
        }
        if (step != kFsOk) return step;
        if (same) {
            // The old file never left its name; its second name goes. While another program
            // holds it, it stays for the next update's sweep.
            run->fs->remove(run->fs->context, backup);
        } else if (!targetThere || ours) {
            step = RenameThrough(run, backup, target, kFsReplace, false);
            if (step != kFsOk) return step;
            end->touched = true;
        } else {
            end->nameTaken = true;
            return kFsExists;
        }
    } else if (entry.kind == 'A' && targetThere && !targetFolder && commitMayHaveBegun) {
        bool ours = false;
        step = IsUpdatesNewFile(run, written, entry, target, draftThere, &ours);
        if (step != kFsOk) return step;
        // A file not the update's (one the player put there since) stays.
        if (ours) {
            step = RemoveWhenFree(run, target);
            if (step != kFsOk) return step;
            end->touched = true;
        }
    }
    if (draftThere) RemoveWhenFree(run, draft);
    return kFsOk;
}

// Undoes what a commit by `entries` did in the install folder, as found on the disk. True when the
// old game is whole again (with any file not the update's left where it is); false (the journal
// kept) when a step failed or an old file stays as its backup, told in *end. A journal that cannot
// be removed after a whole undo stays, and the next update undoes it once more, which finds
// nothing left to do: the game is the old one all the same.
static bool UndoCommit(UpdateRun* run, const JournalRun& written, const JournalEntry* entries,
                       uint32_t count, UndoEnd* end) {
    *end = {};
    // Every wait of the undo for a held file comes out of one hold limit.
    HoldWait budget = {};
    run->patient.budget = &budget;
    uint32_t files = 0;
    for (uint32_t i = 0; i < count; i++) files += entries[i].kind != 'D';
    bool whole = true;
    uint32_t index = files;
    for (uint32_t i = count; i-- > 0;) {
        const JournalEntry& entry = entries[i];
        if (entry.kind == 'D') continue;
        index--;
        char target[kUpdatePathBytes], draft[kUpdatePathBytes], backup[kUpdatePathBytes];
        if (!EntryPaths(run, entry.name, written, index, target, draft, backup)) continue;
        FsError step = UndoFile(run, written, entry, target, draft, backup, end);
        if (step != kFsOk) {
            if (whole) {
                end->error = step;
                snprintf(end->failedFile, kUpdatePathBytes, "%s", target);
            }
            whole = false;
        }
    }
    run->patient.budget = nullptr;
    RemoveJournalStageFolders(run, written, entries, count);
    // The folders it made, once empty; one that stays for a moment keeps the journal, but the old
    // game is whole all the same.
    bool cleared = true;
    for (uint32_t i = count; i-- > 0;) {
        char folder[kUpdatePathBytes];
        if (entries[i].kind == 'D' && JoinPath(run->installFolder, entries[i].name, folder)) {
            cleared = FolderCleared(run, folder) && cleared;
        }
    }
    if (whole && cleared && run->sides.journal[0]) RemoveJournal(run);
    return whole;
}

// Clears away what a committed update by `entries` left in the install folder: the backups of
// the old files, and any draft.
static void FinishCommittedUpdate(UpdateRun* run, const JournalRun& written,
                                  const JournalEntry* entries, uint32_t count) {
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (entries[i].kind == 'D') continue;
        char target[kUpdatePathBytes], draft[kUpdatePathBytes], backup[kUpdatePathBytes];
        if (EntryPaths(run, entries[i].name, written, index++, target, draft, backup)) {
            RemoveSideFile(run, backup);
            RemoveSideFile(run, draft);
        }
    }
    RemoveJournalStageFolders(run, written, entries, count);
}

// Whether a backup of an old file (a ".old" side file of the update's own, of any run) is in
// `folder` or in a stage folder in it (`inStage`: `folder` is one). kFsOk with *found, or the error
// that kept a folder from being looked at.
static FsError FolderHoldsBackups(UpdateRun* run, const char* folder, bool inStage, bool* found) {
    const UpdateFileSystem* fs = run->fs;
    char pattern[kUpdatePathBytes];
    if (snprintf(pattern, sizeof pattern, "%s\\~vup*", folder) >= kUpdatePathBytes) return kFsOk;
    FsSearch search = nullptr;
    FsFound match;
    FsError error = fs->findFirst(fs->context, pattern, &search, &match);
    if (error == kFsNotFound || error == kFsPathNotFound) return kFsOk;
    if (error != kFsOk) return error;
    do {
        size_t n = strlen(match.name);
        if (!(match.attributes & kFsFolder)) {
            *found = IsUpdateSideFileName(match.name) && n > 4 &&
                     EqualCp932IgnoringCase(match.name + n - 4, ".old");
        } else if (!inStage && IsUpdateStageFolderName(match.name)) {
            char stage[kUpdatePathBytes];
            if (snprintf(stage, sizeof stage, "%s\\%s", folder, match.name) < kUpdatePathBytes) {
                error = FolderHoldsBackups(run, stage, true, found);
            }
        }
    } while (error == kFsOk && !*found && fs->findNext(fs->context, search, &match) == kFsOk);
    fs->findClose(fs->context, search);
    return error;
}

// Whether a backup of an old file is in the install folder or in a folder the update list writes
// into (FolderHoldsBackups).
static FsError FindBackups(UpdateRun* run, bool* found) {
    *found = false;
    char folders[1 + kUpdateFileListSize][kUpdatePathBytes];
    uint32_t count = 0;
    snprintf(folders[count++], kUpdatePathBytes, "%s", run->installFolder);
    for (const char* entry : kUpdateFileList) {
        const char* separator = entry[0] == '|' ? FindLastCp932Separator(entry, "\\") : nullptr;
        if (!separator) continue;
        int n = snprintf(folders[count], kUpdatePathBytes, "%s\\%.*s", run->installFolder,
                         (int)(separator - entry - 1), entry + 1);
        if (n > 0 && n < kUpdatePathBytes) count++;
    }
    for (uint32_t i = 0; i < count && !*found; i++) {
        FsError error = FolderHoldsBackups(run, folders[i], false, found);
        if (error != kFsOk) return error;
    }
    return kFsOk;
}

// The journal entries of the run's plan: the folders it made, then every file.
static JournalEntry* PlanJournal(const UpdateRun* run, uint32_t* count) {
    const UpdatePlan* plan = &run->plan;
    JournalEntry* entries =
        (JournalEntry*)malloc((size_t)(plan->folderCount + plan->count + 1) * sizeof *entries);
    if (!entries) return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < plan->folderCount; i++) {
        if (!plan->folderMade[i]) continue;
        entries[n] = {};
        entries[n].kind = 'D';
        snprintf(entries[n++].name, sizeof entries[0].name, "%s", plan->folders[i]);
    }
    for (uint32_t i = 0; i < plan->count; i++) {
        JournalEntry* entry = &entries[n++];
        entry->kind = plan->files[i].replaces ? 'R' : 'A';
        snprintf(entry->name, sizeof entry->name, "%s", plan->files[i].target);
        entry->proven = true;
        entry->size = plan->files[i].draftSize;
        entry->digest = plan->files[i].draftDigest;
    }
    *count = n;
    return entries;
}

// Writes `text` as the whole file `path`, flushed.
static FsError WriteWholeFile(UpdateRun* run, const char* path, const char* text, size_t length) {
    const UpdateFileSystem* fs = run->fs;
    FsFile file = nullptr;
    FsError error = OpenWhenFree(run, path, kFsWrite, 0, kFsCreateAlways, &file);
    if (error != kFsOk) return error;
    size_t done = 0;
    while (error == kFsOk && done < length) {
        size_t piece = length - done < (1u << 20) ? length - done : (1u << 20);
        error = fs->write(fs->context, file, text + done, (uint32_t)piece);
        done += piece;
    }
    if (error == kFsOk) error = fs->flush(fs->context, file);
    FsError closed = fs->close(fs->context, file);
    return error != kFsOk ? error : closed;
}

// Writes the journal of the run's plan and flushes it (run->journalled): drafting, before the first
// folder is made, or drafted, once every draft is complete and before the first installed file is
// touched. A drafted journal replaces a drafting one in one rename, written through, so that the
// journal is always one or the other whole. The registry's note of the folder comes first: a
// journal is never where no note leads. False with the failure recorded and nothing of this
// journal left (a drafting one it was to replace stays).
static bool WriteCommitJournal(UpdateRun* run, bool drafted) {
    uint32_t count = 0;
    JournalEntry* entries = PlanJournal(run, &count);
    size_t length = 0;
    char* text = !entries ? nullptr
                          : WriteRunJournal(entries, count, run->runId, run->installFolder,
                                            drafted, &length);
    free(entries);
    bool replacing = run->journalled;
    const char* journal = run->sides.journal;
    const char* written = replacing ? run->sides.journalNext : journal;
    FsError error = kFsNoMemory;
    const char* failed = run->installFolder;
    if (text && journal[0] && written[0]) {
        error = run->fs->noteCommit(run->fs->context, run->installFolder);
        if (error == kFsOk) {
            failed = written;
            error = WriteWholeFile(run, written, text, length);
        }
        if (error == kFsOk && replacing) {
            failed = journal;
            error = RenameThrough(run, written, journal, kFsReplace, false);
        }
    } else if (text) {
        error = kFsNameTooLong;
    }
    free(text);
    if (error == kFsOk) {
        run->journalled = true;
        return true;
    }
    RecordFailure(run, FailureOfInstallError(run, error, failed), error, failed);
    if (replacing) {
        RemoveWhenFree(run, written);
    } else if (failed == journal) {
        RemoveJournal(run);
    } else {
        run->fs->dropCommitNote(run->fs->context, run->installFolder);
    }
    return false;
}

bool MakePlanFolders(UpdateRun* run) {
    UpdatePlan* plan = &run->plan;
    bool toMake = false;
    for (uint32_t i = 0; i < plan->folderCount; i++) {
        const char* folder = plan->folderPaths[i];
        bool there = false;
        if (!folder[0] || (PathExists(run, folder, &there) == kFsOk && there)) continue;
        plan->folderMade[i] = true;
        toMake = true;
    }
    // The folders to make are named in the journal first, so that an update stopped after making
    // them, by any cause, is undone with them. The one-at-a-time order keeps what it put in them.
    if (toMake && !run->fileByFile && !WriteCommitJournal(run, false)) return false;
    for (uint32_t i = 0; i < plan->folderCount; i++) {
        if (!plan->folderMade[i]) continue;
        const char* folder = plan->folderPaths[i];
        FsError error = run->fs->makeFolder(run->fs->context, folder);
        if (error == kFsExists) {
            plan->folderMade[i] = false;  // another program's, made just now
            continue;
        }
        if (error != kFsOk) {
            RecordFailure(run, FailureOfInstallError(run, error, folder), error, folder);
            return false;
        }
    }
    return true;
}

// Removes the stage folders of the plan's files, once their side files are gone.
static void RemovePlanStageFolders(UpdateRun* run) {
    std::vector<std::string> stages;
    for (uint32_t i = 0; i < run->plan.count; i++) {
        if (run->plan.files[i].draft[0]) NoteStageFolder(run->plan.files[i].draft, &stages);
    }
    RemoveStageFolders(run, &stages);
}

void RemoveDrafts(UpdateRun* run) {
    for (uint32_t i = 0; i < run->plan.count; i++) {
        if (run->plan.files[i].draft[0]) RemoveSideFile(run, run->plan.files[i].draft);
    }
    RemovePlanStageFolders(run);
    bool cleared = true;
    for (uint32_t i = run->plan.folderCount; i-- > 0;) {
        if (run->plan.folderMade[i] && run->plan.folderPaths[i][0]) {
            cleared = FolderCleared(run, run->plan.folderPaths[i]) && cleared;
        }
    }
    // Last, and only once its folders are gone: until then, the next update finishes this
    // clearing away.
    if (run->journalled && cleared && RemoveJournal(run) == kFsOk) {
        run->journalled = false;
    }
}

void RemoveBackups(UpdateRun* run) {
    for (uint32_t i = 0; i < run->plan.count && !run->fileByFile; i++) {
        if (run->plan.files[i].replaces && run->plan.files[i].backup[0]) {
            RemoveSideFile(run, run->plan.files[i].backup);
        }
    }
    RemovePlanStageFolders(run);
    // Last: until it goes, the next update knows the commit passed its point and clears away what
    // is left of it. One that cannot be removed now is cleared away by the next update.
    if (!run->fileByFile && run->sides.committed[0]) {
        RemoveJournalFile(run, run->sides.committed);
    }
}

// Gives the installed file `index` the times of its source once more: a name given again within
// seconds of its old file's leaving may take over that file's creation time (Windows' name
// tunnelling). Its attributes are its draft's: a new file's, the archive attribute alone. False
// with the failure recorded.
static bool FinishPlacedFile(UpdateRun* run, uint32_t index) {
    const UpdateFileSystem* fs = run->fs;
    const PlannedFile* file = &run->plan.files[index];
    // No more exclusive than setting the times needs: a scanner reading the new file may stay.
    FsFile placed = nullptr;
    FsError error = OpenWhenFree(run, file->installed, kFsWriteAttributes, kFsShareAll,
                                 kFsOpenExisting, &placed);
    if (error == kFsOk) {
        error = fs->setTimes(fs->context, placed, &file->times);
        fs->close(fs->context, placed);
    }
    if (error == kFsOk) return true;
    RecordFailure(
        run, run->cancelled ? kFailCancelled : FailureOfInstallError(run, error, file->installed),
        error, file->installed);
    return false;
}

// The installed, draft and backup paths of file `index` all fit; otherwise the failure recorded.
static bool Placeable(UpdateRun* run, uint32_t index) {
    const PlannedFile* file = &run->plan.files[index];
    if (file->installed[0] && file->draft[0] && file->backup[0]) return true;
    RecordFailure(run, kFailOther, kFsNameTooLong, file->target);
    return false;
}

// Puts the draft of `file` in place over its old file, which stays as the backup under a second
// name (a hard link in the stage folder): *replaced when that is done. No name is looked up that
// its folder does not hold, which in a folder of thousands of files would cost a search of the
// whole folder on some file systems (Wine's). Not done, with nothing changed, where it cannot be:
// no hard links on the volume, a read-only old file (a link shares its attribute), or an old file
// another program has open (the rename over it is refused). The error when the link made cannot
// be taken away again (the old file held beyond the time allowed): the old file is in place, the
// link stays as its backup.
static FsError ReplaceThroughLink(UpdateRun* run, const PlannedFile* file, bool* replaced) {
    const UpdateFileSystem* fs = run->fs;
    *replaced = false;
    if (run->noLinks || file->oldReadOnly) return kFsOk;
    FsError error = fs->link(fs->context, file->installed, file->backup);
    if (error == kFsNotSupported) run->noLinks = true;
    if (error != kFsOk) return kFsOk;
    // A program holding the old file (a scanner, even one that shares its deletion) keeps the
    // rename from replacing it: waited for, within the hold limit, like any hold.
    error = RenameThrough(run, file->draft, file->installed, kFsReplace, true);
    *replaced = error == kFsOk;
    if (*replaced) return kFsOk;
    // A hold that outlasted the wait stops the update here, the second name left to the undo:
    // moving the old file aside would meet the same hold, and a name of a held file that is
    // removed may stay, pending, for as long as the holder keeps the file open. Any other refusal
    // of the replacing rename falls back to moving the old file aside.
    if (error == kFsHeld || error == kFsAccessDenied) return error;
    if (RemoveWhenFree(run, file->backup) == kFsOk) return kFsOk;
    return error;
}

// Moves file `index` in: its old file kept as the backup (when it replaces one), its draft in, its
// times set. The old file is moved aside as the backup where it cannot stay under a second name.
static bool PutInPlace(UpdateRun* run, uint32_t index) {
    const PlannedFile* file = &run->plan.files[index];
    if (!Placeable(run, index)) return false;
    bool replaced = false;
    FsError error = file->replaces ? ReplaceThroughLink(run, file, &replaced) : kFsOk;
    if (error == kFsOk && !replaced) {
        if (file->replaces) error = RenameThrough(run, file->installed, file->backup, 0, true);
        if (error == kFsOk) error = RenameThrough(run, file->draft, file->installed, 0, true);
    }
    if (error != kFsOk) {
        RecordFailure(
            run,
            run->cancelled ? kFailCancelled : FailureOfInstallError(run, error, file->installed),
            error, file->installed);
        return false;
    }
    return FinishPlacedFile(run, index);
}

bool CommitUpdate(UpdateRun* run) {
    run->game = kGameRestored;
    // Durable by its own flush before the first installed file is touched: drafted, naming each
    // new file's size and digest.
    if (!WriteCommitJournal(run, true)) {
        // Nothing installed has been touched: the drafts go.
        RemoveDrafts(run);
        return false;
    }
    uint32_t count = 0;
    JournalEntry* entries = PlanJournal(run, &count);
    if (!entries) {
        RecordFailure(run, kFailOther, kFsNoMemory, "");
        RemoveDrafts(run);
        return false;
    }
    bool placed = true;
    for (uint32_t i = 0; i < run->plan.count && placed; i++) {
        if (run->cancelled) {
            RecordFailure(run, kFailCancelled, kFsOk, run->plan.files[i].target);
            placed = false;
        } else {
            placed = PutInPlace(run, i);
        }
    }
    // The commit point: the journal renamed, written through. Each rename before it was written
    // through too, so once it returns every new file is on the disk under its name; a power cut
    // from here on leaves the new game, and the next update, finding the committed journal, only
    // clears away what is left. The rename is one step of this run's own journal: no record of
    // another update can stand for it.
    if (placed) {
        const char* committed = run->sides.committed;
        FsError error = committed[0] ? RenameThrough(run, run->sides.journal, committed, kFsReplace,
                                                     false)
                                     : kFsNameTooLong;
        if (error != kFsOk) {
            const char* journal = run->sides.journal;
            RecordFailure(run, FailureOfInstallError(run, error, journal), error, journal);
            placed = false;
        }
    }
    run->journalled = false;
    if (placed) {
        // No commit of this folder is left to undo.
        run->fs->dropCommitNote(run->fs->context, run->installFolder);
    } else {
        JournalRun written = {};
        written.runId = run->runId;
        written.staged = true;
        written.format = 4;
        written.drafted = true;
        UndoEnd end;
        if (!UndoCommit(run, written, entries, count, &end)) {
            run->game = kGameNotRestored;
            // What keeps the old game from coming back is what the player must see to.
            if (end.nameTaken) {
                run->failure = kFailNameTaken;
                run->error = kFsExists;
                snprintf(run->failedFile, sizeof run->failedFile, "%s", end.failedFile);
            }
        }
    }
    free(entries);
    return placed;
}

static const char kOneAtATimeText[] = "ONE-AT-A-TIME\n";

bool RecordOneAtATime(UpdateRun* run) {
    const char* path = run->sides.oneAtATime;
    if (!path[0]) {
        RecordFailure(run, kFailOther, kFsNameTooLong, run->installFolder);
        return false;
    }
    // Durable by its own flush before the first old file is replaced.
    FsError error = WriteWholeFile(run, path, kOneAtATimeText, strlen(kOneAtATimeText));
    if (error == kFsOk) return true;
    RecordFailure(run, FailureOfInstallError(run, error, path), error, path);
    RemoveWhenFree(run, path);
    return false;
}

void ClearOneAtATimeRecord(UpdateRun* run) {
    const char* path = run->sides.oneAtATime;
    bool there = false;
    if (path[0] && PathExists(run, path, &there) == kFsOk && there) {
        RemoveWhenFree(run, path);
    }
}

FsError FindOneAtATimeRecord(UpdateRun* run, bool* there) {
    const char* path = run->sides.oneAtATime;
    *there = false;
    return path[0] ? PathExists(run, path, there) : kFsOk;
}

bool PutDraftInPlaceNow(UpdateRun* run, uint32_t index) {
    const UpdateFileSystem* fs = run->fs;
    const PlannedFile* file = &run->plan.files[index];
    if (!Placeable(run, index)) return false;
    const char* target = file->installed;
    const char* draft = file->draft;
    uint32_t attributes = 0;
    bool readOnly =
        fs->getAttributes(fs->context, target, &attributes) == kFsOk && (attributes & kFsReadOnly);
    if (readOnly) fs->setAttributes(fs->context, target, kFsNormal);
    // A name the plan found free is not taken from a file the player has put there since.
    uint32_t flags = file->replaces ? (uint32_t)kFsReplace : 0u;
    FsError error = RenameThrough(run, draft, target, flags, true);
    if (error != kFsOk) {
        if (readOnly) fs->setAttributes(fs->context, target, attributes);
        RemoveWhenFree(run, draft);
        RecordFailure(run,
                      run->cancelled ? kFailCancelled : FailureOfInstallError(run, error, target),
                      error, target);
        return false;
    }
    run->replaced++;
    return FinishPlacedFile(run, index);
}

// The whole journal file, or null: *found false when there is none, true with *error set when it
// cannot be read.
static uint8_t* ReadJournal(UpdateRun* run, const char* path, size_t* size, bool* found,
                            FsError* error) {
    const UpdateFileSystem* fs = run->fs;
    *found = false;
    FsFile file = nullptr;
    *error = OpenWhenFree(run, path, kFsRead, kFsShareRead, kFsOpenExisting, &file);
    if (*error != kFsOk) {
        // One that is there but cannot be read is not taken for none; nor is a folder missing on
        // the way (the journal lies in the install folder itself: its drive is gone).
        *found = *error != kFsNotFound;
        return nullptr;
    }
    *found = true;
    uint64_t length = 0;
    uint8_t* bytes = nullptr;
    *error = fs->size(fs->context, file, &length);
    if (*error == kFsOk && length > kMaxJournalBytes) *error = kFsOther;
    if (*error == kFsOk) {
        *size = (size_t)length;
        bytes = (uint8_t*)malloc(*size + 1);
        if (!bytes) *error = kFsNoMemory;
        size_t done = 0;
        while (bytes && done < *size) {
            uint32_t got = 0;
            size_t want = *size - done > (1u << 20) ? (1u << 20) : *size - done;
            *error = fs->read(fs->context, file, bytes + done, (uint32_t)want, &got);
            if (*error == kFsOk && got == 0) *error = kFsDeviceError;
            if (*error != kFsOk) {
                free(bytes);
                bytes = nullptr;
                break;
            }
            done += got;
        }
    }
    fs->close(fs->context, file);
    return bytes;
}

// Reads and parses the journal at `path`: kFsOk with *found, and with *complete and the entries
// when found; the error when it cannot be looked at or read.
static FsError LoadJournal(UpdateRun* run, const char* path, bool* found, bool* complete,
                           JournalEntry** entries, uint32_t* count, JournalRun* written) {
    *complete = false;
    *entries = nullptr;
    *count = 0;
    size_t size = 0;
    FsError error = kFsOk;
    uint8_t* bytes = ReadJournal(run, path, &size, found, &error);
    if (!*found) return kFsOk;
    if (!bytes) return error;
    *complete = ParseJournalOfRun(bytes, size, entries, count, written);
    free(bytes);
    return kFsOk;
}

// A committed update's journal: its backups and drafts are cleared away, then the journal. One that
// does not parse was renamed whole at its commit point and damaged since: the sweep of leftovers
// clears away what it named.
static void FinishCommittedJournal(UpdateRun* run) {
    const char* path = run->sides.committed;
    bool found = false, complete = false;
    JournalEntry* entries = nullptr;
    uint32_t count = 0;
    JournalRun written;
    if (!path[0] || LoadJournal(run, path, &found, &complete, &entries, &count, &written) != kFsOk ||
        !found) {
        return;
    }
    if (complete) FinishCommittedUpdate(run, written, entries, count);
    free(entries);
    RemoveJournalFile(run, path);
}

// Whether an earlier launcher's journal passed its commit point: its commit mark is there and no
// draft of it is left. The mark alone does not tell, since a mark a finished update could not
// remove may be found beside the journal of a later one; but every draft of a journal is in place
// (its name gone) once its commit has passed the point.
static FsError LegacyCommitted(UpdateRun* run, const JournalRun& written,
                               const JournalEntry* entries, uint32_t count, bool* committed) {
    *committed = false;
    const char* mark = run->sides.legacyMark;
    bool marked = false;
    FsError error = mark[0] ? PathExists(run, mark, &marked) : kFsOk;
    if (error != kFsOk || !marked) return error;
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (entries[i].kind == 'D') continue;
        char target[kUpdatePathBytes], draft[kUpdatePathBytes], backup[kUpdatePathBytes];
        bool draftThere = false;
        if (!EntryPaths(run, entries[i].name, written, index++, target, draft, backup)) continue;
        error = PathExists(run, draft, &draftThere);
        if (error != kFsOk || draftThere) return error;
    }
    *committed = true;
    return kFsOk;
}

RecoveryResult RecoverInterruptedUpdate(UpdateRun* run) {
    const char* journal = run->sides.journal;
    if (!journal[0]) return kNoInterruptedUpdate;
    bool there = false;
    FsError error = PathExists(run, journal, &there);
    if (error != kFsOk) {
        RecordFailure(run, FailureOfInstallError(run, error, journal), error, journal);
        return kJournalNotLookedAt;
    }
    // A drafted journal that never replaced the drafting one is no journal.
    if (run->sides.journalNext[0]) RemoveWhenFree(run, run->sides.journalNext);
    // A committed update whose journal is left: a finished update, whatever else is here.
    bool committedThere = false;
    if (run->sides.committed[0] &&
        PathExists(run, run->sides.committed, &committedThere) == kFsOk && committedThere) {
        FinishCommittedJournal(run);
    }
    if (!there) {
        // An earlier launcher's commit mark left alone: its journal was removed, the update done.
        if (run->sides.legacyMark[0]) RemoveWhenFree(run, run->sides.legacyMark);
        if (committedThere) return kInterruptedUpdateFinished;
        // A note of this folder without a journal here is dropped.
        run->fs->dropCommitNote(run->fs->context, run->installFolder);
        return kNoInterruptedUpdate;
    }
    bool found = false, complete = false;
    JournalEntry* entries = nullptr;
    uint32_t count = 0;
    JournalRun written;
    error = LoadJournal(run, journal, &found, &complete, &entries, &count, &written);
    if (!found) return kNoInterruptedUpdate;
    if (error != kFsOk) {
        RecordFailure(run, FailureOfInstallError(run, error, journal), error, journal);
        return kInterruptedUpdateNotUndone;
    }
    if (!complete) {
        // Cut short while it was first written, no installed file had been touched yet, and the
        // drafts the stopped update left go with the leftovers. But a journal that cannot be read
        // beside backups (damaged, or of a later launcher's format) is the only record of what
        // they stand for: nothing is deleted, and the player is told.
        bool backups = false;
        error = FindBackups(run, &backups);
        if (error != kFsOk || backups) {
            RecordFailure(run, kFailJournalUnreadable, error, journal);
            return kInterruptedUpdateNotUndone;
        }
        RemoveJournal(run);
        return kNoInterruptedUpdate;
    }
    bool committed = false;
    if (written.format < 4) {
        error = LegacyCommitted(run, written, entries, count, &committed);
        if (error != kFsOk) {
            free(entries);
            RecordFailure(run, FailureOfInstallError(run, error, journal), error, journal);
            return kJournalNotLookedAt;
        }
    }
    if (committed) {
        // Every new file was in place: what is left is the update's own side files.
        FinishCommittedUpdate(run, written, entries, count);
        free(entries);
        if (RemoveJournal(run) == kFsOk) RemoveWhenFree(run, run->sides.legacyMark);
        return kInterruptedUpdateFinished;
    }
    UndoEnd end;
    bool undone = UndoCommit(run, written, entries, count, &end);
    free(entries);
    if (!undone) {
        RecordFailure(run,
                      end.nameTaken ? kFailNameTaken
                                    : FailureOfInstallError(run, end.error, end.failedFile),
                      end.error, end.failedFile);
        return kInterruptedUpdateNotUndone;
    }
    if (run->sides.legacyMark[0]) RemoveWhenFree(run, run->sides.legacyMark);
    // Stopped before its commit began (its journal written before the folders it made): the game
    // was never changed, and there is nothing to tell.
    return end.touched ? kInterruptedUpdateUndone : kNoInterruptedUpdate;
}

// A sweep of leftovers: the side files another program held, to be tried again, and how many were
// left.
struct LeftoverSweep {
    enum { kRetried = 8 };  // held ones tried again; more are left at once
    char held[kRetried][kUpdatePathBytes];
    uint32_t heldCount;
    int notRemoved;
    char* left;
    std::vector<std::string> stages;  // stage folders to remove once their files are gone
};

static void LeaveSideFile(LeftoverSweep* sweep, const char* path) {
    sweep->notRemoved++;
    if (sweep->left && !sweep->left[0]) snprintf(sweep->left, kUpdatePathBytes, "%s", path);
}

// Removes the side files in `folder` (a stage folder when `inStage`) and, outside a stage folder,
// in the stage folders it holds; held ones are noted in `sweep`.
static void SweepFolder(UpdateRun* run, const char* folder, bool inStage, LeftoverSweep* sweep) {
    const UpdateFileSystem* fs = run->fs;
    char pattern[kUpdatePathBytes];
    if (snprintf(pattern, sizeof pattern, "%s\\~vup*", folder) >= (int)sizeof pattern) return;
    FsSearch search = nullptr;
    FsFound found;
    if (fs->findFirst(fs->context, pattern, &search, &found) != kFsOk) return;
    do {
        char path[kUpdatePathBytes];
        if (snprintf(path, sizeof path, "%s\\%s", folder, found.name) >= (int)sizeof path) continue;
        if (found.attributes & kFsFolder) {
            if (!inStage && IsUpdateStageFolderName(found.name)) {
                SweepFolder(run, path, true, sweep);
                sweep->stages.push_back(path);
            }
            continue;
        }
        if (!IsUpdateSideFileName(found.name)) continue;
        if (found.attributes & kFsReadOnly) fs->setAttributes(fs->context, path, kFsNormal);
        FsError error = fs->remove(fs->context, path);
        if (error == kFsOk || error == kFsNotFound) continue;
        if ((error == kFsHeld || error == kFsAccessDenied) &&
            sweep->heldCount < LeftoverSweep::kRetried) {
            snprintf(sweep->held[sweep->heldCount++], kUpdatePathBytes, "%s", path);
        } else {
            LeaveSideFile(sweep, path);
        }
    } while (fs->findNext(fs->context, search, &found) == kFsOk);
    fs->findClose(fs->context, search);
}

int RemoveUpdateLeftovers(UpdateRun* run, const char* folder, char* left) {
    const UpdateFileSystem* fs = run->fs;
    LeftoverSweep sweep = {};
    sweep.left = left;
    SweepFolder(run, folder, false, &sweep);
    HoldWait wait = {};
    while (sweep.heldCount > 0 && WaitOutHold(&run->patient, &wait, kFsHeld)) {
        uint32_t still = 0;
        for (uint32_t i = 0; i < sweep.heldCount; i++) {
            FsError error = fs->remove(fs->context, sweep.held[i]);
            if (error != kFsOk && error != kFsNotFound && still != i) {
                snprintf(sweep.held[still], kUpdatePathBytes, "%s", sweep.held[i]);
            }
            still += error != kFsOk && error != kFsNotFound;
        }
        sweep.heldCount = still;
    }
    for (uint32_t i = 0; i < sweep.heldCount; i++) LeaveSideFile(&sweep, sweep.held[i]);
    for (const std::string& stage : sweep.stages) fs->removeFolder(fs->context, stage.c_str());
    return sweep.notRemoved;
}
