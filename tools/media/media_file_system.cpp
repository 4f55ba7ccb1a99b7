// A media folder and an install folder behind the update core's file system (see
// media_file_system.h).
#include "tools/media/media_file_system.h"

#include <stdio.h>
#include <string.h>

#include "resfs/cp932_lower.h"
#include "tools/common/cp932_names.h"
#include "tools/media/media_listing.h"

// Serves the update core a read-only file system over two platform folders. A core path is split
// at code page 932 backslashes and rooted at the install folder when it starts with
// kToolInstallRoot, otherwise at the media folder, and each part is then matched against a fresh
// folder listing. Opened files live in a heap ToolFile and searches in a heap ToolSearch snapshot,
// both passed back as opaque handles, and every call that would write returns kFsAccessDenied.
// InitMediaFileSystem must fill the MediaFileSystem first, because each table function reaches the
// folders through the context pointer it stores there.
const char kToolInstallRoot[] = "I:";

// Every table function recovers the MediaFileSystem from the context pointer that
// InitMediaFileSystem placed first in the table.
static MediaFileSystem* Of(void* context) {
    return (MediaFileSystem*)context;
}

// The parts of a code page 932 path between its backslashes (a trail byte 0x5C is no separator).
static std::vector<std::string> SplitParts(const char* path) {
    std::vector<std::string> parts;
    const char* start = path;
    // Example: "A\B\c" gives "A", "B" and "c". A trailing backslash leaves an empty last part, and
    // the final emplace_back always adds one part, so ResolveFolder can call back() safely.
    for (const char* separator; (separator = FindCp932Separator(start, "\\")) != nullptr;
         start = separator + 1) {
        parts.emplace_back(start, separator);
    }
    parts.emplace_back(start);
    return parts;
}

// The folder a core path starts from, and the rest of it; false for an install path without an
// install folder.
static bool RootOf(const MediaFileSystem* fs, const char* path, std::string* root,
                   const char** rest) {
    size_t n = strlen(kToolInstallRoot);
    // The root only counts when a backslash or the end follows it, so "I:x" is a media path.
    // "I:\data.arc" gives rest "data.arc", and "I:" gives rest "".
    if (strncmp(path, kToolInstallRoot, n) == 0 && (path[n] == '\\' || path[n] == '\0')) {
        // Callers report this as path not found; attribute and search calls test
        // InEmptyInstallFolder before they get here.
        if (fs->installFolder.empty()) return false;
        *root = fs->installFolder;
        *rest = path[n] ? path + n + 1 : path + n;
        return true;
    }
    *root = fs->mediaFolder;
    *rest = path;
    return true;
}

// Resolves every part but the last of `path`: the platform folder it names, and the last part.
static FsError ResolveFolder(const MediaFileSystem* fs, const char* path, std::string* folder,
                             std::string* last) {
    const char* rest = nullptr;
    if (!RootOf(fs, path, folder, &rest)) return kFsPathNotFound;
    std::vector<std::string> parts = SplitParts(rest);
    *last = parts.back();
    // Each folder part is looked up in a new listing of the folder reached so far. The folder then
    // grows by the entry's own platform name, not the core spelling. A missing part or a part that
    // is not a directory stops the walk.
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        std::vector<MediaEntry> entries;
        std::string error;
        if (!ListMediaFolder(*folder, &entries, &error)) return kFsPathNotFound;
        const MediaEntry* entry = FindMediaEntry(entries, parts[i]);
        if (!entry || entry->kind != kPathDirectory) return kFsPathNotFound;
        *folder = JoinPath(*folder, entry->name);
    }
    return kFsOk;
}

bool ResolveCorePath(const MediaFileSystem* fs, const char* path, std::string* platform,
                     PathKind* kind, uint64_t* size) {
    std::string folder, last;
    if (ResolveFolder(fs, path, &folder, &last) != kFsOk) return false;
    // An empty last part, from "", "I:" or a path ending in a backslash, names the folder that was
    // reached.
    if (last.empty()) {  // the root itself
        *platform = folder;
        *kind = kPathDirectory;
        *size = 0;
        return true;
    }
    std::vector<MediaEntry> entries;
    std::string error;
    // The last part is looked up like the folders above it, but it may be a file or a directory.
    if (!ListMediaFolder(folder, &entries, &error)) return false;
    const MediaEntry* entry = FindMediaEntry(entries, last);
    if (!entry) return false;
    *platform = JoinPath(folder, entry->name);
    *kind = entry->kind;
    *size = entry->size;
    return true;
}

// ---- the table --------------------------------------------------------------------------------

// An open media file, with the size its folder's listing gave.
struct ToolFile {
    FILE* stream;
    // ToolSize answers with this listing size rather than asking the stream.
    uint64_t size;
};

static FsError ToolOpen(void* context, const char* path, uint32_t access, uint32_t, FsCreate create,
                        FsFile* file) {
    // Only plain read access to an existing file passes; any other access bit or create mode is
    // refused before the path is resolved. The share argument is ignored.
    if ((access & ~(uint32_t)kFsRead) != 0 || create != kFsOpenExisting) return kFsAccessDenied;
    std::string platform;
    PathKind kind;
    uint64_t size;
    if (!ResolveCorePath(Of(context), path, &platform, &kind, &size)) return kFsNotFound;
    // Directories resolve but cannot be opened as files.
    if (kind != kPathFile) return kFsAccessDenied;
    FILE* opened = OpenFile(platform, "rb");
    if (!opened) return kFsDeviceError;
    *file = (FsFile) new ToolFile{opened, size};
    return kFsOk;
}

static FsError ToolRead(void*, FsFile file, void* buffer, uint32_t size, uint32_t* got) {
    FILE* stream = ((ToolFile*)file)->stream;
    size_t read = fread(buffer, 1, size, stream);
    // A short read without a stream error is the end of the file, and it still succeeds with the
    // smaller count in got.
    if (read < size && ferror(stream)) return kFsDeviceError;
    *got = (uint32_t)read;
    return kFsOk;
}

static FsError ToolClose(void*, FsFile file) {
    ToolFile* open = (ToolFile*)file;
    // The ToolFile is freed even when fclose fails, so the handle is gone after either result.
    bool closed = fclose(open->stream) == 0;
    delete open;
    return closed ? kFsOk : kFsDeviceError;
}

static FsError ToolSize(void*, FsFile file, uint64_t* size) {
    *size = ((ToolFile*)file)->size;
    return kFsOk;
}

// Without an install folder the tool looks at an empty one: the update's plan adds every file.
static bool InEmptyInstallFolder(const MediaFileSystem* fs, const char* path, bool* root) {
    size_t n = strlen(kToolInstallRoot);
    if (!fs->installFolder.empty() || strncmp(path, kToolInstallRoot, n) != 0 ||
        (path[n] != '\\' && path[n] != '\0')) {
        return false;
    }
    *root = path[n] == '\0' || path[n + 1] == '\0';
    return true;
}

static FsError ToolGetAttributes(void* context, const char* path, uint32_t* attributes) {
    bool root = false;
    if (InEmptyInstallFolder(Of(context), path, &root)) {
        *attributes = kFsFolder;
        // Attributes are set even for the not-found case.
        return root ? kFsOk : kFsNotFound;
    }
    std::string platform;
    PathKind kind;
    uint64_t size;
    if (!ResolveCorePath(Of(context), path, &platform, &kind, &size)) return kFsNotFound;
    *attributes = kind == kPathDirectory ? (uint32_t)kFsFolder : (uint32_t)kFsArchive;
    return kFsOk;
}

// What a pattern's last part ("*.*", "~vup*", "data.arc") matches, as Windows matches it: "*" is
// any run of characters, "?" one, "*.*" everything; letters case-insensitively.
static bool Matches(const char* pattern, const char* name) {
    // "*.*" matches every name, even one with no dot.
    if (strcmp(pattern, "*.*") == 0) return true;
    for (;;) {
        if (*pattern == '\0') return *name == '\0';
        if (*pattern == '*') {
            // A star tries the rest of the pattern at each position, the end included, so "~vup*"
            // matches both "~vup" and "~vup12".
            for (const char* from = name;; from++) {
                if (Matches(pattern + 1, from)) return true;
                if (*from == '\0') return false;
            }
        }
        if (*name == '\0') return false;
        // A lead byte with a following byte is one two-byte character, so its trail byte is never
        // read as a separator or wildcard. A '?' consumes the whole pair but only one pattern
        // byte. Bytes compare exactly; ToolFindFirst lowers both sides first.
        bool lead = IsCp932LeadByte((uint8_t)*name) && name[1] != '\0';
        if (*pattern != '?' && *pattern != *name) return false;
        if (lead && *pattern != '?' && pattern[1] != name[1]) return false;
        pattern += *pattern == '?' ? 1 : (lead ? 2 : 1);
        name += lead ? 2 : 1;
    }
}

struct ToolSearch {
    std::vector<FsFound> found;
    // Index of the entry that ToolFindNext hands out next.
    size_t next;
};

static FsError ToolFindNext(void*, FsSearch search, FsFound* found) {
    ToolSearch* s = (ToolSearch*)search;
    // Past the end it returns kFsNotFound and leaves found untouched, and the search stays
    // allocated until ToolFindClose.
    if (s->next >= s->found.size()) return kFsNotFound;
    *found = s->found[s->next++];
    return kFsOk;
}

static FsError ToolFindFirst(void* context, const char* pattern, FsSearch* search, FsFound* found) {
    MediaFileSystem* fs = Of(context);
    bool root = false;
    // A search under an install folder that is not set finds nothing instead of failing on the
    // path.
    if (InEmptyInstallFolder(fs, pattern, &root)) return kFsNotFound;
    std::string folder, last;
    if (ResolveFolder(fs, pattern, &folder, &last) != kFsOk) return kFsPathNotFound;
    std::vector<MediaEntry> entries;
    std::string error;
    if (!ListMediaFolder(folder, &entries, &error)) return kFsPathNotFound;
    // Only the last part is a pattern, since ResolveFolder has already matched the folders.
    std::string wanted = LowerCp932Copy(last);
    ToolSearch* s = new ToolSearch();
    s->next = 0;
    for (const MediaEntry& entry : entries) {
        // Entries without a code page 932 name are never returned. Any such file met by a pattern
        // with a star is added to fs->unnamed, which grows across searches until
        // InitMediaFileSystem clears it.
        if (!entry.hasCp932) {
            if (entry.kind == kPathFile && wanted.find('*') != std::string::npos) {
                // Named relative to the media folder, as the tools show media files.
                std::string relative = folder.substr(fs->mediaFolder.size());
                while (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) {
                    relative.erase(0, 1);
                }
                fs->unnamed.push_back(relative.empty() ? entry.name
                                                       : JoinPath(relative, entry.name));
            }
            continue;
        }
        // Names that would not fit the fixed name buffer with a terminator are skipped; one is
        // zeroed first, so the copied name always ends in a zero byte.
        if (entry.cp932.size() >= kUpdatePathBytes ||
            !Matches(wanted.c_str(), LowerCp932Copy(entry.cp932).c_str())) {
            continue;
        }
        FsFound one = {};
        memcpy(one.name, entry.cp932.data(), entry.cp932.size());
        one.attributes = entry.kind == kPathDirectory ? (uint32_t)kFsFolder : (uint32_t)kFsArchive;
        one.size = entry.size;
        s->found.push_back(one);
    }
    *search = (FsSearch)s;
    // The first match is returned at once. With no match the search is freed here, so the caller
    // has nothing to close.
    if (ToolFindNext(context, *search, found) != kFsOk) {
        delete s;
        return kFsNotFound;
    }
    return kFsOk;
}

static void ToolFindClose(void*, FsSearch search) {
    delete (ToolSearch*)search;
}

static FsError ToolFreeSpace(void* context, const char*, uint64_t* available,
                             uint32_t* clusterSize) {
    MediaFileSystem* fs = Of(context);
    // Free space is only measured on the install folder, and the path argument is ignored.
    if (fs->installFolder.empty()) return kFsPathNotFound;
    return GetVolumeRoom(fs->installFolder, available, clusterSize) ? kFsOk : kFsOther;
}

// Everything that would change a file: a tool that only looks refuses it.
static FsError Refused(void*, FsFile, const void*, uint32_t) {
    return kFsAccessDenied;
}
static FsError RefusedOnFile(void*, FsFile) {
    return kFsAccessDenied;
}
static FsError RefusedTimes(void*, FsFile, FsTimes*) {
    return kFsAccessDenied;
}
static FsError RefusedSetTimes(void*, FsFile, const FsTimes*) {
    return kFsAccessDenied;
}
static FsError RefusedOnPath(void*, const char*) {
    return kFsAccessDenied;
}
static FsError RefusedSetAttributes(void*, const char*, uint32_t) {
    return kFsAccessDenied;
}
static FsError RefusedRename(void*, const char*, const char*, uint32_t) {
    return kFsAccessDenied;
}
static FsError RefusedLink(void*, const char*, const char*) {
    return kFsAccessDenied;
}
static FsError RefusedMark(void*) {
    return kFsAccessDenied;
}
static FsError RefusedNote(void*, const char*) {
    return kFsAccessDenied;
}
// The tool reads no registry: no commit is noted anywhere.
static FsError NoNotedCommits(void*, char (*)[kUpdatePathBytes], uint32_t* count) {
    *count = 0;
    return kFsOk;
}
// File identities report kFsNotSupported, which differs from the refusals above.
static FsError NoIdentity(void*, const char*, FsFileId*) {
    return kFsNotSupported;
}

void InitMediaFileSystem(MediaFileSystem* fs, const std::string& mediaFolder,
                         const std::string& installFolder) {
    // The positions must follow the table's declared member order, context first. Several slots
    // share RefusedOnPath or RefusedNote because they take the same arguments.
    fs->table = {fs,
                 ToolOpen,
                 ToolRead,
                 Refused,
                 RefusedOnFile,
                 ToolClose,
                 ToolSize,
                 RefusedTimes,
                 RefusedSetTimes,
                 ToolGetAttributes,
                 RefusedSetAttributes,
                 RefusedRename,
                 RefusedOnPath,
                 RefusedOnPath,
                 RefusedOnPath,
                 ToolFreeSpace,
                 ToolFindFirst,
                 ToolFindNext,
                 ToolFindClose,
                 RefusedMark,
                 RefusedNote,
                 RefusedNote,
                 NoNotedCommits,
                 RefusedLink,
                 NoIdentity};
    fs->mediaFolder = mediaFolder;
    fs->installFolder = installFolder;
    // Clearing lets a reused MediaFileSystem start with an empty list of unnamed files.
    fs->unnamed.clear();
}

// ---- a display that shows nothing --------------------------------------------------------------

static void SilentOpen(void*, UpdateStage, uint64_t) {}
static void SilentClose(void*) {}
static void SilentStep(void*, UpdateStep) {}
static void SilentBeginFile(void*, const char*, uint64_t) {}
static void SilentAdvance(void*, uint64_t, uint64_t) {}
static void SilentWait(void*, uint32_t, const bool*) {}
static void SilentTell(void*, UpdateNotice, const char*) {}
// Every question the update core asks is answered no.
static bool SilentAsk(void*, uint64_t, uint64_t) {
    return false;
}

// The context is null because no callback reads it.
const UpdateProgress kSilentProgress = {nullptr,    SilentOpen,      SilentClose,
                                        SilentStep, SilentBeginFile, SilentAdvance,
                                        SilentWait, SilentTell,      SilentAsk};
