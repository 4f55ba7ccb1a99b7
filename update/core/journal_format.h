// The commit journal of an update: written into the install folder, and flushed, before the first
// installed file is touched; removed once every new file is in place. An update that finds one
// was stopped in the middle of its commit, and undoes that commit (update_commit.h).
//
// Layout: text lines ended by LF (CR LF is read too):
//
//   VORLIN-JOURNAL 4
//   RUN <run>           the update that wrote it: 8 hex digits, not all 0
//   FOLDER <install>    the install folder it belongs to, as the update named it
//   STATE <state>       DRAFTING: written before the folders it makes and the drafts, so nothing
//                       installed may be touched under it; DRAFTED: every draft is complete, and
//                       the commit may have begun
//   D <folder>          a folder the update made (none, one or more, before the files)
//   R <name>            a file the update replaces (DRAFTING)
//   A <name>            a file the update adds: no file of that name existed (DRAFTING)
//   R <size> <digest> <name>   the same once drafted: the new file's size in decimal and its
//   A <size> <digest> <name>   digest (16 lower-case hex digits, as update.sum's), the proof that
//                              a file under its name is the update's own (DRAFTED)
//   ...
//   END <digest>
//
//   folder, name   relative to the install folder, code page 932, folders separated by
//                  backslashes ("VORLIN.EXE", "help\index.htm"), 1 to 259 bytes, no byte below
//                  0x20, no "/" or ":", no empty, "." or ".." part, not starting or ending with a
//                  backslash
//   digest         16 lower-case hexadecimal digits: the XXH3 64-bit digest of every line before
//                  END, each taken without its line end and followed by one LF byte
//
// The n-th file line (counted from 0 over R and A lines) names the update's own files for `name`:
// the new file's draft "~vup" + 8 hex digits of the run + 8 hex digits of n + ".new", and, for R,
// the old file's backup, the same with ".old" (JournalSideNameOfRun). They lie in a stage folder
// in `name`'s folder: "~vup" + 8 hex digits of the run + 4 hex digits of n / kJournalStageFiles +
// ".stg". A stage folder holds few names, so making and looking up names in it stays cheap where
// the folder itself holds thousands of files (Wine looks for a missing name by reading the whole
// folder). Each update has a run of its own, so a side file another update left (one a program
// held, that could not be removed) never has the name of one of this update's: it is never taken
// for one.
//
// Journals of earlier launchers are read too: "VORLIN-JOURNAL 3" is the fourth format without the
// STATE line, its file lines without size and digest; "VORLIN-JOURNAL 2" names the same side files
// beside `name`, in its folder, without stage folders; "VORLIN-JOURNAL 1", without the RUN and
// FOLDER lines, names side files "~vup" + 8 hex digits of n + ".new" or ".old" beside `name`
// (run 0).
//
// A journal that is cut short or changed does not parse: it was being written when the update
// stopped, so no installed file had been touched yet. Portable (no platform calls).
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    kJournalMaxNameBytes = 259,
    kJournalMaxEntries = 1000000,
    kJournalStageFiles = 32,  // files of a stage folder
};

struct JournalEntry {
    char name[kJournalMaxNameBytes + 1];
    char kind;  // 'D' folder made, 'R' file replaced, 'A' file added
    // The new file's size and digest, in a drafted journal's file lines.
    bool proven;
    uint64_t size, digest;
};

// The journal's text for `entries` (folders first, in the order given) in a new heap block
// (release with free); null when an entry is not valid or memory is exhausted.
char* WriteJournal(const JournalEntry* entries, uint32_t count, size_t* length);
// Parses a whole journal. True with *entries a new array (release with free; null when there are
// none) in file order; false, with *entries null and *count 0, when the text is not a complete
// journal. Never reads outside bytes[0..size).
bool ParseJournal(const uint8_t* bytes, size_t size, JournalEntry** entries, uint32_t* count);
// The same, with the run and the install folder the journal names (run 0 and "" for a journal of
// the first format), whether its side files are in stage folders (the third format on), and its
// format and state.
struct JournalRun {
    uint32_t runId;
    char folder[kJournalMaxNameBytes + 1];
    bool staged;
    uint8_t format;  // 1 to 4
    bool drafted;    // the fourth format's DRAFTED: every file line carries its proof
};
bool ParseJournalOfRun(const uint8_t* bytes, size_t size, JournalEntry** entries, uint32_t* count,
                       JournalRun* run);
// The journal's text of run `runId` (not 0) for the install folder `folder` in the fourth format:
// DRAFTED when `drafted` (every file entry then `proven`), DRAFTING otherwise.
char* WriteRunJournal(const JournalEntry* entries, uint32_t count, uint32_t runId,
                      const char* folder, bool drafted, size_t* length);
// The third format's text of run `runId` (not 0), as earlier launchers wrote it; WriteJournal
// writes the first format (run 0).
char* WriteJournalOfRun(const JournalEntry* entries, uint32_t count, uint32_t runId,
                        const char* folder, size_t* length);
// Whether `name` may stand in a journal (as above).
bool IsValidJournalName(const char* name);
// `out` (kJournalMaxNameBytes + 1 bytes) receives the name of file line `index`'s draft (".new")
// or backup (".old") beside `name`: its folder part, then "~vup%08x" and `extension`. False when
// that does not fit. Folder separators are found as code page 932 text (a trail byte may be 0x5C).
bool JournalSideName(const char* name, uint32_t index, const char* extension, char* out);
// Whether run `runId`'s side files are staged: a run of its own writes the third format.
inline bool RunStagesSideFiles(uint32_t runId) {
    return runId != 0;
}
// The same for run `runId` (0: the first format's names), in its stage folder when `staged`.
bool JournalSideNameOfRun(const char* name, uint32_t runId, bool staged, uint32_t index,
                          const char* extension, char* out);
// The full paths in the install folder `folder` (kUpdatePathBytes bytes each) of the file `name`
// and of its draft and backup as run `runId` names them (see JournalSideNameOfRun). False when one
// of them does not fit a path; that one is then empty.
bool JournalEntryPaths(const char* folder, const char* name, uint32_t runId, bool staged,
                       uint32_t index, char* target, char* draft, char* backup);
// Whether `name` (no folder part) is one of the update's own side files: "~vup" + 16 hex digits
// (a run's) or 8 (the first format's) + ".new" or ".old", or "~vup" + 4 hex digits + ".tmp" (left
// by earlier launchers), in any case.
bool IsUpdateSideFileName(const char* name);
// Whether `name` (no folder part) is one of the update's stage folders: "~vup" + 12 hex digits +
// ".stg", in any case.
bool IsUpdateStageFolderName(const char* name);
// `out` (`size` bytes) receives the folder part of `path` when that folder is a stage folder (the
// side file `path` is staged); false otherwise.
bool StageFolderOfSideFile(const char* path, char* out, size_t size);
// The journal's own name in the install folder; the name a drafted journal is written under before
// it replaces a drafting one; and the name the journal is renamed to at the commit point (the
// journal of a committed update, whose side files are left to clear away).
extern const char kJournalName[];
extern const char kJournalNextName[];
extern const char kCommittedJournalName[];
