// The plan of an update (see update_plan.h).
#include "update/core/update_plan.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resfs/cp932_lower.h"
#include "update/core/journal_format.h"
#include "update/core/update_list.h"

bool SplitPatternFolder(const char* pattern, char* folder) {
    const char* separator = FindLastCp932Separator(pattern, "\\");
    size_t length = separator ? (size_t)(separator - pattern) : 0;
    if (length >= kUpdatePathBytes) return false;
    memcpy(folder, pattern, length);
    folder[length] = '\0';
    return true;
}

bool ComposePlannedPaths(const UpdateRun* run, PlannedFile* file, uint32_t index) {
    return JournalEntryPaths(run->installFolder, file->target, run->runId,
                             RunStagesSideFiles(run->runId), index, file->installed, file->draft,
                             file->backup);
}

static bool AddToPlan(UpdatePlan* plan, const PlannedFile& file) {
    if (plan->count == plan->capacity) {
        uint32_t capacity = plan->capacity ? plan->capacity * 2 : 32;
        PlannedFile* grown =
            (PlannedFile*)realloc(plan->files, (size_t)capacity * sizeof(PlannedFile));
        if (!grown) return false;
        plan->files = grown;
        plan->capacity = capacity;
    }
    plan->files[plan->count++] = file;
    plan->stageFiles[file.stage]++;
    plan->stageBytes[file.stage] += file.size;
    return true;
}

// The size and attributes of what is at `path` in the install folder, without opening it (a held
// file can still be measured): kFsOk with *there; the error when the folder cannot be looked at.
// A file standing where a folder of the path goes counts as nothing here: the check before
// copying refuses it.
// A folder missing on the way means nothing is there, but only while the install folder itself
// is: a drive whose letter went (a removed stick) answers every path so. kFsOk, or the error that
// keeps the install folder from being looked at.
static FsError MissingFolderOnTheWay(const UpdateRun* run) {
    uint32_t attributes = 0;
    FsError error = run->fs->getAttributes(run->fs->context, run->installFolder, &attributes);
    if (error == kFsOk && !(attributes & kFsFolder)) return kFsPathNotFound;
    return error == kFsNotFound ? kFsPathNotFound : error;
}

static FsError LookAtInstalled(const UpdateRun* run, const char* path, bool* there, uint64_t* size,
                               uint32_t* attributes) {
    const UpdateFileSystem* fs = run->fs;
    *there = false;
    *size = 0;
    FsSearch search = nullptr;
    FsFound found;
    FsError error = fs->findFirst(fs->context, path, &search, &found);
    if (error == kFsNotFound) return kFsOk;
    if (error == kFsPathNotFound) return MissingFolderOnTheWay(run);
    if (error != kFsOk) return error;
    fs->findClose(fs->context, search);
    *there = true;
    *attributes = found.attributes;
    *size = (found.attributes & kFsFolder) ? 0 : found.size;
    return kFsOk;
}

// What one folder of the install folder holds, listed once for all the files of a pattern entry:
// a search for each name alone costs a look through the whole folder on some file systems (Wine's),
// so that an update of thousands of help files would take time growing with their square. Names
// are lowered as Windows matches them, sorted for a binary search.
struct InstalledName {
    const char* lowered;  // in the listing's pool
    uint32_t attributes;
    uint64_t size;
};
struct InstalledListing {
    InstalledName* names;
    uint32_t count;
    char* pool;
};

static void ReleaseInstalledListing(InstalledListing* listing) {
    free(listing->names);
    free(listing->pool);
    *listing = {};
}

static int CompareInstalledNames(const void* a, const void* b) {
    return strcmp(((const InstalledName*)a)->lowered, ((const InstalledName*)b)->lowered);
}

// Lists the folder `installedFolder` of the install folder (its full path; the install folder
// itself, or a sub-folder of it) into *listing. False when it cannot be listed to its end here
// (memory, an error of the search, a path too long): the files are then looked at one by one, as
// the plan always could. A folder that is not there lists nothing.
static bool ListInstalledFolder(const UpdateRun* run, const char* installedFolder,
                                InstalledListing* listing) {
    const UpdateFileSystem* fs = run->fs;
    *listing = {};
    char pattern[kUpdatePathBytes];
    size_t length = strlen(installedFolder);
    if (length == 0 || length + 2 >= sizeof pattern) return false;
    memcpy(pattern, installedFolder, length);
    memcpy(pattern + length, "\\*", 3);
    FsSearch search = nullptr;
    FsFound found;
    FsError error = fs->findFirst(fs->context, pattern, &search, &found);
    if (error == kFsNotFound) return true;
    if (error == kFsPathNotFound) return MissingFolderOnTheWay(run) == kFsOk;
    if (error != kFsOk) return false;
    // Offsets into the pool while it grows; pointers once it is whole.
    uint32_t capacity = 0;
    size_t poolUsed = 0, poolCapacity = 0;
    bool listed = true;
    while (listed) {
        size_t length = strlen(found.name) + 1;
        if (listing->count == capacity) {
            capacity = capacity ? capacity * 2 : 256;
            InstalledName* grown =
                (InstalledName*)realloc(listing->names, (size_t)capacity * sizeof *grown);
            listed = grown != nullptr;
            if (grown) listing->names = grown;
        }
        if (listed && poolUsed + length > poolCapacity) {
            poolCapacity = poolCapacity ? poolCapacity * 2 : 16384;
            if (poolCapacity < poolUsed + length) poolCapacity = poolUsed + length;
            char* grown = (char*)realloc(listing->pool, poolCapacity);
            listed = grown != nullptr;
            if (grown) listing->pool = grown;
        }
        if (!listed) break;
        memcpy(listing->pool + poolUsed, found.name, length);
        LowerCp932(listing->pool + poolUsed);
        listing->names[listing->count++] = {(const char*)(uintptr_t)poolUsed, found.attributes,
                                            found.size};
        poolUsed += length;
        error = fs->findNext(fs->context, search, &found);
        if (error == kFsNotFound) break;
        if (error != kFsOk) listed = false;
    }
    fs->findClose(fs->context, search);
    if (!listed) {
        ReleaseInstalledListing(listing);
        return false;
    }
    for (uint32_t i = 0; i < listing->count; i++) {
        listing->names[i].lowered = listing->pool + (uintptr_t)listing->names[i].lowered;
    }
    qsort(listing->names, listing->count, sizeof *listing->names, CompareInstalledNames);
    return true;
}

// What the listing says is at the name of `path` (its last component), as LookAtInstalled does.
static void LookUpInstalled(const InstalledListing* listing, const char* path, bool* there,
                            uint64_t* size, uint32_t* attributes) {
    const char* separator = FindLastCp932Separator(path, "\\");
    char lowered[kUpdatePathBytes];
    snprintf(lowered, sizeof lowered, "%s", separator ? separator + 1 : path);
    LowerCp932(lowered);
    InstalledName key = {lowered, 0, 0};
    // An empty listing may have no array at all.
    const InstalledName* found =
        listing->count == 0 ? nullptr
                            : (const InstalledName*)bsearch(&key, listing->names, listing->count,
                                                            sizeof key, CompareInstalledNames);
    *there = found != nullptr;
    *size = found && !(found->attributes & kFsFolder) ? found->size : 0;
    if (found) *attributes = found->attributes;
}

// Plans one file from `source` on the media to `target` in the install folder. True when it is
// planned or not on the media; false when the update must stop (failure recorded). A file a
// folder's listing found (`listed`) is known to be there; `installed`, when set, is the listing of
// its folder in the install folder.
static bool PlanFile(UpdateRun* run, const char* source, const char* target, UpdateStage stage,
                     bool listed = false, const InstalledListing* installed = nullptr) {
    const UpdateFileSystem* fs = run->fs;
    uint32_t attributes = 0;
    FsError error = listed ? kFsOk : fs->getAttributes(fs->context, source, &attributes);
    if (error == kFsNotFound || error == kFsPathNotFound) return true;  // absent
    if (error != kFsOk) {
        RecordFailure(run, FailureOfMediaError(error), error, source);
        return false;
    }
    if (attributes & kFsFolder) return true;  // not a file: nothing to copy
    PlannedFile file = {};
    if (strlen(source) >= sizeof file.source || strlen(target) >= sizeof file.target) return true;
    strcpy(file.source, source);
    strcpy(file.target, target);
    file.stage = stage;
    // Opened as the drafting will open it, so that a file that cannot be read stops the update
    // now instead of half-way.
    FsFile handle = nullptr;
    const UpdateFileSystem* patient = &run->patientUntilCancel.table;
    error = patient->open(patient->context, source, kFsRead, kFsShareRead, kFsOpenExisting, &handle);
    if (error != kFsOk) {
        RecordFailure(run, run->cancelled ? kFailCancelled : FailureOfMediaError(error), error,
                      source);
        return false;
    }
    error = fs->size(fs->context, handle, &file.size);
    fs->close(fs->context, handle);
    if (error != kFsOk) {
        RecordFailure(run, FailureOfMediaError(error), error, source);
        return false;
    }
    file.sealed = FindSealedEntry(&run->seal, source, &file.sealIndex);
    if (file.sealed) {
        file.digest = run->seal.entries[file.sealIndex].digest;
        file.sealedSize = run->seal.entries[file.sealIndex].size;
    }
    ComposePlannedPaths(run, &file, run->plan.count);
    if (file.installed[0]) {
        // A folder of that name is not replaced: the check refuses it, a commit fails on it.
        uint32_t oldAttributes = 0;
        bool there = false;
        if (installed) {
            LookUpInstalled(installed, file.installed, &there, &file.oldSize, &oldAttributes);
        } else {
            error = LookAtInstalled(run, file.installed, &there, &file.oldSize, &oldAttributes);
        }
        if (error != kFsOk) {
            RecordFailure(run, FailureOfInstallError(run, error, file.installed), error,
                          file.installed);
            return false;
        }
        file.replaces = there && !(oldAttributes & kFsFolder);
        file.folderThere = there && (oldAttributes & kFsFolder);
        file.oldReadOnly = there && (oldAttributes & kFsReadOnly);
    }
    if (!file.replaces) file.oldSize = 0;
    if (!AddToPlan(&run->plan, file)) {
        RecordFailure(run, kFailOther, kFsNoMemory, source);
        return false;
    }
    return true;
}

static bool PlanExecutable(UpdateRun* run) {
    char mediaName[kUpdateNameBytes];
    MakeMediaExeName(run->exeName, mediaName);
    return PlanFile(run, mediaName, run->exeName, kStageExecutable);
}

// The files of a pattern entry: its folder must be a folder on the media; the install folder gets
// a folder of that name. A folder that cannot be read to its end stops the update: it would
// install part of the files as the whole.
static bool PlanPattern(UpdateRun* run, const char* pattern) {
    const UpdateFileSystem* fs = run->fs;
    char folder[kUpdatePathBytes];
    if (!SplitPatternFolder(pattern, folder)) return true;
    const char* named = folder[0] ? folder : pattern;
    if (folder[0]) {
        uint32_t attributes = 0;
        FsError error = fs->getAttributes(fs->context, folder, &attributes);
        if (error == kFsNotFound || error == kFsPathNotFound) return true;
        if (error != kFsOk) {
            RecordFailure(run, FailureOfMediaError(error), error, folder);
            return false;
        }
        if (!(attributes & kFsFolder)) return true;
    }
    // The folder's path in the install folder ("" when it does not fit a path).
    char installedFolder[kUpdatePathBytes];
    if (!folder[0]) {
        strcpy(installedFolder, run->installFolder);
    } else if (!JoinPath(run->installFolder, folder, installedFolder)) {
        installedFolder[0] = '\0';
    }
    UpdatePlan* plan = &run->plan;
    if (folder[0] && plan->folderCount < kMaxPlanFolders) {
        strcpy(plan->folders[plan->folderCount], folder);
        strcpy(plan->folderPaths[plan->folderCount], installedFolder);
        plan->folderCount++;
    }
    FsSearch search = nullptr;
    FsFound found;
    FsError error = fs->findFirst(fs->context, pattern, &search, &found);
    if (error == kFsNotFound) return true;
    if (error != kFsOk) {
        RecordFailure(run, FailureOfMediaError(error), error, named);
        return false;
    }
    InstalledListing listing;
    bool wholeListing = ListInstalledFolder(run, installedFolder, &listing);
    bool planned = true;
    while (planned) {
        char match[kUpdatePathBytes];
        int n = snprintf(match, sizeof match, "%s%s%s", folder, folder[0] ? "\\" : "", found.name);
        // Names that would not fit a path are passed over.
        if (!(found.attributes & kFsFolder) && n > 0 && n < (int)sizeof match) {
            planned = PlanFile(run, match, match, kStageList, true,
                               wholeListing ? &listing : nullptr);
        }
        if (!planned) break;
        error = fs->findNext(fs->context, search, &found);
        if (error == kFsNotFound) break;
        if (error != kFsOk) {
            RecordFailure(run, FailureOfMediaError(error), error, named);
            planned = false;
        }
    }
    fs->findClose(fs->context, search);
    ReleaseInstalledListing(&listing);
    return planned;
}

bool BuildUpdatePlan(UpdateRun* run) {
    ReleaseUpdatePlan(&run->plan);
    if (!PlanExecutable(run)) return false;
    for (const char* entry : kUpdateFileList) {
        bool goOn =
            entry[0] == '|' ? PlanPattern(run, entry + 1) : PlanFile(run, entry, entry, kStageList);
        if (!goOn) return false;
    }
    return true;
}
