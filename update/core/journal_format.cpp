// The commit journal's text (see journal_format.h).
#include "update/core/journal_format.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resfs/cp932_lower.h"
#include "update/core/sum_file.h"
#include "update/core/update_fs.h"

// Writes and reads the commit journal's text. A journal is a header line naming its format (1 to
// 4); from format 2 on, a RUN line and a FOLDER line; in format 4, a state line; then one line per
// entry, folder entries ('D') before file entries ('R', 'A'); and last an END line with the digest
// of every line before it. WriteJournalText builds this text, and ParseJournalOfRun reads it back,
// feeding each accepted line and an LF into the same digest. A text is accepted only when the
// digests agree and END is its last line. The side names of entries (drafts ".new", backups
// ".old") are derived from an entry's name, its index and the run id.
const char kJournalName[] = "~vup-journal.txt";
const char kJournalNextName[] = "~vup-journal.new";
const char kCommittedJournalName[] = "~vup-done.txt";

// The parser's format is one plus the index of the header that matched: format 2 and above add the
// RUN and FOLDER lines, 3 and above mean staged side files, and 4 adds the state line.
static const char kHeader[] = "VORLIN-JOURNAL 1";
static const char kHeader2[] = "VORLIN-JOURNAL 2";
static const char kHeader3[] = "VORLIN-JOURNAL 3";
static const char kHeader4[] = "VORLIN-JOURNAL 4";
static const char kDrafting[] = "STATE DRAFTING";
// In a DRAFTED journal each file line carries its size and digest between its kind and its name.
static const char kDrafted[] = "STATE DRAFTED";

// An install folder as a journal records it: 1 to 259 bytes, no byte below 0x20.
static bool IsValidFolderText(const char* folder) {
    size_t n = strlen(folder);
    if (n == 0 || n > kJournalMaxNameBytes) return false;
    for (size_t i = 0; i < n; i++) {
        if ((uint8_t)folder[i] < 0x20) return false;
    }
    return true;
}

// Walks the name byte by byte. A code page 932 lead byte takes its trail byte with it, so a trail
// byte is never read as a backslash or a control byte. The name is split at backslashes, and an
// empty, "." or ".." part fails, so a leading, trailing or doubled backslash is refused, as is
// "a\..\b".
bool IsValidJournalName(const char* name) {
    size_t n = strlen(name);
    if (n == 0 || n > kJournalMaxNameBytes) return false;
    size_t partStart = 0;
    // The loop runs up to the terminator at i == n so that the last part is checked too.
    for (size_t i = 0; i <= n; i++) {
        unsigned char b = (unsigned char)name[i];
        if (i < n && IsCp932LeadByte(b)) {
            if (i + 1 >= n) return false;  // a lead byte without its trail byte
            i++;
            continue;
        }
        if (i < n && (b < 0x20 || b == '/' || b == ':')) return false;
        if (i == n || b == '\\') {
            size_t partLength = i - partStart;
            if (partLength == 0) return false;
            if (partLength == 1 && name[partStart] == '.') return false;
            if (partLength == 2 && name[partStart] == '.' && name[partStart + 1] == '.')
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

bool JournalSideName(const char* name, uint32_t index, const char* extension, char* out) {
    return JournalSideNameOfRun(name, 0, false, index, extension, out);
}

bool JournalSideNameOfRun(const char* name, uint32_t runId, bool staged, uint32_t index,
                          const char* extension, char* out) {
    // Keeps the name's folder part, up to and including its last backslash, and puts the side name
    // in place of its file part: index 5 with ".new" gives "data\a.bin" -> "data\~vup00000005.new"
    // for run 0, and "data\~vup0000123400000005.new" for run 0x1234.
    const char* separator = FindLastCp932Separator(name, "\\");
    size_t folder = separator ? (size_t)(separator - name) + 1 : 0;
    char side[64];
    if (runId == 0) {
        snprintf(side, sizeof side, "~vup%08x%s", (unsigned)index, extension);
    } else if (staged) {
        snprintf(side, sizeof side, "~vup%08x%04x.stg\\~vup%08x%08x%s", (unsigned)runId,
                 (unsigned)(index / kJournalStageFiles) & 0xFFFF, (unsigned)runId, (unsigned)index,
                 extension);
    } else {
        snprintf(side, sizeof side, "~vup%08x%08x%s", (unsigned)runId, (unsigned)index, extension);
    }
    // The joined name must stay within kJournalMaxNameBytes, so `out` needs that many bytes plus
    // the terminator.
    if (folder + strlen(side) > kJournalMaxNameBytes) return false;
    memcpy(out, name, folder);
    strcpy(out + folder, side);
    return true;
}

static bool IsHexRun(const char* text, size_t count) {
    for (size_t i = 0; i < count; i++) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Folds only ASCII letters, so a code page 932 byte is compared as it is.
static bool SameLetters(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsUpdateSideFileName(const char* name) {
    size_t n = strlen(name);
    if (n < 4 || !SameLetters(name, "~vup", 4)) return false;
    // 12 bytes is "~vup", 4 hex digits and ".tmp"; 16 bytes is the run-0 form (8 hex digits, the
    // index); 24 bytes holds 16 hex digits (run id, then index). Only ".new" and ".old" count for
    // the last two.
    if (n == 12) return IsHexRun(name + 4, 4) && SameLetters(name + 8, ".tmp", 4);
    if (n == 16 || n == 24) {
        return IsHexRun(name + 4, n - 8) &&
               (SameLetters(name + n - 4, ".new", 4) || SameLetters(name + n - 4, ".old", 4));
    }
    return false;
}

bool IsUpdateStageFolderName(const char* name) {
    // 20 bytes: "~vup", 12 hex digits (8 for the run id, 4 for the stage number) and ".stg".
    return strlen(name) == 20 && SameLetters(name, "~vup", 4) && IsHexRun(name + 4, 12) &&
           SameLetters(name + 16, ".stg", 4);
}

// Gives the folder that holds `path`'s file, without its trailing backslash, but only when that
// folder's last part is a stage folder name. A path without a backslash fails.
bool StageFolderOfSideFile(const char* path, char* out, size_t size) {
    const char* separator = FindLastCp932Separator(path, "\\");
    if (!separator) return false;
    size_t folder = (size_t)(separator - path);
    // The prefix holds the install folder as well as a journal name, hence twice the name bound.
    char prefix[kJournalMaxNameBytes * 2];
    if (folder >= sizeof prefix || folder >= size) return false;
    memcpy(prefix, path, folder);
    prefix[folder] = '\0';
    const char* above = FindLastCp932Separator(prefix, "\\");
    if (!IsUpdateStageFolderName(above ? above + 1 : prefix)) return false;
    // The copy includes the terminator set at prefix[folder].
    memcpy(out, prefix, folder + 1);
    return true;
}

char* WriteJournal(const JournalEntry* entries, uint32_t count, size_t* length) {
    return WriteJournalOfRun(entries, count, 0, nullptr, length);
}

// The text of a journal of `format` (1, 3 or 4); `drafted` for the fourth.
static char* WriteJournalText(const JournalEntry* entries, uint32_t count, uint32_t runId,
                              const char* folder, int format, bool drafted, size_t* length) {
    if (count > kJournalMaxEntries) return nullptr;
    if (runId != 0 && (!folder || !IsValidFolderText(folder))) return nullptr;
    // A header and its run, folder and state lines; END; each line's kind, proof and line end.
    size_t capacity = sizeof kHeader + 32 + (runId != 0 ? 48 + strlen(folder) : 0);
    for (uint32_t i = 0; i < count; i++) {
        if (!IsValidJournalName(entries[i].name) ||
            (entries[i].kind != 'D' && entries[i].kind != 'R' && entries[i].kind != 'A') ||
            (drafted && entries[i].kind != 'D' && !entries[i].proven)) {
            return nullptr;
        }
        capacity += strlen(entries[i].name) + 3 + 40;
    }
    char* text = (char*)malloc(capacity);
    if (!text) return nullptr;
    // Any format other than 3 or 4 gets the first header.
    const char* header = format == 4 ? kHeader4 : format == 3 ? kHeader3 : kHeader;
    size_t used = (size_t)snprintf(text, capacity, "%s\n", header);
    if (runId != 0) {
        used += (size_t)snprintf(text + used, capacity - used, "RUN %08x\nFOLDER %s\n",
                                 (unsigned)runId, folder);
    }
    if (format == 4) {
        used += (size_t)snprintf(text + used, capacity - used, "%s\n",
                                 drafted ? kDrafted : kDrafting);
    }
    // Folders first: they must exist before the files in them are put in place.
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t i = 0; i < count; i++) {
            const JournalEntry& entry = entries[i];
            if ((entry.kind == 'D') != (pass == 0)) continue;
            if (drafted && entry.kind != 'D') {
                // For example: "R 4096 0123456789abcdef data\a.bin".
                used += (size_t)snprintf(text + used, capacity - used, "%c %llu %016llx %s\n",
                                         entry.kind, (unsigned long long)entry.size,
                                         (unsigned long long)entry.digest, entry.name);
            } else {
                used += (size_t)snprintf(text + used, capacity - used, "%c %s\n", entry.kind,
                                         entry.name);
            }
        }
    }
    // The digest covers every byte before the END line. The parser strips a CR and feeds an LF for
    // each line, so a copy with CRLF line ends still verifies.
    uint64_t digest = ComputeSumDigest(text, used);
    used +=
        (size_t)snprintf(text + used, capacity - used, "END %016llx\n", (unsigned long long)digest);
    *length = used;
    return text;
}

char* WriteJournalOfRun(const JournalEntry* entries, uint32_t count, uint32_t runId,
                        const char* folder, size_t* length) {
    // Format 3 when the run stages its side files, else format 1; format 2 is only read, never
    // written here.
    return WriteJournalText(entries, count, runId, folder, RunStagesSideFiles(runId) ? 3 : 1,
                            false, length);
}

char* WriteRunJournal(const JournalEntry* entries, uint32_t count, uint32_t runId,
                      const char* folder, bool drafted, size_t* length) {
    if (runId == 0) return nullptr;
    return WriteJournalText(entries, count, runId, folder, 4, drafted, length);
}

// One line of `bytes` from `*pos`: its start and length without the line end; false at the end of
// the text or for a line without its LF.
static bool NextLine(const uint8_t* bytes, size_t size, size_t* pos, const char** line,
                     size_t* lineLength) {
    if (*pos >= size) return false;
    const uint8_t* start = bytes + *pos;
    const uint8_t* end = (const uint8_t*)memchr(start, '\n', size - *pos);
    if (!end) return false;
    size_t n = (size_t)(end - start);
    *pos += n + 1;
    // One CR before the LF is dropped from the line.
    if (n > 0 && start[n - 1] == '\r') n--;
    *line = (const char*)start;
    *lineLength = n;
    return true;
}

bool ParseJournal(const uint8_t* bytes, size_t size, JournalEntry** entries, uint32_t* count) {
    JournalRun run;
    return ParseJournalOfRun(bytes, size, entries, count, &run);
}

// `line` (`n` bytes) is `prefix` followed by at least one more byte.
static bool StartsWith(const char* line, size_t n, const char* prefix) {
    size_t p = strlen(prefix);
    // The prefix must be followed by at least one byte, so "FOLDER " alone fails.
    return n > p && memcmp(line, prefix, p) == 0;
}

// A drafted file line's "<size> <digest> " after its kind: *nameAt receives where the name begins.
// The size is 1 to 20 decimal digits without a leading zero (but "0"), within 64 bits.
static bool ParseProof(const char* line, size_t n, uint64_t* size, uint64_t* digest,
                       size_t* nameAt) {
    // Parsing starts at 2, after the kind and its space. The overflow check refuses any value
    // above UINT64_MAX before it is multiplied.
    size_t pos = 2, digits = 0;
    uint64_t value = 0;
    while (pos < n && line[pos] >= '0' && line[pos] <= '9') {
        uint64_t d = (uint64_t)(line[pos] - '0');
        if (value > (UINT64_MAX - d) / 10) return false;
        value = value * 10 + d;
        pos++;
        digits++;
    }
    // "0" passes, but "012" fails: no leading zero.
    if (digits == 0 || (digits > 1 && line[2] == '0')) return false;
    // The digits must be followed by a space, 16 hex digits and a space (18 bytes); a name of at
    // least one byte must follow.
    if (n - pos < 18 || line[pos] != ' ' || !IsHexRun(line + pos + 1, 16) ||
        line[pos + 17] != ' ') {
        return false;
    }
    char hex[17];
    memcpy(hex, line + pos + 1, 16);
    hex[16] = '\0';
    *size = value;
    *digest = strtoull(hex, nullptr, 16);
    *nameAt = pos + 18;
    return n > *nameAt;
}

bool ParseJournalOfRun(const uint8_t* bytes, size_t size, JournalEntry** entries, uint32_t* count,
                       JournalRun* run) {
    *entries = nullptr;
    *count = 0;
    // Every output is reset first, so a failed parse leaves no entries, run 0 and an empty folder.
    run->runId = 0;
    run->folder[0] = '\0';
    run->staged = false;
    run->format = 0;
    run->drafted = false;
    size_t pos = 0;
    const char* line;
    size_t n;
    if (!NextLine(bytes, size, &pos, &line, &n)) return false;
    const char* headers[] = {kHeader, kHeader2, kHeader3, kHeader4};
    for (int i = 0; i < 4; i++) {
        if (n == strlen(headers[i]) && memcmp(line, headers[i], n) == 0) run->format = (uint8_t)(i + 1);
    }
    if (run->format == 0) return false;
    run->staged = run->format >= 3;
    bool second = run->format >= 2;
    SumDigestState* digest = BeginSumDigest();
    if (!digest) return false;
    UpdateSumDigest(digest, line, n);
    UpdateSumDigest(digest, "\n", 1);
    if (second) {
        // The run whose side files the journal names, and the install folder it belongs to.
        const char* folder;
        size_t folderLength;
        // Exactly "RUN " and 8 hex digits; run 0 is refused below.
        bool ok = NextLine(bytes, size, &pos, &line, &n) && n == 12 &&
                  StartsWith(line, n, "RUN ") && IsHexRun(line + 4, 8);
        if (ok) {
            char hex[9];
            memcpy(hex, line + 4, 8);
            hex[8] = '\0';
            run->runId = (uint32_t)strtoul(hex, nullptr, 16);
            UpdateSumDigest(digest, line, n);
            UpdateSumDigest(digest, "\n", 1);
            // The length is bounded before the copy into run->folder.
            ok = run->runId != 0 && NextLine(bytes, size, &pos, &line, &n) &&
                 StartsWith(line, n, "FOLDER ") && n - 7 <= kJournalMaxNameBytes;
        }
        if (ok) {
            folder = line + 7;
            folderLength = n - 7;
            memcpy(run->folder, folder, folderLength);
            run->folder[folderLength] = '\0';
            // A NUL inside the line shortens strlen and fails the check.
            ok = strlen(run->folder) == folderLength && IsValidFolderText(run->folder);
            UpdateSumDigest(digest, line, n);
            UpdateSumDigest(digest, "\n", 1);
        }
        if (ok && run->format == 4) {
            ok = NextLine(bytes, size, &pos, &line, &n);
            run->drafted = ok && n == strlen(kDrafted) && memcmp(line, kDrafted, n) == 0;
            ok = ok && (run->drafted || (n == strlen(kDrafting) && memcmp(line, kDrafting, n) == 0));
            UpdateSumDigest(digest, line, n);
            UpdateSumDigest(digest, "\n", 1);
        }
        if (!ok) {
            FinishSumDigest(digest);
            return false;
        }
    }
    JournalEntry* list = nullptr;
    uint32_t used = 0, capacity = 0;
    bool filesBegun = false;
    for (;;) {
        if (!NextLine(bytes, size, &pos, &line, &n)) break;
        // Only a line of exactly "END " and 16 hex digits is the end; any other line is parsed as
        // an entry.
        if (n == 20 && memcmp(line, "END ", 4) == 0 && IsHexRun(line + 4, 16)) {
            uint64_t expected = FinishSumDigest(digest);
            digest = nullptr;
            char hex[17];
            memcpy(hex, line + 4, 16);
            hex[16] = '\0';
            // Bytes after the END line, or a digest that differs, fail the whole journal.
            if (pos != size || strtoull(hex, nullptr, 16) != expected) break;
            *entries = list;
            *count = used;
            return true;
        }
        // An entry line is its kind, a space and at least one byte of name, up to
        // kJournalMaxEntries lines.
        if (n < 3 || line[1] != ' ' || (line[0] != 'D' && line[0] != 'R' && line[0] != 'A') ||
            used == kJournalMaxEntries) {
            break;
        }
        if (line[0] == 'D' && filesBegun) break;  // folders come first
        if (line[0] != 'D') filesBegun = true;
        if (used == capacity) {
            // Capacity grows 16, 32, 64 and so on, capped at kJournalMaxEntries. Because used ==
            // kJournalMaxEntries was refused above, the capped size still leaves room.
            uint32_t grown = capacity ? capacity * 2 : 16;
            if (grown > kJournalMaxEntries) grown = kJournalMaxEntries;
            JournalEntry* bigger = (JournalEntry*)realloc(list, (size_t)grown * sizeof *list);
            if (!bigger) break;
            list = bigger;
            capacity = grown;
        }
        JournalEntry* entry = &list[used];
        entry->kind = line[0];
        entry->proven = false;
        entry->size = entry->digest = 0;
        size_t nameAt = 2;
        if (run->drafted && entry->kind != 'D' &&
            !ParseProof(line, n, &entry->size, &entry->digest, &nameAt)) {
            break;
        }
        // Only the file lines of a DRAFTED journal carry a proof; every other entry keeps size and
        // digest 0.
        entry->proven = run->drafted && entry->kind != 'D';
        if (n - nameAt > kJournalMaxNameBytes) break;
        memcpy(entry->name, line + nameAt, n - nameAt);
        entry->name[n - nameAt] = '\0';
        if (strlen(entry->name) != n - nameAt || !IsValidJournalName(entry->name)) break;
        used++;
        // A line enters the digest only once it has been accepted.
        UpdateSumDigest(digest, line, n);
        UpdateSumDigest(digest, "\n", 1);
    }
    if (digest) FinishSumDigest(digest);
    free(list);
    return false;
}

// Builds the entry's installed path and its ".new" draft and ".old" backup paths in `folder`. Any
// path that cannot be built is left empty, and the result is true only when all three are built.
bool JournalEntryPaths(const char* folder, const char* name, uint32_t runId, bool staged,
                       uint32_t index, char* target, char* draft, char* backup) {
    char draftName[kJournalMaxNameBytes + 1], backupName[kJournalMaxNameBytes + 1];
    bool installed = JoinPath(folder, name, target);
    bool drafted = JournalSideNameOfRun(name, runId, staged, index, ".new", draftName) &&
                   JoinPath(folder, draftName, draft);
    bool backedUp = JournalSideNameOfRun(name, runId, staged, index, ".old", backupName) &&
                    JoinPath(folder, backupName, backup);
    if (!installed) target[0] = '\0';
    if (!drafted) draft[0] = '\0';
    if (!backedUp) backup[0] = '\0';
    return installed && drafted && backedUp;
}
