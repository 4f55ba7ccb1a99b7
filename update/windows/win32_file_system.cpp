// The Win32 operations behind the update core's file system (see win32_file_system.h).
//
// Each operation is the Win32 call of the same name and sense; a failure is told as the core's
// FsError, and the system's own error kept in `lastError`. The Win32 calls are stdcall in the
// 32-bit program: the table holds plain functions of its own calling convention that make them.
//
// The core's paths are the launcher's (ui/wide_text.h): code page 932, the install folder's
// characters code page 932 has not kept as escapes. Every call here is the wide one, the path
// converted at the call. A path that is no such text fails with ERROR_NO_UNICODE_TRANSLATION. A
// name a search finds is code page 932 text, the names the media and the update give; one that
// code page 932 cannot carry fails the same way rather than stand for another file.
#include "update/windows/win32_file_system.h"

#include <cstdio>
#include <cstring>

#include "settings/registry_store.h"
#include "ui/wide_text.h"

FsError FsErrorOfWin32(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return kFsOk;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            return kFsNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
        case ERROR_NO_UNICODE_TRANSLATION:
        case ERROR_BAD_NETPATH:
            return kFsPathNotFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return kFsExists;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return kFsHeld;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return kFsAccessDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return kFsDiskFull;
        case ERROR_CRC:
        case ERROR_NOT_READY:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_HANDLE_EOF:
            return kFsDeviceError;
        case ERROR_FILENAME_EXCED_RANGE:
            return kFsNameTooLong;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return kFsNoMemory;
        default:
            return kFsOther;
    }
}

static Win32FileSystem* Of(void* context) {
    return (Win32FileSystem*)context;
}

// The outcome of a call that returned `ok`: kFsOk, or the thread's last error as the core's.
static FsError Result(void* context, BOOL ok) {
    if (ok) return kFsOk;
    DWORD error = GetLastError();
    Of(context)->lastError = error;
    FsError fsError = FsErrorOfWin32(error);
    return fsError == kFsOk ? kFsOther : fsError;
}

// `path` in UTF-16 for a wide call; false, with the error recorded, when it is no path of the
// launcher's form (or longer than any path the core makes); the core then sees kFsPathNotFound.
static bool WidePath(void* context, const char* path, wchar_t wide[kUpdatePathBytes]) {
    if (PathToWide(path, wide, kUpdatePathBytes)) return true;
    Of(context)->lastError = ERROR_NO_UNICODE_TRANSLATION;
    return false;
}


static HANDLE HandleOf(FsFile file) {
    return (HANDLE)file;
}

static FsError Win32Open(void* context, const char* path, uint32_t access, uint32_t share,
                         FsCreate create, FsFile* file) {
    DWORD desired = 0;
    if (access & kFsRead) desired |= GENERIC_READ;
    if (access & kFsWrite) desired |= GENERIC_WRITE;
    if (access & kFsDelete) desired |= DELETE;
    if (access & kFsWriteAttributes) desired |= FILE_WRITE_ATTRIBUTES;
    DWORD shareMode = 0;
    if (share & kFsShareRead) shareMode |= FILE_SHARE_READ;
    if (share & kFsShareWrite) shareMode |= FILE_SHARE_WRITE;
    if (share & kFsShareDelete) shareMode |= FILE_SHARE_DELETE;
    DWORD disposition = create == kFsCreateNew      ? CREATE_NEW
                        : create == kFsCreateAlways ? CREATE_ALWAYS
                                                    : OPEN_EXISTING;
    // A file opened only to be read is read from start to end: the cache may read ahead of the
    // copy (twice as far on Windows), so a disc or stick is read while the last chunk is written.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (access == kFsRead) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    HANDLE handle = CreateFileW(widePath, desired, shareMode, NULL, disposition, flags, NULL);
    if (handle == INVALID_HANDLE_VALUE) return Result(context, FALSE);
    *file = (FsFile)handle;
    return kFsOk;
}

static FsError Win32Read(void* context, FsFile file, void* buffer, uint32_t size, uint32_t* got) {
    DWORD read = 0;
    FsError error = Result(context, ReadFile(HandleOf(file), buffer, size, &read, NULL));
    if (error == kFsOk) *got = read;
    return error;
}

static FsError Win32Write(void* context, FsFile file, const void* buffer, uint32_t size) {
    DWORD written = 0;
    FsError error = Result(context, WriteFile(HandleOf(file), buffer, size, &written, NULL));
    if (error == kFsOk && written != size) {
        Of(context)->lastError = ERROR_DISK_FULL;
        return kFsDiskFull;
    }
    return error;
}

static FsError Win32Flush(void* context, FsFile file) {
    return Result(context, FlushFileBuffers(HandleOf(file)));
}

static FsError Win32Close(void* context, FsFile file) {
    return Result(context, CloseHandle(HandleOf(file)));
}

static FsError Win32Size(void* context, FsFile file, uint64_t* size) {
    LARGE_INTEGER length;
    FsError error = Result(context, GetFileSizeEx(HandleOf(file), &length));
    if (error == kFsOk) *size = (uint64_t)length.QuadPart;
    return error;
}

static uint64_t TimeValue(const FILETIME& time) {
    return (uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime;
}

static FILETIME FileTimeOf(uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    return time;
}

static FsError Win32GetTimes(void* context, FsFile file, FsTimes* times) {
    FILETIME created, accessed, written;
    FsError error = Result(context, GetFileTime(HandleOf(file), &created, &accessed, &written));
    if (error == kFsOk) *times = {TimeValue(created), TimeValue(accessed), TimeValue(written)};
    return error;
}

static FsError Win32SetTimes(void* context, FsFile file, const FsTimes* times) {
    FILETIME created = FileTimeOf(times->created), accessed = FileTimeOf(times->accessed),
             written = FileTimeOf(times->written);
    return Result(context, SetFileTime(HandleOf(file), &created, &accessed, &written));
}

static FsError Win32GetAttributes(void* context, const char* path, uint32_t* attributes) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    DWORD found = GetFileAttributesW(widePath);
    if (found == INVALID_FILE_ATTRIBUTES) return Result(context, FALSE);
    *attributes = found;
    return kFsOk;
}

static FsError Win32SetAttributes(void* context, const char* path, uint32_t attributes) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    return Result(context, SetFileAttributesW(widePath, attributes));
}

static FsError Win32Rename(void* context, const char* from, const char* to, uint32_t flags) {
    DWORD moveFlags = 0;
    if (flags & kFsReplace) moveFlags |= MOVEFILE_REPLACE_EXISTING;
    if (flags & kFsWriteThrough) moveFlags |= MOVEFILE_WRITE_THROUGH;
    wchar_t wideFrom[kUpdatePathBytes], wideTo[kUpdatePathBytes];
    if (!WidePath(context, from, wideFrom) || !WidePath(context, to, wideTo)) return kFsPathNotFound;
    return Result(context, MoveFileExW(wideFrom, wideTo, moveFlags));
}

static FsError Win32Remove(void* context, const char* path) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    return Result(context, DeleteFileW(widePath));
}

static FsError Win32MakeFolder(void* context, const char* path) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    return Result(context, CreateDirectoryW(widePath, NULL));
}

static FsError Win32RemoveFolder(void* context, const char* path) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    return Result(context, RemoveDirectoryW(widePath));
}

static FsError Win32FreeSpace(void* context, const char* folder, uint64_t* available,
                              uint32_t* clusterSize) {
    wchar_t wideFolder[kUpdatePathBytes];
    if (!WidePath(context, folder, wideFolder)) return kFsPathNotFound;
    ULARGE_INTEGER free;
    FsError error = Result(context, GetDiskFreeSpaceExW(wideFolder, &free, NULL, NULL));
    if (error != kFsOk) return error;
    *available = free.QuadPart;
    // The cluster size of the volume; 4096 when it cannot be told.
    wchar_t root[MAX_PATH];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters, clusters;
    *clusterSize = 4096;
    if (GetVolumePathNameW(wideFolder, root, MAX_PATH) &&
        GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster != 0 && bytesPerSector != 0) {
        *clusterSize = sectorsPerCluster * bytesPerSector;
    }
    return kFsOk;
}

static bool IsDotName(const wchar_t* name) {
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// The found name in code page 932; a name it cannot carry is an error, never a look-alike name
// that would stand for another file.
static FsError Found(void* context, const WIN32_FIND_DATAW& data, FsFound* found) {
    if (!WideToCp932(data.cFileName, found->name, sizeof found->name)) {
        Of(context)->lastError = ERROR_NO_UNICODE_TRANSLATION;
        return kFsPathNotFound;
    }
    found->attributes = data.dwFileAttributes;
    found->size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return kFsOk;
}

static FsError Win32FindNext(void* context, FsSearch search, FsFound* found) {
    WIN32_FIND_DATAW data;
    do {
        if (!FindNextFileW((HANDLE)search, &data)) return Result(context, FALSE);
    } while (IsDotName(data.cFileName));
    return Found(context, data, found);
}

static FsError Win32FindFirst(void* context, const char* pattern, FsSearch* search,
                              FsFound* found) {
    wchar_t widePattern[kUpdatePathBytes];
    if (!WidePath(context, pattern, widePattern)) return kFsPathNotFound;
    WIN32_FIND_DATAW data;
    HANDLE handle = FindFirstFileW(widePattern, &data);
    if (handle == INVALID_HANDLE_VALUE) return Result(context, FALSE);
    FsError error = IsDotName(data.cFileName) ? Win32FindNext(context, (FsSearch)handle, found)
                                              : Found(context, data, found);
    if (error != kFsOk) {
        FindClose(handle);
        return error;
    }
    *search = (FsSearch)handle;
    return kFsOk;
}

static void Win32FindClose(void*, FsSearch search) {
    FindClose((HANDLE)search);
}

static FsError Win32MarkUpdated(void* context) {
    Win32FileSystem* fs = Of(context);
    // Flushed: the record is on the disk when the update says it is done.
    if (WriteRegistryString(fs->regGlobal, fs->regLocal, "Updated", "1", 1) == 0) return kFsOk;
    return kFsOther;
}

// The registry values that name the install folders of commits under way: "UpdatingFolder" (the
// one earlier launchers read and write), then "UpdatingFolder2" to "UpdatingFolder8".
static void CommitNoteValue(uint32_t slot, char* name) {
    if (slot == 0) {
        snprintf(name, 32, "UpdatingFolder");
    } else {
        snprintf(name, 32, "UpdatingFolder%u", (unsigned)slot + 1);
    }
}

// The folder of note `slot` (kUpdatePathBytes), "" where there is none or it names no folder the
// update could use.
static void ReadCommitNote(Win32FileSystem* fs, uint32_t slot, char* folder) {
    char name[32];
    CommitNoteValue(slot, name);
    if (ReadRegistryPath(fs->regGlobal, fs->regLocal, name, folder, kUpdatePathBytes) != 0) {
        folder[0] = 0;
    }
}

static FsError Win32NoteCommit(void* context, const char* folder) {
    Win32FileSystem* fs = Of(context);
    uint32_t free = kMaxCommitNotes;
    for (uint32_t slot = 0; slot < kMaxCommitNotes; slot++) {
        char noted[kUpdatePathBytes];
        ReadCommitNote(fs, slot, noted);
        if (strcmp(noted, folder) == 0) return kFsOk;
        if (!noted[0] && free == kMaxCommitNotes) free = slot;
    }
    if (free == kMaxCommitNotes) return kFsOther;
    char name[32];
    CommitNoteValue(free, name);
    // Flushed: the note is on the disk before the journal it points to.
    return WriteRegistryPath(fs->regGlobal, fs->regLocal, name, folder, 1) == 0 ? kFsOk : kFsOther;
}

static FsError Win32DropCommitNote(void* context, const char* folder) {
    Win32FileSystem* fs = Of(context);
    for (uint32_t slot = 0; slot < kMaxCommitNotes; slot++) {
        char noted[kUpdatePathBytes];
        ReadCommitNote(fs, slot, noted);
        if (strcmp(noted, folder) != 0) continue;
        char name[32];
        CommitNoteValue(slot, name);
        if (DeleteRegistryValue(fs->regGlobal, fs->regLocal, name) != 0) return kFsOther;
    }
    return kFsOk;
}

static FsError Win32NotedCommits(void* context, char (*folders)[kUpdatePathBytes],
                                 uint32_t* count) {
    Win32FileSystem* fs = Of(context);
    *count = 0;
    for (uint32_t slot = 0; slot < kMaxCommitNotes; slot++) {
        ReadCommitNote(fs, slot, folders[*count]);
        if (folders[*count][0]) (*count)++;
    }
    return kFsOk;
}

// The identity of a file or folder: its volume's serial number and its file index, read from a
// handle that asks for no access, so that no other program's hold stands in the way. FAT and
// exFAT number a file by where its entry lies, which a rename changes: no identity there.
static FsError Win32Identity(void* context, const char* path, FsFileId* id) {
    wchar_t widePath[kUpdatePathBytes];
    if (!WidePath(context, path, widePath)) return kFsPathNotFound;
    HANDLE handle = CreateFileW(widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE) return Result(context, FALSE);
    BY_HANDLE_FILE_INFORMATION info;
    wchar_t system[MAX_PATH + 1] = L"";
    FsError error = Result(context, GetFileInformationByHandle(handle, &info));
    if (error == kFsOk &&
        GetVolumeInformationByHandleW(handle, NULL, 0, NULL, NULL, NULL, system, MAX_PATH + 1) &&
        (wcsncmp(system, L"FAT", 3) == 0 || wcscmp(system, L"exFAT") == 0)) {
        error = kFsNotSupported;
    }
    CloseHandle(handle);
    if (error != kFsOk) return error;
    id->volume = info.dwVolumeSerialNumber;
    id->file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return kFsOk;
}

static FsError Win32Link(void* context, const char* existing, const char* to) {
    wchar_t wideExisting[kUpdatePathBytes], wideTo[kUpdatePathBytes];
    if (!WidePath(context, existing, wideExisting) || !WidePath(context, to, wideTo)) {
        return kFsPathNotFound;
    }
    if (CreateHardLinkW(wideTo, wideExisting, NULL)) return kFsOk;
    FsError error = Result(context, FALSE);
    switch (Of(context)->lastError) {
        case ERROR_INVALID_FUNCTION:  // FAT, exFAT
        case ERROR_NOT_SUPPORTED:
        case ERROR_TOO_MANY_LINKS:
            return kFsNotSupported;
        default:
            return error;
    }
}

void InitWin32FileSystem(Win32FileSystem* fs, const char* regGlobal, const char* regLocal) {
    memset(fs, 0, sizeof *fs);
    fs->table = {fs,
                 Win32Open,
                 Win32Read,
                 Win32Write,
                 Win32Flush,
                 Win32Close,
                 Win32Size,
                 Win32GetTimes,
                 Win32SetTimes,
                 Win32GetAttributes,
                 Win32SetAttributes,
                 Win32Rename,
                 Win32Remove,
                 Win32MakeFolder,
                 Win32RemoveFolder,
                 Win32FreeSpace,
                 Win32FindFirst,
                 Win32FindNext,
                 Win32FindClose,
                 Win32MarkUpdated,
                 Win32NoteCommit,
                 Win32DropCommitNote,
                 Win32NotedCommits,
                 Win32Link,
                 Win32Identity};
    snprintf(fs->regGlobal, sizeof fs->regGlobal, "%s", regGlobal);
    snprintf(fs->regLocal, sizeof fs->regLocal, "%s", regLocal);
}
