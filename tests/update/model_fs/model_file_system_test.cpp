// The model file system holds to the Windows semantics the update's tests rely on: names, sharing,
// read-only files, delete pending, renames, folders, searches, free space, holds by other programs
// on a virtual clock, planned failures and crashes, and what survives a power cut.
//
// Code page 932 names are written as byte escapes, each double-byte character as two escapes, so
// the test means the same bytes in the native build (UTF-8 sources) and the Windows one (CP932).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/update/model_fs/model_file_system.h"

namespace {

// Lower-cases ASCII letters only and leaves every other byte as it is, so it is only good for
// comparing the plain ASCII paths of the rename cases, where it tells a case change from a real
// move.
std::string AsciiLower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    return text;
}

// Files on C: and the media on M:, current folder M:\.
struct ModelFs : ::testing::Test {
    // Each test starts from a fresh model with the media drive M: and two durable three-byte files
    // on C:. ModelAdd calls are neither counted nor journalled, so operation numbers and pending
    // metadata start empty.
    void SetUp() override {
        ModelInit(&m);
        ModelSetCurrentFolder(&m, "M:\\");
        ASSERT_TRUE(ModelAddFolder(&m, "M:\\"));
        ASSERT_TRUE(ModelAddFile(&m, "C:\\Games\\a.txt", "aaa"));
        ASSERT_TRUE(ModelAddFile(&m, "C:\\Games\\b.txt", "bbb"));
    }

    // Calls the table as the update would, so every call made here is counted, may be traced, and
    // can be failed by `failures` or `crashAt`.
    FsError Open(const char* path, uint32_t access, uint32_t share, FsCreate create, FsFile* file) {
        return m.fs.open(m.fs.context, path, access, share, create, file);
    }
    // On failure it records a test failure tagged with the path and returns the nullptr it started
    // with, so a later call on that handle shows up as a stale-handle error rather than a crash.
    FsFile OpenOk(const char* path, uint32_t access, uint32_t share, FsCreate create) {
        FsFile file = nullptr;
        EXPECT_EQ(Open(path, access, share, create, &file), kFsOk) << path;
        return file;
    }
    // Returns the open's own result and closes the handle at once when it succeeded. No handle is
    // left behind, and a failing close is ignored. Defaults ask for sharing everything and an
    // existing file, so only the access being tested can conflict.
    FsError TryOpen(const char* path, uint32_t access, uint32_t share = kFsShareAll,
                    FsCreate create = kFsOpenExisting) {
        FsFile file = nullptr;
        FsError error = Open(path, access, share, create, &file);
        if (error == kFsOk) m.fs.close(m.fs.context, file);
        return error;
    }
    // Takes the size as uint32_t, matching the table's write; the strings written in these tests
    // are far below that range.
    FsError Write(FsFile file, const std::string& bytes) {
        return m.fs.write(m.fs.context, file, bytes.data(), (uint32_t)bytes.size());
    }
    FsError Close(FsFile file) { return m.fs.close(m.fs.context, file); }
    FsError Rename(const char* from, const char* to, uint32_t flags) {
        return m.fs.rename(m.fs.context, from, to, flags);
    }
    FsError Remove(const char* path) { return m.fs.remove(m.fs.context, path); }
    FsError Attributes(const char* path, uint32_t* attributes) {
        return m.fs.getAttributes(m.fs.context, path, attributes);
    }
    // Reads through the uncounted helper, so it never moves the operation counter. "(none)" tells
    // a missing name apart from an empty file, which reads as "".
    std::string Bytes(const char* path) {
        std::string bytes;
        return ModelReadFile(&m, path, &bytes) ? bytes : "(none)";
    }
    // The names a search finds, in order; or the error that stopped it.
    std::vector<std::string> Find(const char* pattern, FsError* error) {
        std::vector<std::string> names;
        FsSearch search = nullptr;
        FsFound found;
        *error = m.fs.findFirst(m.fs.context, pattern, &search, &found);
        if (*error != kFsOk) return names;
        // findFirst already filled `found` with the first match, so the loop stores before it asks
        // findNext. It stops at the first non-kFsOk result, normally kFsNotFound at the end of the
        // list.
        do {
            names.push_back(found.name);
        } while (m.fs.findNext(m.fs.context, search, &found) == kFsOk);
        // The search handle is closed only on this path: when findFirst failed, no search was
        // handed out.
        m.fs.findClose(m.fs.context, search);
        return names;
    }

    // Filled by ModelInit in SetUp and re-initialised in place by table-driven tests. It never
    // moves, because the table's context points to it.
    ModelFileSystem m;
};

// Each case creates one file under a spelling and opens it under another, checking matches that
// ignore case in code page 932 and that resolve '/', '.', '..', relative and root-relative paths,
// along with the error chosen when the lookup fails.
TEST_F(ModelFs, NamesMatchAsCodePage932TextWithoutCase) {
    struct Case {
        const char* name;
        const char* created;
        const char* asked;
        FsError expected;
    };
    const Case cases[] = {
        {"capitals differ", "C:\\Games\\Data.ARC", "c:\\GAMES\\data.arc", kFsOk},
        {"slashes separate too", "C:\\Games\\data.arc", "C:/games/DATA.arc", kFsOk},
        {"dot and dot-dot resolve as names", "C:\\Games\\data.arc", "C:\\x\\..\\.\\Games\\data.arc",
         kFsOk},
        {"relative to the current folder", "M:\\help\\index.htm", "help\\INDEX.HTM", kFsOk},
        {"from the current drive's root", "M:\\help\\index.htm", "\\HELP\\index.htm", kFsOk},
        {"trail byte 0x5C in a file name", "M:\\help\\\x95\x5C.htm", "HELP\\\x95\x5C.HTM", kFsOk},
        {"trail byte 0x5C ends a folder name", "M:\\\x95\x5C\\a.txt", "\x95\x5C\\A.TXT", kFsOk},
        {"the lead byte alone is no folder", "M:\\\x95\x5Cx.txt", "M:\\\x95", kFsNotFound},
        {"full-width capital and small", "M:\\\x82\x60.txt", "\x82\x81.TXT", kFsOk},
        // 0x8341 (katakana a) has trail byte 'A'; lower-casing the trail alone would make 0x8361.
        {"a trail byte 'A' is no capital", "M:\\\x83\x41.txt", "\x83\x61.txt", kFsNotFound},
        {"another name", "C:\\Games\\data.arc", "C:\\Games\\data.arx", kFsNotFound},
        {"a folder missing on the way", "C:\\Games\\data.arc", "C:\\Gone\\data.arc",
         kFsPathNotFound},
        {"a file on the way", "C:\\Games\\data.arc", "C:\\Games\\data.arc\\x", kFsPathNotFound},
        {"no such drive", "C:\\Games\\data.arc", "Q:\\Games\\data.arc", kFsPathNotFound},
        {"a wildcard is no name", "C:\\Games\\data.arc", "C:\\Games\\data.*", kFsOther},
    };
    for (const Case& c : cases) {
        // A fresh model per case, so a file made by an earlier case cannot satisfy a later lookup.
        // ModelInit clears the current folder, so it is set again for the relative cases.
        ModelInit(&m);
        ModelSetCurrentFolder(&m, "M:\\");
        ASSERT_TRUE(ModelAddFile(&m, c.created, "x")) << c.name;
        // Read access with full sharing, so only the name's lookup can fail. The expected
        // kFsNotFound versus kFsPathNotFound tells a missing last name from a missing or
        // non-folder component on the way.
        EXPECT_EQ(TryOpen(c.asked, kFsRead), c.expected) << c.name;
    }
}

// A kFsCreateAlways open by another spelling truncates the existing file and keeps its created
// name. A rename that changes only the case is the way to respell it, and the snapshot keys show
// the stored spelling.
TEST_F(ModelFs, NamesKeepTheCaseTheyWereMadeWith) {
    FsFile file = OpenOk("C:\\Games\\NewFile.TXT", kFsWrite, 0, kFsCreateNew);
    Close(file);
    // Emptying it by another spelling keeps the name; a rename to another case changes it.
    Close(OpenOk("C:\\GAMES\\newfile.txt", kFsWrite, 0, kFsCreateAlways));
    EXPECT_EQ(ModelSnapshot(&m, "C:\\Games").count("NewFile.TXT"), 1u);
    // The source is given in a spelling different from the stored one, so it is matched without
    // case, and only the target's spelling is kept.
    EXPECT_EQ(Rename("C:\\Games\\newfile.txt", "C:\\Games\\NEWFILE.txt", 0), kFsOk);
    EXPECT_EQ(ModelSnapshot(&m, "C:\\Games").count("NEWFILE.txt"), 1u);
}

// Limits are counted on the full path after it is resolved. With M:\media as the current folder,
// the relative 255-byte name becomes 9 + 255 = 264 bytes, over the 259 a full path may hold.
TEST_F(ModelFs, PathsTooLongAndInvalid) {
    std::string longName(256, 'n');
    // "C:\Games\" is 9 bytes, so 9 + 250 = 259 bytes, the longest full path accepted: it resolves
    // and is simply not found. One more byte makes 260 and kFsNameTooLong.
    std::string longPath = "C:\\Games\\" + std::string(250, 'p');
    struct Case {
        const char* name;
        std::string path;
        FsError expected;
    };
    const Case cases[] = {
        {"a name of 256 bytes", "C:\\" + longName, kFsNameTooLong},
        {"a full path of 259 bytes is allowed", longPath, kFsNotFound},
        {"a full path of 260 bytes", longPath + "x", kFsNameTooLong},
        // Relative to M:\media\, the full path passes MAX_PATH though the given text does not.
        {"too long once made full", std::string(255, 'r'), kFsNameTooLong},
        {"a colon in a name", "C:\\Games\\a:b", kFsOther},
        {"a UNC path", "\\\\server\\share\\a", kFsOther},
        {"an empty path", "", kFsPathNotFound},
    };
    // Must exist before it becomes the current folder, since relative paths resolve against it.
    ModelAddFolder(&m, "M:\\media");
    ModelSetCurrentFolder(&m, "M:\\media");
    for (const Case& c : cases) {
        EXPECT_EQ(TryOpen(c.path.c_str(), kFsRead), c.expected) << c.name;
    }
}

// Pairs of opens on the same file. The first keeps its handle while the second is tried, so both
// sides of the share check are exercised: the new open's access against the old open's sharing,
// and the new open's sharing against the old open's access.
TEST_F(ModelFs, SharingAsWindowsChecksIt) {
    const uint32_t R = kFsRead, W = kFsWrite, D = kFsDelete, A = kFsWriteAttributes;
    const uint32_t sR = kFsShareRead, sW = kFsShareWrite, sD = kFsShareDelete;
    struct Case {
        const char* name;
        uint32_t access1, share1, access2, share2;
        FsError expected;
    };
    const Case cases[] = {
        {"two readers sharing read", R, sR, R, sR, kFsOk},
        {"a writer where the reader shares only read", R, sR, W, sR | sW, kFsHeld},
        {"a reader that does not share the writer's write", W, sR | sW, R, sR, kFsHeld},
        {"reader and writer both sharing write", W, sR | sW, R, sR | sW, kFsOk},
        {"exclusive reader bars another reader", R, 0, R, sR | sW | sD, kFsHeld},
        {"delete where the reader shares delete", R, sR | sD, D, sR | sW | sD, kFsOk},
        {"delete where the reader does not share it", R, sR | sW, D, sR | sW | sD, kFsHeld},
        {"a reader that does not share the deleter's delete", D, sR | sW | sD, R, sR | sW, kFsHeld},
        // Without read, write or delete access an open is neither checked nor recorded.
        {"times only, beside an exclusive reader", R, 0, A, 0, kFsOk},
        {"an exclusive times-only open bars nothing", A, 0, W, 0, kFsOk},
        {"no access at all, beside an exclusive writer", W, 0, 0, 0, kFsOk},
    };
    for (const Case& c : cases) {
        // OpenOk must succeed for each case's first handle, since the conflict is only meaningful
        // between a held handle and a new open.
        FsFile first = OpenOk("C:\\Games\\a.txt", c.access1, c.share1, kFsOpenExisting);
        EXPECT_EQ(TryOpen("C:\\Games\\a.txt", c.access2, c.share2), c.expected) << c.name;
        Close(first);
    }
    // Every first handle was closed and TryOpen closes its own, so nothing may remain. A leak
    // would show up here and would also skew later cases on the same file.
    EXPECT_TRUE(ModelOpenHandles(&m).empty());
}

// Files made with read-only, hidden or system attributes, then each operation is tried once
// through the table. The files keep their bytes afterwards, since every refused operation must
// leave them as they were.
TEST_F(ModelFs, ReadOnlyAndHiddenFiles) {
    ModelAddFile(&m, "C:\\Games\\ro.txt", "ro", kFsReadOnly | kFsArchive);
    ModelAddFile(&m, "C:\\Games\\hidden.txt", "h", kFsHidden);
    ModelAddFile(&m, "C:\\Games\\system.txt", "s", kFsSystem);
    typedef std::function<FsError(ModelFs*)> Op;
    struct Case {
        const char* name;
        Op op;
        FsError expected;
    };
    const Case cases[] = {
        {"read it", [](ModelFs* t) { return t->TryOpen("C:\\Games\\ro.txt", kFsRead); }, kFsOk},
        {"write it", [](ModelFs* t) { return t->TryOpen("C:\\Games\\ro.txt", kFsWrite); },
         kFsAccessDenied},
        // Renaming a read-only file is allowed, so opening it for delete is too.
        {"open it for delete",
         [](ModelFs* t) { return t->TryOpen("C:\\Games\\ro.txt", kFsDelete); }, kFsOk},
        {"empty it",
         [](ModelFs* t) { return t->TryOpen("C:\\Games\\ro.txt", kFsWrite, 0, kFsCreateAlways); },
         kFsAccessDenied},
        {"make it anew",
         [](ModelFs* t) { return t->TryOpen("C:\\Games\\ro.txt", kFsWrite, 0, kFsCreateNew); },
         kFsExists},
        {"remove it", [](ModelFs* t) { return t->Remove("C:\\Games\\ro.txt"); }, kFsAccessDenied},
        {"replace it",
         [](ModelFs* t) { return t->Rename("C:\\Games\\a.txt", "C:\\Games\\ro.txt", kFsReplace); },
         kFsAccessDenied},
        {"empty a hidden file",
         [](ModelFs* t) {
             return t->TryOpen("C:\\Games\\hidden.txt", kFsWrite, 0, kFsCreateAlways);
         },
         kFsAccessDenied},
        {"empty a system file",
         [](ModelFs* t) {
             return t->TryOpen("C:\\Games\\system.txt", kFsWrite, 0, kFsCreateAlways);
         },
         kFsAccessDenied},
        {"write a hidden file",
         [](ModelFs* t) { return t->TryOpen("C:\\Games\\hidden.txt", kFsWrite); }, kFsOk},
        {"open a folder as a file", [](ModelFs* t) { return t->TryOpen("C:\\Games", kFsRead); },
         kFsAccessDenied},
    };
    // Cases run in order against the same disk. The kFsCreateNew case fails with kFsExists before
    // any attribute check, so it changes nothing either.
    for (const Case& c : cases) EXPECT_EQ(c.op(this), c.expected) << c.name;
    EXPECT_EQ(Bytes("C:\\Games\\ro.txt"), "ro");
    EXPECT_EQ(Bytes("C:\\Games\\hidden.txt"), "h");
    // Once its attribute is cleared it goes like any file.
    EXPECT_EQ(m.fs.setAttributes(m.fs.context, "C:\\Games\\ro.txt", kFsNormal), kFsOk);
    // With kFsReadOnly cleared by setAttributes, the same remove that was kFsAccessDenied above
    // now succeeds.
    EXPECT_EQ(Remove("C:\\Games\\ro.txt"), kFsOk);
}

// Covers kFsCreateNew, kFsOpenExisting and kFsCreateAlways on existing and missing names, and the
// rule that a refused open has no side effects.
TEST_F(ModelFs, CreateDispositions) {
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsWrite, 0, kFsCreateNew), kFsExists);
    EXPECT_EQ(TryOpen("C:\\Games\\new.txt", kFsRead), kFsNotFound);
    // A missing folder on the way is kFsPathNotFound even for a create, because creation never
    // makes folders.
    EXPECT_EQ(TryOpen("C:\\Gone\\new.txt", kFsWrite, 0, kFsCreateNew), kFsPathNotFound);
    // kFsCreateAlways over an existing, writable, non-hidden file empties it: Bytes reads ""
    // afterwards.
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsWrite, 0, kFsCreateAlways), kFsOk);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "");
    EXPECT_EQ(TryOpen("C:\\Games\\new.txt", kFsWrite, 0, kFsCreateAlways), kFsOk);
    uint32_t attributes = 0;
    EXPECT_EQ(Attributes("C:\\Games\\new.txt", &attributes), kFsOk);
    // A file made by kFsCreateAlways gets the archive attribute alone.
    EXPECT_EQ(attributes, kFsArchive);
    // An open that fails on sharing does not empty the file.
    FsFile reader = OpenOk("C:\\Games\\b.txt", kFsRead, kFsShareRead, kFsOpenExisting);
    // The reader shares only read, so the writer is refused. The refusal comes before truncation,
    // which is why b.txt still reads "bbb".
    EXPECT_EQ(TryOpen("C:\\Games\\b.txt", kFsWrite, kFsShareAll, kFsCreateAlways), kFsHeld);
    EXPECT_EQ(Bytes("C:\\Games\\b.txt"), "bbb");
    Close(reader);
}

// A handle may do only what its access allows: read, write, flush and setTimes each check it. Once
// closed, an id is unknown to the model and every use of it is kFsOther.
TEST_F(ModelFs, ReadWriteAndTheRightsOfAHandle) {
    FsFile file = OpenOk("C:\\Games\\c.txt", kFsWrite, 0, kFsCreateNew);
    EXPECT_EQ(Write(file, "hello "), kFsOk);
    EXPECT_EQ(Write(file, "world"), kFsOk);
    char buffer[8];
    uint32_t got = 0;
    // The handle was opened for write only, so reading through it is refused even though the file
    // has bytes.
    EXPECT_EQ(m.fs.read(m.fs.context, file, buffer, sizeof buffer, &got), kFsAccessDenied);
    EXPECT_EQ(m.fs.flush(m.fs.context, file), kFsOk);
    Close(file);
    EXPECT_EQ(Bytes("C:\\Games\\c.txt"), "hello world");

    file = OpenOk("C:\\Games\\c.txt", kFsRead, kFsShareRead, kFsOpenExisting);
    std::string read;
    // Reads in chunks of 8 until a short read. The 11 bytes come back as 8 then 3, and 3 < 8 ends
    // the loop. A file of an exact multiple of 8 would end on a read of 0.
    do {
        ASSERT_EQ(m.fs.read(m.fs.context, file, buffer, sizeof buffer, &got), kFsOk);
        read.append(buffer, got);
    } while (got == sizeof buffer);
    EXPECT_EQ(read, "hello world");
    uint64_t size = 0;
    EXPECT_EQ(m.fs.size(m.fs.context, file, &size), kFsOk);
    EXPECT_EQ(size, 11u);
    // A read-only handle can neither write nor flush, and setTimes needs write access or
    // kFsWriteAttributes, which it lacks as well.
    EXPECT_EQ(Write(file, "x"), kFsAccessDenied);
    EXPECT_EQ(m.fs.flush(m.fs.context, file), kFsAccessDenied);
    FsTimes times = {1, 2, 3};
    EXPECT_EQ(m.fs.setTimes(m.fs.context, file, &times), kFsAccessDenied);
    Close(file);
    // A closed handle is no handle.
    EXPECT_EQ(m.fs.read(m.fs.context, file, buffer, sizeof buffer, &got), kFsOther);
    EXPECT_EQ(Close(file), kFsOther);
}

// The virtual clock drives a file's times. FILETIME counts 100 ns units, so 1 ms is 10000 of them
// and virtual 1000 ms is kModelEpochFileTime + 10,000,000.
TEST_F(ModelFs, TimesFollowTheClockUntilSetExplicitly) {
    ModelAdvanceClock(&m, 1000);
    const uint64_t t1000 = kModelEpochFileTime + 1000 * 10000;
    FsFile file = OpenOk("C:\\Games\\t.txt", kFsWrite, 0, kFsCreateNew);
    FsTimes times;
    EXPECT_EQ(m.fs.getTimes(m.fs.context, file, &times), kFsOk);
    EXPECT_EQ(times.created, t1000);
    ModelAdvanceClock(&m, 1000);
    Write(file, "x");
    EXPECT_EQ(m.fs.getTimes(m.fs.context, file, &times), kFsOk);
    // The write at virtual 2000 ms sets the write time to that moment and leaves the creation time
    // at 1000 ms.
    EXPECT_EQ(times.written, t1000 + 1000 * 10000);
    EXPECT_EQ(times.created, t1000);
    // Times set by hand stay through later writes of the same handle; a zero time is left.
    FsTimes set = {0, 5, 7};
    // The zero first field leaves the creation time alone. From now on this handle's writes no
    // longer touch the times, so the write at 3000 ms below keeps accessed 5 and written 7.
    EXPECT_EQ(m.fs.setTimes(m.fs.context, file, &set), kFsOk);
    ModelAdvanceClock(&m, 1000);
    Write(file, "y");
    Close(file);
    ASSERT_TRUE(ModelGetTimes(&m, "C:\\Games\\t.txt", &times));
    EXPECT_EQ(times.created, t1000);
    EXPECT_EQ(times.accessed, 5u);
    EXPECT_EQ(times.written, 7u);
    // The right to set the times alone is enough.
    file = OpenOk("C:\\Games\\t.txt", kFsWriteAttributes, kFsShareAll, kFsOpenExisting);
    // Opened with kFsWriteAttributes alone, which the rights check accepts for setTimes.
    EXPECT_EQ(m.fs.setTimes(m.fs.context, file, &set), kFsOk);
    Close(file);
}

// Removing a file whose only other handle shares delete leaves the name delete pending. Each case
// shows an operation on that name refused, or reporting the name as still present, until the
// handle closes.
TEST_F(ModelFs, DeletePendingWhileSharedHandlesStayOpen) {
    ModelAddFile(&m, "C:\\P\\a.txt", "pending");
    // The handle shares everything, delete included, which is what lets the remove below succeed
    // as a pending delete rather than kFsHeld.
    FsFile holder = OpenOk("C:\\P\\a.txt", kFsRead, kFsShareAll, kFsOpenExisting);
    ASSERT_EQ(Remove("C:\\P\\a.txt"), kFsOk);
    EXPECT_TRUE(ModelIsDeletePending(&m, "C:\\P\\a.txt"));

    typedef std::function<FsError(ModelFs*)> Op;
    struct Case {
        const char* name;
        Op op;
        FsError expected;
    };
    const Case cases[] = {
        {"open it", [](ModelFs* t) { return t->TryOpen("C:\\P\\a.txt", kFsRead); },
         kFsAccessDenied},
        {"make it anew",
         [](ModelFs* t) { return t->TryOpen("C:\\P\\a.txt", kFsWrite, 0, kFsCreateNew); },
         kFsAccessDenied},
        {"empty it",
         [](ModelFs* t) { return t->TryOpen("C:\\P\\A.TXT", kFsWrite, 0, kFsCreateAlways); },
         kFsAccessDenied},
        {"its attributes",
         [](ModelFs* t) {
             uint32_t a;
             return t->Attributes("C:\\P\\a.txt", &a);
         },
         kFsAccessDenied},
        {"set its attributes",
         [](ModelFs* t) { return t->m.fs.setAttributes(t->m.fs.context, "C:\\P\\a.txt", 0); },
         kFsAccessDenied},
        {"remove it again", [](ModelFs* t) { return t->Remove("C:\\P\\a.txt"); }, kFsAccessDenied},
        {"rename it", [](ModelFs* t) { return t->Rename("C:\\P\\a.txt", "C:\\P\\z.txt", 0); },
         kFsAccessDenied},
        {"replace it",
         [](ModelFs* t) { return t->Rename("C:\\Games\\b.txt", "C:\\P\\a.txt", kFsReplace); },
         kFsAccessDenied},
        {"rename onto it without replace",
         [](ModelFs* t) { return t->Rename("C:\\Games\\b.txt", "C:\\P\\a.txt", 0); }, kFsExists},
        {"a folder of its name",
         [](ModelFs* t) { return t->m.fs.makeFolder(t->m.fs.context, "C:\\P\\a.txt"); }, kFsExists},
        {"its folder is not empty",
         [](ModelFs* t) { return t->m.fs.removeFolder(t->m.fs.context, "C:\\P"); }, kFsOther},
        {"a search finds it",
         [](ModelFs* t) {
             FsError error;
             std::vector<std::string> names = t->Find("C:\\P\\*", &error);
             return names.size() == 1 && names[0] == "a.txt" ? error : kFsOther;
         },
         kFsOk},
    };
    // Cases run in order on the same pending name. None of them may clear it, since each is
    // refused or only reports it.
    for (const Case& c : cases) EXPECT_EQ(c.op(this), c.expected) << c.name;

    // Its handle still reads it; the name goes with the last handle.
    char buffer[16];
    uint32_t got = 0;
    // The pending name's handle still reads the whole seven bytes, since the file's data stays
    // until the delete completes.
    EXPECT_EQ(m.fs.read(m.fs.context, holder, buffer, sizeof buffer, &got), kFsOk);
    EXPECT_EQ(std::string(buffer, got), "pending");
    EXPECT_EQ(Close(holder), kFsOk);
    // Closing the last handle completes the delete, so the name is gone and its folder, now empty,
    // can be removed.
    EXPECT_FALSE(ModelExists(&m, "C:\\P\\a.txt"));
    EXPECT_EQ(m.fs.removeFolder(m.fs.context, "C:\\P"), kFsOk);
    // The refused "replace it" and "rename onto it" cases left the source file untouched.
    EXPECT_EQ(Bytes("C:\\Games\\b.txt"), "bbb");
}

// The reader shares read and write but not delete, so remove is kFsHeld outright, with no pending
// state. After the reader closes, the file is removed normally.
TEST_F(ModelFs, RemoveOfAFileHeldWithoutDeleteSharing) {
    FsFile reader =
        OpenOk("C:\\Games\\a.txt", kFsRead, kFsShareRead | kFsShareWrite, kFsOpenExisting);
    EXPECT_EQ(Remove("C:\\Games\\a.txt"), kFsHeld);
    EXPECT_FALSE(ModelIsDeletePending(&m, "C:\\Games\\a.txt"));
    Close(reader);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "aaa");
    EXPECT_EQ(Remove("C:\\Games\\a.txt"), kFsOk);
    // A second remove finds no name: kFsNotFound. A missing folder on the way instead gives
    // kFsPathNotFound.
    EXPECT_EQ(Remove("C:\\Games\\a.txt"), kFsNotFound);
    EXPECT_EQ(Remove("C:\\Gone\\a.txt"), kFsPathNotFound);
    // File remove on a folder's path is refused with kFsAccessDenied, not with removeFolder's
    // errors.
    EXPECT_EQ(Remove("C:\\Games"), kFsAccessDenied);
}

TEST_F(ModelFs, Renames) {
    struct Case {
        const char* name;
        const char* held;  // held by another program with `access` and `share`, or null
        uint32_t access, share;
        const char* from;
        const char* to;
        uint32_t flags;
        FsError expected;
    };
    const uint32_t R = kFsRead, sRW = kFsShareRead | kFsShareWrite;
    const Case cases[] = {
        {"over a free file", nullptr, 0, 0, "new.arc", "data.arc", kFsReplace, kFsOk},
        {"over a name without replace", nullptr, 0, 0, "new.arc", "data.arc", 0, kFsExists},
        {"to a new name", nullptr, 0, 0, "new.arc", "fresh.arc", 0, kFsOk},
        {"into a sub-folder", nullptr, 0, 0, "new.arc", "sub\\new.arc", 0, kFsOk},
        {"out of a sub-folder, replacing", nullptr, 0, 0, "sub\\in.txt", "data.arc", kFsReplace,
         kFsOk},
        {"a case change", nullptr, 0, 0, "new.arc", "NEW.ARC", 0, kFsOk},
        {"onto itself with replace", nullptr, 0, 0, "new.arc", "new.arc", kFsReplace, kFsOk},
        {"over a read-only file", nullptr, 0, 0, "new.arc", "ro.arc", kFsReplace, kFsAccessDenied},
        {"a read-only file away", nullptr, 0, 0, "ro.arc", "ro2.arc", 0, kFsOk},
        {"over a folder", nullptr, 0, 0, "new.arc", "sub", kFsReplace, kFsAccessDenied},
        {"over a folder without replace", nullptr, 0, 0, "new.arc", "sub", 0, kFsExists},
        // NTFS will not supersede an open file, whatever its handles share.
        {"over a file open sharing delete", "data.arc", R, kFsShareAll, "new.arc", "data.arc",
         kFsReplace, kFsAccessDenied},
        {"over a file open without delete sharing", "data.arc", R, sRW, "new.arc", "data.arc",
         kFsReplace, kFsAccessDenied},
        {"a file open without delete sharing", "new.arc", R, sRW, "new.arc", "fresh.arc", 0,
         kFsHeld},
        {"a file open sharing delete", "new.arc", R, kFsShareAll, "new.arc", "fresh.arc", 0, kFsOk},
        {"a missing file", nullptr, 0, 0, "gone.arc", "fresh.arc", 0, kFsNotFound},
        {"into a missing folder", nullptr, 0, 0, "new.arc", "gone\\new.arc", 0, kFsPathNotFound},
        {"to another drive", nullptr, 0, 0, "new.arc", "M:\\new.arc", 0, kFsOther},
        {"a folder", nullptr, 0, 0, "sub", "sub2", 0, kFsOk},
        {"a folder with a file open in it", "sub\\in.txt", R, kFsShareAll, "sub", "sub2", 0,
         kFsAccessDenied},
        {"a folder into itself", nullptr, 0, 0, "sub", "sub\\deeper", 0, kFsOther},
    };
    for (const Case& c : cases) {
        ModelInit(&m);
        ModelAddFile(&m, "C:\\Games\\data.arc", "old");
        ModelAddFile(&m, "C:\\Games\\new.arc", "new");
        ModelAddFile(&m, "C:\\Games\\ro.arc", "ro", kFsReadOnly);
        ModelAddFile(&m, "C:\\Games\\sub\\in.txt", "in");
        // Creates drive M so that "to another drive" reaches the cross-drive check (kFsOther)
        // rather than failing because the drive does not exist.
        ModelAddFile(&m, "M:\\x", "");
        ModelSetCurrentFolder(&m, "C:\\Games");
        if (c.held) {
            // A hold id of 0 would mean the held name does not exist, which would make the case
            // test nothing.
            ASSERT_NE(ModelHold(&m, c.held, c.access, c.share), 0u) << c.name;
        }
        // Taken after the hold, so only the rename itself is compared. Bytes of the source are
        // read now, because after a successful rename the source name is gone.
        std::map<std::string, std::string> before = ModelSnapshot(&m, "C:\\");
        std::string moved = Bytes(c.from);
        EXPECT_EQ(Rename(c.from, c.to, c.flags), c.expected) << c.name;
        if (c.expected != kFsOk) {
            EXPECT_EQ(ModelSnapshot(&m, "C:\\"), before) << c.name;
        } else {
            EXPECT_TRUE(ModelExists(&m, c.to)) << c.name;
            EXPECT_EQ(Bytes(c.to), moved) << c.name;
            // Case-only renames and a rename onto itself resolve to the same name under
            // case-insensitive matching, so the source still "exists" and is not checked as
            // removed.
            if (AsciiLower(c.from) != AsciiLower(c.to)) {
                EXPECT_FALSE(ModelExists(&m, c.from)) << c.name;
            }
        }
    }
}

// A handle belongs to the file, not to its name. After the rename the handle's path reads as the
// new name, and its write lands in that file.
TEST_F(ModelFs, AHandleFollowsItsFileThroughARename) {
    FsFile file = OpenOk("C:\\Games\\a.txt", kFsWrite, kFsShareAll, kFsOpenExisting);
    ASSERT_EQ(Rename("C:\\Games\\a.txt", "C:\\Games\\moved.txt", 0), kFsOk);
    EXPECT_EQ(ModelOpenHandles(&m), std::vector<std::string>{"C:\\Games\\moved.txt"});
    Write(file, "!");
    Close(file);
    // The handle was opened at offset 0 without truncation, so writing "!" replaces the first of
    // the three 'a' bytes.
    EXPECT_EQ(Bytes("C:\\Games\\moved.txt"), "!aa");
}

// makeFolder and removeFolder cases share one disk and run in order: "new" is made by the first
// case and removed by a later one. Folders that are read-only, held without delete sharing, or
// held sharing delete are prepared first.
TEST_F(ModelFs, Folders) {
    ModelAddFolder(&m, "C:\\Games\\empty");
    ModelAddFolder(&m, "C:\\Games\\ro");
    ModelAddFolder(&m, "C:\\Games\\held");
    ModelAddFolder(&m, "C:\\Games\\shared");
    // Through the table, so this counts as an operation and is journalled. The read-only folder is
    // then refused by removeFolder.
    m.fs.setAttributes(m.fs.context, "C:\\Games\\ro", kFsReadOnly);
    ModelHold(&m, "C:\\Games\\held", kFsRead, kFsShareRead | kFsShareWrite);
    // Its id is kept so the hold can be released at the end, which completes the pending removal
    // of the folder.
    uint32_t shared = ModelHold(&m, "C:\\Games\\shared", kFsRead, kFsShareAll);
    // Matches the table's makeFolder and removeFolder fields, so both can be stored in one case
    // table and called with the model's context.
    typedef FsError (*FolderOp)(void*, const char*);
    FolderOp make = m.fs.makeFolder, remove = m.fs.removeFolder;
    struct Case {
        const char* name;
        FolderOp op;
        const char* path;
        FsError expected;
        bool existsAfter;
    };
    const Case cases[] = {
        {"make a new one", make, "C:\\Games\\new", kFsOk, true},
        {"make one that exists", make, "c:\\games\\NEW", kFsExists, true},
        {"make one where a file is", make, "C:\\Games\\a.txt", kFsExists, true},
        {"make one in a missing folder", make, "C:\\Gone\\new", kFsPathNotFound, false},
        {"make a root", make, "C:\\", kFsExists, true},
        {"remove an empty one", remove, "C:\\Games\\new", kFsOk, false},
        {"remove one with files", remove, "C:\\Games", kFsOther, true},
        {"remove a file", remove, "C:\\Games\\a.txt", kFsOther, true},
        {"remove a missing one", remove, "C:\\Games\\gone", kFsNotFound, false},
        {"remove a read-only one", remove, "C:\\Games\\ro", kFsAccessDenied, true},
        {"remove one held without delete sharing", remove, "C:\\Games\\held", kFsHeld, true},
        {"remove a root", remove, "C:\\", kFsAccessDenied, true},
        // Held with delete shared, it goes when the hold ends.
        {"remove one held sharing delete", remove, "C:\\Games\\shared", kFsOk, true},
    };
    // Each case checks the result and whether the path exists afterwards. For "make one where a
    // file is", exists means the file a.txt, which the refused makeFolder did not touch.
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(m.fs.context, c.path), c.expected) << c.name;
        EXPECT_EQ(ModelExists(&m, c.path), c.existsAfter) << c.name;
    }
    // The folder was left delete pending by its case, since its hold shared delete. It goes when
    // the hold, its last handle, ends.
    ModelRelease(&m, shared);
    EXPECT_FALSE(ModelExists(&m, "C:\\Games\\shared"));
}

// Patterns match only the last component, against long names, in the order of the lower-cased
// names. The matching follows FindFirstFile, including a dot rule, fewer characters for trailing
// '?' and a double-byte character counting as one.
TEST_F(ModelFs, SearchPatterns) {
    const char* names[] = {"a",      "a.txt",  "b.TXT",     "readme",
                           "x.html", "ab.htm", "~vup1.tmp", "\x95\x5C.htm"};
    for (const char* name : names) ModelAddFile(&m, (std::string("C:\\P\\") + name).c_str(), "");
    ModelAddFolder(&m, "C:\\P\\sub");
    typedef std::vector<std::string> Names;
    // The order of the lower-cased names: '~' (0x7E) sorts before the double-byte name, whose lead
    // byte 0x95 is above every ASCII byte.
    const Names all = {"a",   "a.txt",  "ab.htm",    "b.TXT",       "readme",
                       "sub", "x.html", "~vup1.tmp", "\x95\x5C.htm"};
    struct Case {
        const char* name;
        const char* pattern;
        FsError expected;
        Names found;
    };
    const Case cases[] = {
        {"star", "C:\\P\\*", kFsOk, all},
        {"star dot star is every name", "C:\\P\\*.*", kFsOk, all},
        {"an extension, either case", "C:\\P\\*.TXT", kFsOk, {"a.txt", "b.TXT"}},
        {"an extension is not a prefix of a longer one",
         "C:\\p\\*.htm",
         kFsOk,
         {"ab.htm", "\x95\x5C.htm"}},
        {"one character", "C:\\P\\?", kFsOk, {"a"}},
        {"question marks match fewer at the end", "C:\\P\\??", kFsOk, {"a"}},
        {"question marks stop at a dot", "C:\\P\\????.htm", kFsOk, {"ab.htm", "\x95\x5C.htm"}},
        {"a double-byte character is one", "C:\\P\\?.htm", kFsOk, {"\x95\x5C.htm"}},
        {"name dot star also finds the bare name", "C:\\P\\a.*", kFsOk, {"a", "a.txt"}},
        {"star dot finds names without a dot", "C:\\P\\*.", kFsOk, {"a", "readme", "sub"}},
        {"a prefix", "C:\\P\\~VUP*", kFsOk, {"~vup1.tmp"}},
        {"an exact name", "C:\\P\\A.TXT", kFsOk, {"a.txt"}},
        {"an exact folder", "C:\\P\\sub", kFsOk, {"sub"}},
        {"a 0x5C trail byte before the star", "C:\\P\\\x95\x5C*", kFsOk, {"\x95\x5C.htm"}},
        {"relative to the current folder", "*.txt", kFsOk, {"a.txt", "b.TXT"}},
        {"nothing matches", "C:\\P\\nothing*", kFsNotFound, {}},
        {"a folder's own path with a backslash", "C:\\P\\", kFsNotFound, {}},
        {"a missing folder", "C:\\Gone\\*", kFsPathNotFound, {}},
    };
    // Set after the files are made. Only the "relative to the current folder" case depends on it.
    ModelSetCurrentFolder(&m, "C:\\P");
    for (const Case& c : cases) {
        FsError error;
        EXPECT_EQ(Find(c.pattern, &error), c.found) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
    }
}

// A found entry carries the name as it was created, the size and the attributes. A folder reports
// size 0 and kFsFolder, and a closed search id is unknown afterwards.
TEST_F(ModelFs, SearchReportsSizeAndAttributes) {
    ModelAddFile(&m, "C:\\Games\\sized.bin", std::string(5000, 's'), kFsReadOnly);
    ModelAddFolder(&m, "C:\\Games\\sub");
    FsSearch search = nullptr;
    FsFound found;
    ASSERT_EQ(m.fs.findFirst(m.fs.context, "C:\\Games\\SIZED.BIN", &search, &found), kFsOk);
    // Asked for in capitals, the name is reported as created, in lower case.
    EXPECT_STREQ(found.name, "sized.bin");
    EXPECT_EQ(found.size, 5000u);
    EXPECT_EQ(found.attributes, kFsReadOnly);
    EXPECT_EQ(m.fs.findNext(m.fs.context, search, &found), kFsNotFound);
    m.fs.findClose(m.fs.context, search);
    ASSERT_EQ(m.fs.findFirst(m.fs.context, "C:\\Games\\s*b", &search, &found), kFsOk);
    EXPECT_STREQ(found.name, "sub");
    EXPECT_EQ(found.attributes, kFsFolder);
    EXPECT_EQ(found.size, 0u);
    m.fs.findClose(m.fs.context, search);
    // The search id was closed and is never reused, so findNext on it is kFsOther.
    EXPECT_EQ(m.fs.findNext(m.fs.context, search, &found), kFsOther);
}

// Space is counted in whole clusters per file, with the free space checked before any bytes are
// written. For example, with capacity 8192 and cluster 4096, a write of 8193 bytes needs 3
// clusters where only 2 exist, so nothing is written and the size stays 0.
TEST_F(ModelFs, WritesThatDoNotFitWriteNothing) {
    struct Case {
        const char* name;
        uint64_t capacity;
        uint32_t cluster;
        uint64_t otherFile;  // bytes of a file already on the drive
        std::vector<uint32_t> writes;
        FsError last;   // the last write's result; the earlier ones succeed
        uint64_t size;  // the file's size afterwards
    };
    const Case cases[] = {
        {"fits exactly", 8192, 4096, 0, {8192}, kFsOk, 8192},
        {"one byte past the capacity", 8192, 4096, 0, {8193}, kFsDiskFull, 0},
        {"the rest of a cluster needs no room", 4096, 4096, 0, {100, 3996}, kFsOk, 4096},
        {"a failed write leaves the earlier ones", 8192, 4096, 0, {4096, 4097}, kFsDiskFull, 4096},
        {"another file takes a whole cluster", 8192, 4096, 1, {4097}, kFsDiskFull, 0},
        {"cluster size 0 counts bytes", 10, 0, 3, {7}, kFsOk, 7},
        {"cluster size 0, a byte too many", 10, 0, 3, {8}, kFsDiskFull, 0},
    };
    for (const Case& c : cases) {
        ModelInit(&m);
        ModelSetDrive(&m, 'D', c.capacity, c.cluster, false);
        // Even a 1-byte file occupies a whole 4096-byte cluster, leaving 4096 of 8192. The
        // 4097-byte write then needs two clusters and fails.
        if (c.otherFile) ModelAddFile(&m, "D:\\other", std::string((size_t)c.otherFile, 'o'));
        FsFile file = OpenOk("D:\\f", kFsWrite, 0, kFsCreateNew);
        for (size_t i = 0; i < c.writes.size(); ++i) {
            FsError error = Write(file, std::string(c.writes[i], 'w'));
            // Only the last write of a case may fail. For {4096, 4097}, the second would bring the
            // file to 8193 bytes, 3 clusters, so it fails and the size stays 4096.
            EXPECT_EQ(error, i + 1 == c.writes.size() ? c.last : kFsOk) << c.name;
        }
        uint64_t size = 0;
        m.fs.size(m.fs.context, file, &size);
        EXPECT_EQ(size, c.size) << c.name;
        Close(file);
    }
}

// Free space is the capacity less each file's size rounded up to clusters. A delete-pending file
// keeps its clusters until its last handle closes.
TEST_F(ModelFs, FreeSpaceCountsClustersAndFreesOnRemove) {
    ModelSetDrive(&m, 'D', 40960, 4096, false);
    ModelAddFile(&m, "D:\\one", std::string(4097, '1'));
    uint64_t available = 0;
    uint32_t cluster = 0;
    ASSERT_EQ(m.fs.freeSpace(m.fs.context, "D:\\", &available, &cluster), kFsOk);
    // 4097 bytes round up to two clusters: 40960 - 8192.
    EXPECT_EQ(available, 40960u - 8192u);
    EXPECT_EQ(cluster, 4096u);
    // A delete-pending file still takes its room.
    FsFile holder = OpenOk("D:\\one", kFsRead, kFsShareAll, kFsOpenExisting);
    Remove("D:\\one");
    // Remove only made the name pending, because the handle shared delete, so its clusters still
    // count.
    EXPECT_EQ(ModelFreeBytes(&m, 'D'), 40960u - 8192u);
    Close(holder);
    EXPECT_EQ(ModelFreeBytes(&m, 'D'), 40960u);
    // freeSpace needs its path to exist: a missing folder is kFsPathNotFound, not a count for the
    // drive.
    EXPECT_EQ(m.fs.freeSpace(m.fs.context, "D:\\gone", &available, &cluster), kFsPathNotFound);
}

// The file is added while M: is still writable. Making the drive read-only afterwards refuses
// every change: writes, creates, removes, renames and folders. Reading with read sharing still
// works, and free space reads 0.
TEST_F(ModelFs, AReadOnlyVolumeChangesNothing) {
    ModelAddFile(&m, "M:\\disc.arc", "disc");
    ModelSetDrive(&m, 'M', 1 << 20, 2048, true);
    EXPECT_EQ(TryOpen("disc.arc", kFsRead, kFsShareRead), kFsOk);
    EXPECT_EQ(TryOpen("disc.arc", kFsWrite), kFsAccessDenied);
    EXPECT_EQ(TryOpen("new.arc", kFsWrite, 0, kFsCreateNew), kFsAccessDenied);
    EXPECT_EQ(Remove("disc.arc"), kFsAccessDenied);
    EXPECT_EQ(Rename("disc.arc", "other.arc", 0), kFsAccessDenied);
    EXPECT_EQ(m.fs.makeFolder(m.fs.context, "M:\\dir"), kFsAccessDenied);
    EXPECT_EQ(ModelFreeBytes(&m, 'M'), 0u);
    EXPECT_EQ(Bytes("M:\\disc.arc"), "disc");
}

// Each case sets up another program's hold or denial, repeats one operation and moves the clock by
// waitMs after each try through ModelWait, the run's wait hook. The recorded results show when the
// hold stops refusing.
TEST_F(ModelFs, OtherProgramsHoldFilesForAWhile) {
    typedef std::function<void(ModelFileSystem*)> Setup;
    typedef std::function<FsError(ModelFs*)> Op;
    const Op writeA = [](ModelFs* t) { return t->TryOpen("C:\\Games\\a.txt", kFsWrite); };
    const Op readA = [](ModelFs* t) { return t->TryOpen("C:\\Games\\a.txt", kFsRead); };
    // On success it renames the file back, so a.txt's original name and b.txt are restored and the
    // next try meets the same situation.
    const Op replaceA = [](ModelFs* t) {
        FsError error = t->Rename("C:\\Games\\b.txt", "C:\\Games\\a.txt", kFsReplace);
        if (error == kFsOk) t->Rename("C:\\Games\\a.txt", "C:\\Games\\b.txt", 0);
        return error;
    };
    const uint32_t sR = kFsShareRead;
    struct Case {
        const char* name;
        Setup setup;
        Op op;
        uint32_t waitMs;  // the clock moves on this much after each try
        std::vector<FsError> tries;
    };
    const Case cases[] = {
        {"held until 500 ms",
         [=](ModelFileSystem* m) { ModelHoldUntil(m, "C:\\Games\\a.txt", kFsRead, sR, 500); },
         writeA,
         250,
         {kFsHeld, kFsHeld, kFsOk}},
        {"held for two refusals",
         [=](ModelFileSystem* m) { ModelHoldForTries(m, "C:\\Games\\A.TXT", kFsRead, sR, 2); },
         writeA,
         0,
         {kFsHeld, kFsHeld, kFsOk, kFsOk}},
        {"held until released",
         [=](ModelFileSystem* m) { ModelHold(m, "C:\\Games\\a.txt", kFsRead, sR); },
         writeA,
         100000,
         {kFsHeld, kFsHeld, kFsHeld}},
        {"a reader sharing read leaves readers alone",
         [=](ModelFileSystem* m) { ModelHold(m, "C:\\Games\\a.txt", kFsRead, sR); },
         readA,
         0,
         {kFsOk}},
        {"open elsewhere, it cannot be replaced until 300 ms",
         [=](ModelFileSystem* m) {
             // The hold shares everything, yet replacing the open file is refused. Tries at 0 and
             // 200 ms are kFsAccessDenied, and at 400 ms the hold has ended at 300 and the rename
             // goes through.
             ModelHoldUntil(m, "C:\\Games\\a.txt", kFsRead, kFsShareAll, 300);
         },
         replaceA,
         200,
         {kFsAccessDenied, kFsAccessDenied, kFsOk}},
        {"denied until 100 ms",
         [](ModelFileSystem* m) { ModelDeny(m, "C:\\Games\\a.txt", 100, 0); },
         readA,
         100,
         {kFsAccessDenied, kFsOk}},
        {"denied for one refusal",
         [](ModelFileSystem* m) { ModelDeny(m, "C:\\Games\\a.txt", 0, 1); },
         readA,
         0,
         {kFsAccessDenied, kFsOk}},
        {"a denied name is not renamed onto",
         [](ModelFileSystem* m) { ModelDeny(m, "C:\\Games\\a.txt", 0, 2); },
         replaceA,
         0,
         {kFsAccessDenied, kFsAccessDenied, kFsOk}},
        {"a denial is by name, even of no file",
         [](ModelFileSystem* m) { ModelDeny(m, "C:\\Games\\new.txt", 50, 0); },
         [](ModelFs* t) {
             // A denial applies to the name itself, so even a create of a name that does not exist
             // is refused. On success the new file is removed again.
             FsError error = t->TryOpen("C:\\Games\\new.txt", kFsWrite, 0, kFsCreateAlways);
             if (error == kFsOk) t->Remove("C:\\Games\\new.txt");
             return error;
         },
         50,
         {kFsAccessDenied, kFsOk}},
        // Deleted while another program has it open, the name lasts as long as its handle.
        {"a pending delete waited out",
         [](ModelFileSystem* m) {
             ModelHoldUntil(m, "C:\\Games\\a.txt", kFsRead, kFsShareAll, 200);
             // Through the table, so this remove is counted. It leaves a.txt delete pending behind
             // the hold, which ends at 200 ms; after that the name is gone and a read is
             // kFsNotFound.
             m->fs.remove(m->fs.context, "C:\\Games\\a.txt");
         },
         readA,
         100,
         {kFsAccessDenied, kFsAccessDenied, kFsNotFound}},
    };
    // A fresh model per case, so holds and denials from an earlier case cannot carry over.
    for (const Case& c : cases) {
        ModelInit(&m);
        ModelAddFile(&m, "C:\\Games\\a.txt", "aaa");
        ModelAddFile(&m, "C:\\Games\\b.txt", "bbb");
        c.setup(&m);
        std::vector<FsError> tries;
        for (size_t i = 0; i < c.tries.size(); ++i) {
            tries.push_back(c.op(this));
            // Moves the clock after each try, even after the last one, so time-limited holds end
            // at the moment the expected results assume. For "held until 500 ms": tries at 0, 250
            // and 500 ms give kFsHeld, kFsHeld, kFsOk.
            ModelWait(&m, c.waitMs);
        }
        EXPECT_EQ(tries, c.tries) << c.name;
        // Holds are not listed and every TryOpen closed its handle, so the update holds nothing at
        // the end of each case.
        EXPECT_TRUE(ModelOpenHandles(&m).empty()) << c.name;
    }
}

// The hold asks for read and write and shares nothing, so both opens and removes are kFsHeld until
// it is released.
TEST_F(ModelFs, AHoldEndsWhenReleased) {
    uint32_t hold = ModelHold(&m, "C:\\Games\\a.txt", kFsRead | kFsWrite, 0);
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsRead), kFsHeld);
    EXPECT_EQ(Remove("C:\\Games\\a.txt"), kFsHeld);
    ModelRelease(&m, hold);
    // Releasing an id already ended is ignored.
    ModelRelease(&m, hold);
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsRead), kFsOk);
    // A hold on a name that does not exist is not made, and its id is 0.
    EXPECT_EQ(ModelHold(&m, "C:\\Games\\gone.txt", kFsRead, 0), 0u);
}

// Operations are numbered from 1 in call order, and a planned failure returns its error without
// running. The counter and the trace include failed calls, so the plan below picks the first
// write, the close and the first markUpdated.
TEST_F(ModelFs, EveryCallIsCountedAndPlannedFailuresChangeNothing) {
    m.tracing = true;
    m.failures[2] = kFsDeviceError;   // the first write
    m.failures[4] = kFsHeld;          // the close
    m.failures[5] = kFsAccessDenied;  // markUpdated
    FsFile file = OpenOk("C:\\Games\\a.txt", kFsWrite, 0, kFsOpenExisting);
    EXPECT_EQ(Write(file, "xyz"), kFsDeviceError);
    // The failed write moved nothing, so this one writes at offset 0 and the file reads "!aa".
    EXPECT_EQ(Write(file, "!"), kFsOk);
    EXPECT_EQ(Close(file), kFsHeld);
    EXPECT_TRUE(ModelOpenHandles(&m).empty());  // a close releases its handle whatever happens
    EXPECT_EQ(m.fs.markUpdated(m.fs.context), kFsAccessDenied);
    // The failed markUpdated left the flag unset. The next call, not planned to fail, sets it.
    EXPECT_FALSE(m.updated);
    EXPECT_EQ(m.fs.markUpdated(m.fs.context), kFsOk);
    EXPECT_TRUE(m.updated);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "!aa");
    // All six table calls are counted, the three failed ones included.
    EXPECT_EQ(m.operations, 6u);
    const std::vector<std::string> trace = {"open C:\\Games\\a.txt",
                                            "write C:\\Games\\a.txt",
                                            "write C:\\Games\\a.txt",
                                            "close C:\\Games\\a.txt",
                                            "markUpdated",
                                            "markUpdated"};
    EXPECT_EQ(m.trace, trace);
}

// From operation 3 on, every call returns kFsDeviceError and changes nothing. Calls 1 (open) and 2
// (write) ran, so the written bytes stay while the later flush, close, rename and markUpdated do
// not happen.
TEST_F(ModelFs, ACrashStopsEveryLaterCall) {
    m.crashAt = 3;
    FsFile file = OpenOk("C:\\Games\\c.txt", kFsWrite, 0, kFsCreateNew);
    EXPECT_EQ(Write(file, "half"), kFsOk);
    EXPECT_EQ(m.fs.flush(m.fs.context, file), kFsDeviceError);
    EXPECT_EQ(Close(file), kFsDeviceError);
    EXPECT_EQ(Rename("C:\\Games\\c.txt", "C:\\Games\\a.txt", kFsReplace), kFsDeviceError);
    EXPECT_EQ(m.fs.markUpdated(m.fs.context), kFsDeviceError);
    EXPECT_FALSE(m.updated);
    // Calls after the crash are still counted: 6 in all.
    EXPECT_EQ(m.operations, 6u);
    // The dead process's handle stays until the process ends; the disk is as it was left.
    EXPECT_EQ(ModelOpenHandles(&m), std::vector<std::string>{"C:\\Games\\c.txt"});
    ModelEndProcess(&m);
    EXPECT_TRUE(ModelOpenHandles(&m).empty());
    // ModelReadFile reads the current contents, unflushed bytes included, since there was no power
    // cut. The crashed rename never replaced a.txt.
    EXPECT_EQ(Bytes("C:\\Games\\c.txt"), "half");
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "aaa");
    EXPECT_EQ(Remove("C:\\Games\\c.txt"), kFsOk);
}

// Five journalled operations, and a power cut keeps exactly the first `keep` of them. Open, write
// and close are not journalled. The unflushed data never survives, so the new file comes back
// empty.
TEST_F(ModelFs, PowerCutKeepsEachPrefixOfTheJournal) {
    // Five metadata operations, none made durable, the new file's data never flushed.
    auto run = [this]() {
        ASSERT_EQ(m.fs.makeFolder(m.fs.context, "C:\\Games\\x"), kFsOk);
        FsFile file = OpenOk("C:\\Games\\x\\f", kFsWrite, 0, kFsCreateNew);
        Write(file, "unflushed");
        Close(file);
        ASSERT_EQ(Rename("C:\\Games\\x\\f", "C:\\Games\\x\\g", 0), kFsOk);
        ASSERT_EQ(Remove("C:\\Games\\old.txt"), kFsOk);
        ASSERT_EQ(m.fs.setAttributes(m.fs.context, "C:\\Games\\a.txt", kFsReadOnly), kFsOk);
    };
    typedef std::map<std::string, std::string> Tree;
    const Tree start = {{"a.txt", "aaa"}, {"b.txt", "bbb"}, {"old.txt", "old"}};
    // Each expected tree builds on the previous one. The rename replaces x\f by x\g, so `renamed`
    // starts from `folder` rather than `made`.
    Tree folder = start, made = start, renamed = start, removed;
    folder["x\\"] = "";
    made = folder;
    made["x\\f"] = "";
    renamed = folder;
    renamed["x\\g"] = "";
    removed = renamed;
    removed.erase("old.txt");
    struct Case {
        const char* name;
        uint32_t keep;
        Tree tree;
        uint32_t aAttributes;
    };
    const Case cases[] = {
        {"nothing kept", 0, start, kFsArchive},
        {"the folder", 1, folder, kFsArchive},
        {"the new file, without its data", 2, made, kFsArchive},
        {"its rename", 3, renamed, kFsArchive},
        {"the remove", 4, removed, kFsArchive},
        {"everything", 5, removed, kFsReadOnly},
        {"more than there is", 9, removed, kFsReadOnly},
    };
    for (const Case& c : cases) {
        ModelInit(&m);
        ModelAddFile(&m, "C:\\Games\\a.txt", "aaa");
        ModelAddFile(&m, "C:\\Games\\b.txt", "bbb");
        ModelAddFile(&m, "C:\\Games\\old.txt", "old");
        // Runs the same five table calls on a fresh disk for each case. The ASSERTs inside the
        // lambda return from the lambda only, and the pending count checked next shows whether all
        // five ran.
        run();
        EXPECT_EQ(ModelPendingMetadataCount(&m), 5u) << c.name;
        // keepPrefix 9 is more than the five pending operations, so everything is kept and the
        // result equals keeping all five.
        ModelPowerCut(&m, c.keep);
        EXPECT_EQ(ModelSnapshot(&m, "C:\\Games"), c.tree) << c.name;
        uint32_t attributes = 0;
        EXPECT_TRUE(ModelGetAttributes(&m, "C:\\Games\\a.txt", &attributes)) << c.name;
        EXPECT_EQ(attributes, c.aAttributes) << c.name;
        // Afterwards everything that remains is durable, so the journal holds nothing.
        EXPECT_EQ(ModelPendingMetadataCount(&m), 0u) << c.name;
    }
}

// A flush makes durable every journalled operation up to the file's latest one, and earlier ones
// with it, since the journal is in order. A write-through rename does the same for itself and
// every earlier operation.
TEST_F(ModelFs, FlushAndWriteThroughMakeTheJournalDurable) {
    // The update's way: draft, flush, put in place with a write-through rename.
    ASSERT_EQ(m.fs.makeFolder(m.fs.context, "C:\\Games\\new"), kFsOk);
    FsFile draft = OpenOk("C:\\Games\\new\\draft", kFsWrite, 0, kFsCreateNew);
    Write(draft, "new");
    // The folder made and the draft created: two pending. The write is data, not metadata.
    EXPECT_EQ(ModelPendingMetadataCount(&m), 2u);
    EXPECT_EQ(m.fs.flush(m.fs.context, draft), kFsOk);
    EXPECT_EQ(ModelPendingMetadataCount(&m), 0u);  // the folder too: the journal is in order
    Close(draft);
    ASSERT_EQ(Rename("C:\\Games\\new\\draft", "C:\\Games\\a.txt", kFsReplace), kFsOk);
    ASSERT_EQ(Rename("C:\\Games\\b.txt", "C:\\Games\\c.txt", 0), kFsOk);
    EXPECT_EQ(ModelPendingMetadataCount(&m), 2u);
    // Write-through makes this rename and both earlier pending renames durable at once.
    ASSERT_EQ(Rename("C:\\Games\\c.txt", "C:\\Games\\d.txt", kFsWriteThrough), kFsOk);
    EXPECT_EQ(ModelPendingMetadataCount(&m), 0u);
    // Nothing is pending, so cutting with keepPrefix 0 undoes nothing. a.txt holds the draft's
    // flushed "new", and d.txt holds b.txt's bytes.
    ModelPowerCut(&m, 0);
    const std::map<std::string, std::string> tree = {
        {"a.txt", "new"}, {"d.txt", "bbb"}, {"new\\", ""}};
    EXPECT_EQ(ModelSnapshot(&m, "C:\\Games"), tree);
}

// A cut brings back the bytes each file had at its last flush. The replacing rename is undone,
// restoring the old b.txt, and a delete that was only pending never happens.
TEST_F(ModelFs, PowerCutUndoesAReplacementAndKeepsOnlyFlushedBytes) {
    FsFile draft = OpenOk("C:\\Games\\draft", kFsWrite, 0, kFsCreateNew);
    Write(draft, "flushed");
    m.fs.flush(m.fs.context, draft);
    // Written after the flush and never flushed, so the power cut drops these bytes and the draft
    // reads "flushed".
    Write(draft, " and not");
    Close(draft);
    // b.txt is emptied and rewritten but never flushed, so its durable bytes remain "bbb".
    FsFile emptied = OpenOk("C:\\Games\\b.txt", kFsWrite, 0, kFsCreateAlways);
    Write(emptied, "b2");
    FsFile pending = OpenOk("C:\\Games\\a.txt", kFsRead, kFsShareAll, kFsOpenExisting);
    ASSERT_EQ(Remove("C:\\Games\\a.txt"), kFsOk);
    // b.txt is open through the `emptied` handle, and NTFS will not supersede an open file, so
    // this first replacement is refused until that handle closes.
    ASSERT_EQ(Rename("C:\\Games\\draft", "C:\\Games\\b.txt", kFsReplace), kFsAccessDenied);
    Close(emptied);
    ASSERT_EQ(Rename("C:\\Games\\draft", "C:\\Games\\b.txt", kFsReplace), kFsOk);
    m.fs.markUpdated(m.fs.context);
    // Exactly one journalled operation is pending, and keepPrefix 0 undoes it, which puts the old
    // b.txt back under its name.
    ASSERT_EQ(ModelPendingMetadataCount(&m), 1u);
    ModelPowerCut(&m, 0);
    // The replaced file is back with its durable bytes; the draft keeps what was flushed; the
    // delete never ran, its handle being gone with the power.
    const std::map<std::string, std::string> tree = {
        {"a.txt", "aaa"}, {"b.txt", "bbb"}, {"draft", "flushed"}};
    EXPECT_EQ(ModelSnapshot(&m, "C:\\Games"), tree);
    EXPECT_FALSE(ModelIsDeletePending(&m, "C:\\Games\\a.txt"));
    EXPECT_TRUE(ModelOpenHandles(&m).empty());
    EXPECT_TRUE(m.updated);
    // The power cut dropped every handle, so `pending` is now an unknown id and closing it is
    // kFsOther.
    EXPECT_EQ(Close(pending), kFsOther);
}

// Snapshot keys are relative paths as the names were created, with folders ending in a backslash.
// A folder and a file with the same double-byte stem stay distinct entries.
TEST_F(ModelFs, SnapshotAndOpenHandles) {
    ModelAddFolder(&m, "C:\\Games\\help\\\x95\x5C");
    ModelAddFile(&m, "C:\\Games\\help\\\x95\x5C.htm", "<p>");
    const std::map<std::string, std::string> tree = {
        {"a.txt", "aaa"},         {"b.txt", "bbb"}, {"help\\", ""}, {"help\\\x95\x5C.htm", "<p>"},
        {"help\\\x95\x5C\\", ""},
    };
    // Asked in lower case, the folder is still found, and the keys keep the created spellings.
    EXPECT_EQ(ModelSnapshot(&m, "c:\\games"), tree);
    EXPECT_TRUE(ModelSnapshot(&m, "C:\\Games\\a.txt").empty());
    FsFile one = OpenOk("C:\\Games\\help\\\x95\x5C.htm", kFsRead, kFsShareRead, kFsOpenExisting);
    FsFile two = OpenOk("C:\\games\\B.TXT", kFsRead, kFsShareRead, kFsOpenExisting);
    // A hold of another program is a handle, but ModelOpenHandles does not list it.
    ModelHold(&m, "C:\\Games\\a.txt", kFsRead, kFsShareAll);
    const std::vector<std::string> open = {"C:\\Games\\help\\\x95\x5C.htm", "C:\\Games\\b.txt"};
    // Listed in the order the handles were opened, with the stored spelling: "C:\games\B.TXT"
    // appears as "C:\Games\b.txt".
    EXPECT_EQ(ModelOpenHandles(&m), open);
    Close(one);
    Close(two);
    EXPECT_TRUE(ModelOpenHandles(&m).empty());
}

// The hook runs before every counted call, a planned failure's and a crash's included, and another
// program acts there through the uncounted helpers: under the table's own rules, written through.
TEST_F(ModelFs, AnotherProgramActsBetweenAnyTwoOperations) {
    std::vector<std::string> seen;
    // Records each counted call's number, name and path. At operation 2, as another program, it
    // writes c.txt through the uncounted helper, which neither bumps the counter nor is subject to
    // the plans.
    m.beforeOperation = [&](uint32_t operation, const char* name, const std::string& path) {
        seen.push_back(std::to_string(operation) + " " + name + " " + path);
        if (operation == 2) {
            EXPECT_EQ(ModelWrite(&m, "C:\\Games\\c.txt", "ccc"), kFsOk);
        }
    };
    // Operation numbers are made relative to the current count, so the plan names the close
    // (base+2) and the remove (base+3) whatever SetUp did.
    uint32_t base = m.operations;
    m.failures[base + 2] = kFsOther;
    m.crashAt = base + 3;
    // TryOpen returns the open's result. The close's planned kFsOther is ignored there, yet the
    // hook still ran before it.
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsRead), kFsOk);  // open and close: 1 and 2
    // Operation base+3 is the crash. The hook still runs before it, which is why `seen` holds
    // three entries.
    EXPECT_EQ(Remove("C:\\Games\\b.txt"), kFsDeviceError);
    m.beforeOperation = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], std::to_string(base + 3) + " remove C:\\Games\\b.txt");
    // ModelWrite from the hook went through every rule but not through the counter.
    EXPECT_EQ(m.operations, base + 3) << "the other program's calls are not counted";
    EXPECT_EQ(ModelPendingMetadataCount(&m), 0u) << "written through";
    // Ends the crashed process and clears the plans, so the table's calls below run normally.
    ModelEndProcess(&m);

    // The update holds a.txt, for read and sharing read only, so the other program's write and
    // remove find it held, and replacing it is refused because it is open.
    FsFile file = OpenOk("C:\\Games\\a.txt", kFsRead, kFsShareRead, kFsOpenExisting);
    struct Case {
        const char* name;
        std::function<FsError()> act;
        FsError error;
    };
    const Case cases[] = {
        {"write over a file the update holds",
         [&] { return ModelWrite(&m, "C:\\Games\\a.txt", "x"); }, kFsHeld},
        {"remove it", [&] { return ModelRemove(&m, "C:\\Games\\a.txt"); }, kFsHeld},
        {"rename another over it",
         [&] { return ModelRename(&m, "C:\\Games\\c.txt", "C:\\Games\\a.txt", kFsReplace); },
         kFsAccessDenied},
        {"rename a free file",
         [&] { return ModelRename(&m, "C:\\Games\\c.txt", "C:\\Games\\d.txt", 0); }, kFsOk},
        {"make a folder", [&] { return ModelMakeFolder(&m, "C:\\Games\\sub"); }, kFsOk},
        {"remove it again", [&] { return ModelRemoveFolder(&m, "C:\\Games\\sub"); }, kFsOk},
        {"remove a file", [&] { return ModelRemove(&m, "C:\\Games\\d.txt"); }, kFsOk},
    };
    for (const Case& c : cases) EXPECT_EQ(c.act(), c.error) << c.name;
    Close(file);
    // The plans affect only the update's counted calls, so the other program's write at this
    // moment is not failed.
    m.crashAt = m.operations + 1;
    EXPECT_EQ(ModelWrite(&m, "C:\\Games\\e.txt", "eee"), kFsOk) << "the update's crash is its own";
    // Every helper call was written through, so nothing is pending and keepPrefix 0 takes nothing
    // back: e.txt and the removal of d.txt survive.
    ModelPowerCut(&m, 0);
    EXPECT_EQ(Bytes("C:\\Games\\e.txt"), "eee") << "a power cut keeps what another program did";
    EXPECT_FALSE(ModelExists(&m, "C:\\Games\\d.txt"));
}

// A FAT-like volume: no links, no identity; a rename into another folder is two steps, and a power
// cut between them leaves two copies of the file's flushed bytes. NTFS's renames stay whole.
TEST_F(ModelFs, FatVolumeRenamesIntoAnotherFolderInTwoSteps) {
    // Changes drive C to FAT-like after SetUp: identity and link become kFsNotSupported, and a
    // rename into another folder journals two operations, the new name and then the removal of the
    // old one.
    ModelSetVolumeKind(&m, 'C', kModelFat);
    ASSERT_TRUE(ModelAddFolder(&m, "C:\\Games\\stage"));
    FsFileId id;
    EXPECT_EQ(m.fs.identity(m.fs.context, "C:\\Games\\a.txt", &id), kFsNotSupported);
    EXPECT_EQ(m.fs.link(m.fs.context, "C:\\Games\\a.txt", "C:\\Games\\a.lnk"), kFsNotSupported);
    struct Case {
        const char* name;
        uint32_t keep;
        bool atOld, atNew;
    };
    const Case cases[] = {
        {"neither half kept", 0, true, false},
        {"only the new name made", 1, true, true},
        {"both halves", 2, false, true},
    };
    // The same rename is repeated for each case. After each cut, the loop puts the disk back to
    // a.txt alone at its old name: it removes the stage copy if there is one and re-adds a.txt if
    // it is gone. Both helpers are durable, so each case starts with nothing pending.
    for (const Case& c : cases) {
        ASSERT_EQ(Rename("C:\\Games\\a.txt", "C:\\Games\\stage\\a.txt", 0), kFsOk) << c.name;
        EXPECT_FALSE(ModelExists(&m, "C:\\Games\\a.txt")) << c.name;
        // Two pending operations: the new name made and the old one removed.
        ASSERT_EQ(ModelPendingMetadataCount(&m), 2u) << c.name;
        ModelPowerCut(&m, c.keep);
        EXPECT_EQ(Bytes("C:\\Games\\a.txt"), c.atOld ? "aaa" : "(none)") << c.name;
        EXPECT_EQ(Bytes("C:\\Games\\stage\\a.txt"), c.atNew ? "aaa" : "(none)") << c.name;
        if (c.atNew) {
            ASSERT_EQ(ModelRemove(&m, "C:\\Games\\stage\\a.txt"), kFsOk);
        }
        if (!c.atOld) {
            ASSERT_TRUE(ModelAddFile(&m, "C:\\Games\\a.txt", "aaa"));
        }
    }
    // Killed during a written-through rename of that kind: it ran, but a power cut may tear it.
    m.crashAt = m.operations + 1;
    // The crash is at this rename. It runs but returns kFsDeviceError before its write-through, so
    // both halves stay pending.
    EXPECT_EQ(Rename("C:\\Games\\a.txt", "C:\\Games\\stage\\a.txt", kFsWriteThrough),
              kFsDeviceError);
    EXPECT_EQ(ModelPendingMetadataCount(&m), 2u);
    // Keeping only the first half leaves the file under both names, each with the flushed "aaa".
    ModelPowerCut(&m, 1);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "aaa");
    EXPECT_EQ(Bytes("C:\\Games\\stage\\a.txt"), "aaa");
    // Within one folder, and on NTFS, a rename is one step.
    EXPECT_EQ(Rename("C:\\Games\\b.txt", "C:\\Games\\c.txt", 0), kFsOk);
    // Within one folder the FAT rename is a single operation. The power cut above left nothing
    // pending, so the count is 1.
    EXPECT_EQ(ModelPendingMetadataCount(&m), 1u);
    ModelSetVolumeKind(&m, 'C', kModelNtfs);
    EXPECT_EQ(Rename("C:\\Games\\c.txt", "C:\\Games\\stage\\c.txt", 0), kFsOk);
    // On NTFS the move into stage is one operation, added to the one already pending: 2.
    EXPECT_EQ(ModelPendingMetadataCount(&m), 2u);
    m.crashAt = m.operations + 1;
    // On NTFS a rename at the crash point does not run at all, unlike the FAT write-through case
    // above.
    EXPECT_EQ(Rename("C:\\Games\\a.txt", "C:\\Games\\stage\\b.txt", 0), kFsDeviceError);
    EXPECT_TRUE(ModelExists(&m, "C:\\Games\\a.txt")) << "a killed NTFS rename never ran";
}

// A drive not ready fails every operation on it, by path or by handle, with the error chosen,
// until it is ready again; the test still reads what it holds.
TEST_F(ModelFs, DriveNotReadyFailsEveryOperationOnIt) {
    // Opened before the drive goes not ready, so the handle's operations can be checked too, and
    // its write works once the drive is back.
    FsFile file = OpenOk("C:\\Games\\a.txt", kFsRead | kFsWrite, 0, kFsOpenExisting);
    // Checks both failures a drive can have: not ready (kFsDeviceError) and a letter gone
    // (kFsPathNotFound).
    for (FsError error : {kFsDeviceError, kFsPathNotFound}) {
        ModelSetDriveReady(&m, 'C', error);
        uint32_t attributes;
        uint64_t available;
        uint32_t cluster;
        EXPECT_EQ(Attributes("C:\\Games", &attributes), error);
        EXPECT_EQ(TryOpen("C:\\Games\\b.txt", kFsRead), error);
        EXPECT_EQ(Rename("C:\\Games\\b.txt", "C:\\Games\\c.txt", 0), error);
        EXPECT_EQ(Remove("C:\\Games\\b.txt"), error);
        EXPECT_EQ(m.fs.freeSpace(m.fs.context, "C:\\", &available, &cluster), error);
        EXPECT_EQ(Write(file, "x"), error);
        EXPECT_EQ(m.fs.flush(m.fs.context, file), error);
        // M: is ready. Opening its root as a file fails with kFsAccessDenied, as for any folder,
        // not with C:'s error.
        EXPECT_EQ(TryOpen("M:\\", kFsRead), kFsAccessDenied) << "another drive is not touched";
        // The test's uncounted reads still see C:'s contents while the drive is not ready.
        EXPECT_EQ(Bytes("C:\\Games\\b.txt"), "bbb");
    }
    ModelSetDriveReady(&m, 'C', kFsOk);
    // The failed writes wrote nothing and left the offset at 0, so "A" replaces the first byte:
    // "Aaa".
    EXPECT_EQ(Write(file, "A"), kFsOk);
    Close(file);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "Aaa");
}

// A folder's short name and a substituted drive lead to the same folder, with one identity.
TEST_F(ModelFs, ShortNamesAndSubstitutedDrivesSpellTheSameFolder) {
    // A folder can be reached through its short name and through a substituted drive. Every
    // spelling must give the same identity as the long path, and changes made through one spelling
    // show up under the long one.
    ASSERT_TRUE(ModelAddFolder(&m, "C:\\Games\\Hoshi"));
    ASSERT_TRUE(ModelAddShortName(&m, "C:\\Games", "GAMES~1"));
    ASSERT_TRUE(ModelAddShortName(&m, "C:\\Games\\Hoshi", "HOSHI~1"));
    EXPECT_FALSE(ModelAddShortName(&m, "C:\\Games\\a.txt", "A~1.TXT")) << "folders only";
    // ".." stops at a substituted drive's root, as GetFullPathName works on the text.
    ModelSubstDrive(&m, 'S', "C:\\Games");
    FsFileId real, other;
    ASSERT_EQ(m.fs.identity(m.fs.context, "C:\\Games\\Hoshi", &real), kFsOk);
    // "S:\..\Hoshi" resolves to S:\Hoshi, since ".." stops at the substituted drive's root, so it
    // is the same folder as the long path.
    for (const char* spelling : {"C:\\GAMES~1\\Hoshi", "c:\\games~1\\hoshi~1", "S:\\Hoshi",
                                 "S:\\HOSHI~1", "S:\\..\\Hoshi"}) {
        ASSERT_EQ(m.fs.identity(m.fs.context, spelling, &other), kFsOk) << spelling;
        EXPECT_TRUE(SameFileId(real, other)) << spelling;
    }
    FsFile file = OpenOk("S:\\HOSHI~1\\new.txt", kFsWrite, 0, kFsCreateNew);
    EXPECT_EQ(Write(file, "n"), kFsOk);
    Close(file);
    EXPECT_EQ(Bytes("C:\\Games\\Hoshi\\new.txt"), "n");
    // The short name resolves to the existing Hoshi folder, so makeFolder finds it taken.
    EXPECT_EQ(m.fs.makeFolder(m.fs.context, "C:\\Games\\HOSHI~1"), kFsExists);
    // Both paths lead to drive C, so this is a rename on one drive, not a cross-drive kFsOther.
    EXPECT_EQ(Rename("S:\\a.txt", "C:\\GAMES~1\\Hoshi\\a.txt", 0), kFsOk);
    EXPECT_EQ(Bytes("C:\\Games\\Hoshi\\a.txt"), "aaa");
    ModelSetDriveReady(&m, 'C', kFsDeviceError);
    // S: leads to C:, so a drive not ready on C: fails operations through S: with C:'s error.
    EXPECT_EQ(TryOpen("S:\\b.txt", kFsRead), kFsDeviceError) << "the drive under it is not ready";
}

// A rename from one name of a file onto another name of it: both stay (Wine), or, as NTFS does
// it, the source name goes.
TEST_F(ModelFs, RenameOntoAnotherNameOfTheSameFile) {
    // Runs with both settings. After the non-dropping run the extra name is removed, so the second
    // iteration's link can make it again instead of finding it taken.
    for (bool drops : {false, true}) {
        m.renameDropsLinkedSource = drops;
        ASSERT_EQ(m.fs.link(m.fs.context, "C:\\Games\\a.txt", "C:\\Games\\a.lnk"), kFsOk);
        EXPECT_EQ(Rename("C:\\Games\\a.lnk", "C:\\Games\\a.txt", kFsReplace), kFsOk);
        EXPECT_EQ(ModelExists(&m, "C:\\Games\\a.lnk"), !drops);
        EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "aaa");
        if (!drops) {
            ASSERT_EQ(Remove("C:\\Games\\a.lnk"), kFsOk);
        }
    }
}
}  // namespace

// Hard links: two names of one file share its bytes and attributes, its sharing and its space;
// removing or renaming over one name leaves the other; a rename between them changes nothing.
TEST_F(ModelFs, HardLinksAreNamesOfOneFile) {
    // The link is made through the table, so each call is counted and journalled like any other
    // name created.
    auto link = [&](const char* existing, const char* to) {
        return m.fs.link(m.fs.context, existing, to);
    };
    // Measured before linking: a second name adds no clusters, since the file is counted once.
    uint64_t freeBefore = ModelFreeBytes(&m, 'C');
    ASSERT_EQ(link("C:\\Games\\a.txt", "C:\\Games\\a.lnk"), kFsOk);
    EXPECT_EQ(ModelFreeBytes(&m, 'C'), freeBefore) << "one file, counted once";
    FsFile file = OpenOk("C:\\Games\\a.lnk", kFsWrite, 0, kFsOpenExisting);
    EXPECT_EQ(Write(file, "A"), kFsOk);
    // The handle opened through a.lnk asks for write and shares nothing, and sharing is the
    // file's, so a read through a.txt is kFsHeld.
    EXPECT_EQ(TryOpen("C:\\Games\\a.txt", kFsRead), kFsHeld) << "the file is held, by any name";
    EXPECT_EQ(Rename("C:\\Games\\b.txt", "C:\\Games\\a.txt", kFsReplace), kFsAccessDenied)
        << "an open file is not superseded, by any name";
    Close(file);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "Aaa");
    // Attributes belong to the file, so setting read-only through a.txt shows through a.lnk. It is
    // cleared again so the renames below are not refused for read-only.
    EXPECT_EQ(m.fs.setAttributes(m.fs.context, "C:\\Games\\a.txt", kFsReadOnly), kFsOk);
    uint32_t attributes = 0;
    EXPECT_EQ(Attributes("C:\\Games\\a.lnk", &attributes), kFsOk);
    EXPECT_EQ(attributes, (uint32_t)kFsReadOnly);
    EXPECT_EQ(m.fs.setAttributes(m.fs.context, "C:\\Games\\a.txt", kFsNormal), kFsOk);

    // Between two names of one file: nothing changes.
    EXPECT_EQ(Rename("C:\\Games\\a.lnk", "C:\\Games\\a.txt", 0), kFsExists);
    // A rename between two names of one file succeeds and changes nothing while
    // renameDropsLinkedSource is not set, so a.lnk is still there.
    EXPECT_EQ(Rename("C:\\Games\\a.lnk", "C:\\Games\\a.txt", kFsReplace), kFsOk);
    EXPECT_TRUE(ModelExists(&m, "C:\\Games\\a.lnk"));
    // Another file renamed over one name: the other keeps the old file.
    EXPECT_EQ(Rename("C:\\Games\\b.txt", "C:\\Games\\a.txt", kFsReplace), kFsOk);
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "bbb");
    EXPECT_EQ(Bytes("C:\\Games\\a.lnk"), "Aaa");
    EXPECT_EQ(Remove("C:\\Games\\a.lnk"), kFsOk);
    // a.txt held three bytes, one 4096-byte cluster. Once its last name a.lnk is removed, that
    // cluster is free; b.txt's cluster is still used, now under a.txt.
    EXPECT_EQ(ModelFreeBytes(&m, 'C'), freeBefore + 4096) << "a.txt's old bytes are free now";

    struct Case {
        const char* name;
        const char* existing;
        const char* to;
        FsError error;
    };
    const Case cases[] = {
        {"the name is taken", "C:\\Games\\a.txt", "C:\\Games\\A.TXT", kFsExists},
        {"no such file", "C:\\Games\\none.txt", "C:\\Games\\n.lnk", kFsNotFound},
        {"a folder", "C:\\Games", "C:\\g.lnk", kFsAccessDenied},
        {"its folder missing", "C:\\Games\\a.txt", "C:\\none\\a.lnk", kFsPathNotFound},
        {"another drive", "C:\\Games\\a.txt", "M:\\a.lnk", kFsOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link(c.existing, c.to), c.error) << c.name;
    }
    // A program holding the file without sharing does not stand in the way: the link opens it
    // for its attributes alone.
    uint32_t hold = ModelHold(&m, "C:\\Games\\a.txt", kFsRead | kFsWrite, 0);
    // link opens the file for its attributes alone, an open that is never checked against sharing,
    // so the hold that shares nothing does not stop it.
    EXPECT_EQ(link("C:\\Games\\a.txt", "C:\\Games\\held.lnk"), kFsOk);
    ModelRelease(&m, hold);
    // With the volumes marked as having no hard links, link fails with kFsNotSupported and makes
    // no name.
    m.noHardLinks = true;
    EXPECT_EQ(link("C:\\Games\\a.txt", "C:\\Games\\fat.lnk"), kFsNotSupported);
    EXPECT_FALSE(ModelExists(&m, "C:\\Games\\fat.lnk"));
}

// A name a link made is metadata like a file made: a power cut before it is durable takes it.
TEST_F(ModelFs, PowerCutTakesALinkNotYetDurable) {
    // The link's new name is one journalled operation. It was never made durable, so keepPrefix 0
    // undoes it while the original name keeps its durable bytes.
    ASSERT_EQ(m.fs.link(m.fs.context, "C:\\Games\\a.txt", "C:\\Games\\a.lnk"), kFsOk);
    ASSERT_EQ(ModelPendingMetadataCount(&m), 1u);
    ModelPowerCut(&m, 0);
    EXPECT_FALSE(ModelExists(&m, "C:\\Games\\a.lnk"));
    EXPECT_EQ(Bytes("C:\\Games\\a.txt"), "aaa");
}
