// Fuzz target: a commit journal of arbitrary bytes through ParseJournalOfRun. Properties:
//  - the parser never reads outside the input (AddressSanitizer: the buffer is exact);
//  - a text that does not parse hands out nothing;
//  - a journal that parses keeps the format's rules: a format of 1 to 4; a run of its own from the
//    second format on, none in the first; stage folders from the third on; DRAFTED only in the
//    fourth, and then every file line, and only a file line, carries its proof; every name may
//    stand in a journal; folders before files;
//  - the writer of its format (the first, third and fourth have one) gives it back: the text parses
//    to the same entries, run, folder and state;
//  - a journal whose END digest this harness mends after a mutation obeys the same rules.
// Random inputs almost never carry the right END digest, so the seeds are valid journals and the
// harness mends the digest of mutated ones itself.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "update/core/journal_format.h"
#include "update/core/sum_file.h"

static void Check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "property violated: %s\n", what);
        abort();
    }
}

struct Parsed {
    bool ok;
    JournalRun run;
    std::vector<JournalEntry> entries;
};

// Parses from an allocation of exactly the text's size.
static Parsed ParseCopy(const std::string& text) {
    uint8_t* bytes = (uint8_t*)malloc(text.size() ? text.size() : 1);
    memcpy(bytes, text.data(), text.size());
    JournalEntry* entries = (JournalEntry*)&bytes;  // must be replaced
    uint32_t count = 12345;
    Parsed p = {};
    p.ok = ParseJournalOfRun(bytes, text.size(), &entries, &count, &p.run);
    free(bytes);
    if (!p.ok) {
        Check(entries == nullptr && count == 0, "failure hands out nothing");
        return p;
    }
    Check((count == 0) == (entries == nullptr), "null exactly when empty");
    if (count) p.entries.assign(entries, entries + count);
    free(entries);
    return p;
}

static void CheckRules(const Parsed& p) {
    const JournalRun& run = p.run;
    Check(run.format >= 1 && run.format <= 4, "format");
    Check((run.runId != 0) == (run.format >= 2), "a run from the second format on");
    Check(run.staged == (run.format >= 3), "stage folders from the third format on");
    Check(!run.drafted || run.format == 4, "DRAFTED only in the fourth format");
    Check(memchr(run.folder, 0, sizeof run.folder) != nullptr, "folder terminated");
    Check(p.entries.size() <= kJournalMaxEntries, "entry count");
    bool filesBegun = false;
    for (const JournalEntry& e : p.entries) {
        Check(memchr(e.name, 0, sizeof e.name) != nullptr, "name terminated");
        Check(IsValidJournalName(e.name), "name may stand in a journal");
        Check(e.kind == 'D' || e.kind == 'R' || e.kind == 'A', "kind");
        Check(!(e.kind == 'D' && filesBegun), "folders before files");
        filesBegun = filesBegun || e.kind != 'D';
        Check(e.proven == (run.drafted && e.kind != 'D'), "a proof exactly on drafted file lines");
    }
}

static bool Same(const Parsed& a, const Parsed& b) {
    if (a.entries.size() != b.entries.size() || a.run.runId != b.run.runId ||
        strcmp(a.run.folder, b.run.folder) != 0 || a.run.drafted != b.run.drafted) {
        return false;
    }
    for (size_t i = 0; i < a.entries.size(); i++) {
        const JournalEntry &x = a.entries[i], &y = b.entries[i];
        if (x.kind != y.kind || strcmp(x.name, y.name) != 0 || x.proven != y.proven ||
            x.size != y.size || x.digest != y.digest) {
            return false;
        }
    }
    return true;
}

// The journal written again by the writer of its format; false for the second, which has none.
static bool Rewrite(const Parsed& p, std::string* text) {
    size_t length = 0;
    char* written = nullptr;
    const JournalEntry* entries = p.entries.data();
    uint32_t count = (uint32_t)p.entries.size();
    switch (p.run.format) {
        case 1:
            written = WriteJournal(entries, count, &length);
            break;
        case 3:
            written = WriteJournalOfRun(entries, count, p.run.runId, p.run.folder, &length);
            break;
        case 4:
            written = WriteRunJournal(entries, count, p.run.runId, p.run.folder, p.run.drafted,
                                      &length);
            break;
        default:
            return false;
    }
    Check(written != nullptr, "a parsed journal can be written again");
    text->assign(written, length);
    free(written);
    return true;
}

static void CheckText(const std::string& text) {
    Parsed p = ParseCopy(text);
    if (!p.ok) return;
    CheckRules(p);
    std::string again;
    if (!Rewrite(p, &again)) return;
    Parsed back = ParseCopy(again);
    Check(back.ok, "the rewritten journal parses");
    Check(back.run.format == p.run.format, "the rewritten journal keeps its format");
    Check(Same(p, back), "the rewritten journal gives the same entries");
}

// The text with its END line's digest made anew over every line before it.
static std::string Mended(const std::string& text) {
    size_t end = text.rfind("END ");
    if (end == std::string::npos || (end > 0 && text[end - 1] != '\n')) return text;
    // The digest is taken over lines ended by LF alone.
    std::string body;
    for (size_t i = 0; i < end; i++) {
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') continue;
        body += text[i];
    }
    char line[32];
    snprintf(line, sizeof line, "END %016llx\n",
             (unsigned long long)ComputeSumDigest(body.data(), body.size()));
    return text.substr(0, end) + line;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    CheckText(text);
    std::string mended = Mended(text);
    if (mended != text) CheckText(mended);
    return 0;
}
