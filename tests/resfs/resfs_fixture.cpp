// Shared fixture of the resource file system tests (see resfs_fixture.h).
#include "tests/resfs/resfs_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "resfs/cp932_lower.h"
#include "resfs/mounts.h"
#include "resfs/name_hash.h"

// Appends little-endian, low byte first, so 0x12345678 becomes 78 56 34 12.
static void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back((char)(v >> (8 * i)));
}

// Lays out a 16-byte magic, the file count and two zero words, then (hash, offset) pairs sorted by
// hash. An end pair of 0xFFFFFFFF and the end-of-data offset follows, and then the file data.
std::string BuildArchive(const std::vector<ArchiveFile>& files, const char* overrideName,
                         uint32_t offsetOverride) {
    struct Entry {
        uint32_t hash;
        uint32_t offset;
    };
    std::vector<Entry> entries;
    // The first data offset is the 28-byte header plus 8 bytes per file and 8 for the end pair;
    // one file gives 44.
    uint32_t offset = 28 + 8 * (uint32_t)(files.size() + 1);
    std::string data;
    for (const ArchiveFile& f : files) {
        uint32_t entryOffset = offset + (uint32_t)data.size();
        // Only the recorded offset of the named file changes. Its data is still written in its
        // usual place.
        if (overrideName && f.name == overrideName) entryOffset = offsetOverride;
        entries.push_back({ComputeLookupKey(f.name.c_str()), entryOffset});
        data += f.data;
    }
    // Pairs are written in ascending hash order whatever the order of the files.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    std::string out("VorlinArcV1.000\0", 16);
    PutU32(&out, (uint32_t)files.size());
    PutU32(&out, 0);
    PutU32(&out, 0);
    for (const Entry& e : entries) {
        PutU32(&out, e.hash);
        PutU32(&out, e.offset);
    }
    PutU32(&out, 0xFFFFFFFFu);
    PutU32(&out, offset + (uint32_t)data.size());
    return out + data;
}

void MediaFolder::SetUp() { ForgetAllMounts(); }

void MediaFolder::TearDown() { ForgetAllMounts(); }

// Creates each parent folder, one per backslash, before writing the file: "a\\b\\c.dat" makes "a",
// then "a\\b".
void MediaFolder::Put(const std::string& relative, const std::string& data) {
    std::string path = media.path;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('\\', start);
        if (slash == std::string::npos) break;
        MakeFolder(media.path + "\\" + relative.substr(0, slash));
        start = slash + 1;
    }
    WriteBytes(media.path + "\\" + relative, data);
}

std::string MediaFolder::CurrentDirectory() {
    return CurrentFolder();
}

// A thread watches this process for dialogs until action returns. For each one it records the
// text, presses Retry and waits for the window to close. texts is read only after join.
std::vector<std::string> RetryEveryBox(const std::function<void()>& action) {
    std::vector<std::string> texts;
    std::atomic<bool> done(false);
    std::thread driver([&] {
        while (!done) {
            WindowSeen box;
            if (WaitForDialog(GetCurrentProcessId(), nullptr, &box, 100)) {
                texts.push_back(box.text);
                PressButton(box.window, IDRETRY);
                WaitForWindowGone(box.window);
            }
        }
    });
    action();
    done = true;
    driver.join();
    return texts;
}

// Reads up to limit bytes and closes the stream. A null stream yields "<null>", so a failed open
// shows up in the comparison.
std::string ReadStream(FILE* file, size_t limit) {
    std::string text;
    if (!file) return "<null>";
    int c;
    while (text.size() < limit && (c = fgetc(file)) != EOF) text.push_back((char)c);
    fclose(file);
    return text;
}
