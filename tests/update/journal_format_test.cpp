// The commit journal's text: what is written parses back; what is cut short, changed or unsafe
// does not; the side files' names.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "update/core/journal_format.h"
#include "update/core/sum_file.h"

namespace {

// Starts from a zeroed entry, so proven, size and digest stay false or zero unless a test sets
// them; the name must fit in e.name with its terminator.
JournalEntry Entry(char kind, const char* name) {
    JournalEntry e = {};
    e.kind = kind;
    strcpy(e.name, name);
    return e;
}

// A null from WriteJournal becomes "", so a refused journal reads as an empty string; the refusal
// checks rely on this. The text is copied by its length, not by a terminator.
std::string Write(const std::vector<JournalEntry>& entries) {
    size_t length = 0;
    char* text = WriteJournal(entries.data(), (uint32_t)entries.size(), &length);
    if (!text) return "";
    std::string s(text, length);
    free(text);
    return s;
}

// Entries are copied out even when parsing fails, and a null out only checks the result; with no
// entries the range is empty.
bool Parse(const std::string& text, std::vector<JournalEntry>* out) {
    JournalEntry* entries = nullptr;
    uint32_t count = 0;
    bool ok = ParseJournal((const uint8_t*)text.data(), text.size(), &entries, &count);
    if (out) out->assign(entries, entries + count);
    free(entries);
    return ok;
}

// The writer moves folder lines ('D') ahead of the others and keeps the rest in order, so R,D,A,R
// comes back as D,R,A,R.
TEST(Journal, RoundTripWithFoldersFirst) {
    std::vector<JournalEntry> in = {Entry('R', "VORLIN.EXE"), Entry('D', "help"),
                                    Entry('A', "help\\表.htm"), Entry('R', "data.arc")};
    std::string text = Write(in);
    ASSERT_FALSE(text.empty());
    // The first 17 bytes are the header line with its newline.
    EXPECT_EQ(text.compare(0, 17, "VORLIN-JOURNAL 1\n"), 0) << text;
    std::vector<JournalEntry> out;
    ASSERT_TRUE(Parse(text, &out));
    ASSERT_EQ(out.size(), 4u);
    const char* kinds = "DRAR";
    const char* names[] = {"help", "VORLIN.EXE", "help\\表.htm", "data.arc"};
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i].kind, kinds[i]) << i;
        EXPECT_STREQ(out[i].name, names[i]) << i;
    }
    // Line ends converted to CR LF still read.
    std::string crlf;
    // Every '\n' becomes "\r\n", so each line, END included, ends in CR LF.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(Parse(crlf, nullptr));
    // Zero entries still give text that parses.
    EXPECT_TRUE(Parse(Write({}), nullptr)) << "an empty journal is complete";
}

TEST(Journal, WhatIsNotACompleteJournal) {
    std::string good = Write({Entry('R', "a.arc"), Entry('A', "b.arc")});
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* name;
        std::string text;
    };
    // The first letter of the first name is changed but the END line is not made anew.
    std::string flipped = good;
    flipped[good.find("a.arc")] = 'x';
    const Case cases[] = {
        {"empty", ""},
        {"cut before END", good.substr(0, good.find("END"))},
        {"cut inside END", good.substr(0, good.size() - 5)},
        {"END without its line end", good.substr(0, good.size() - 1)},
        {"a name changed", flipped},
        {"text after END", good + "R c.arc\n"},
        {"another header", "VORLIN-JOURNAL 2" + good.substr(16)},
        {"a folder after a file", "VORLIN-JOURNAL 1\nR a\nD b\nEND 0000000000000000\n"},
    };
    // "cut inside END" drops the last five bytes (four digest digits and the newline). "another
    // header" keeps good from byte 16, the newline after "VORLIN-JOURNAL 1". "a folder after a
    // file" breaks the folders-first order.
    for (const Case& c : cases) EXPECT_FALSE(Parse(c.text, nullptr)) << c.name;
}

// A name must be relative, with backslash separators, no empty, "." or ".." part, no drive, no
// forward slash and no tab. Two-byte characters such as 表 pass, but a lone 0x82 byte does not.
TEST(Journal, NamesThatCannotStandInAJournal) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"data.arc", true},
        {"help\\index.htm", true},
        {"help\\表.htm", true},
        {"ソ", true},
        {"", false},
        {"..\\x", false},
        {"help\\..\\x", false},
        {".\\x", false},
        {"\\x", false},
        {"x\\", false},
        {"C:\\x", false},
        {"a/b", false},
        {"a\\\\b", false},
        {"a\tb", false},
        {"\x82", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidJournalName(c.name), c.valid) << c.name;
    // A refused name makes the writer return null, which Write turns into "".
    EXPECT_EQ(Write({Entry('R', "..\\escape")}), "") << "the writer refuses them too";
}

// A side name is "~vup", the index as eight lower-case hex digits and the suffix, placed in the
// file's own folder: 3 gives 00000003, 0x1a gives 0000001a.
TEST(Journal, SideFileNames) {
    char out[kJournalMaxNameBytes + 1];
    ASSERT_TRUE(JournalSideName("data.arc", 3, ".new", out));
    EXPECT_STREQ(out, "~vup00000003.new");
    ASSERT_TRUE(JournalSideName("help\\表.htm", 0x1a, ".old", out));
    EXPECT_STREQ(out, "help\\~vup0000001a.old");
    // The 0x5C trail byte of 表 is not a separator.
    ASSERT_TRUE(JournalSideName("表.htm", 1, ".new", out));
    EXPECT_STREQ(out, "~vup00000001.new");
    struct Case {
        const char* name;
        bool side;
    };
    // Prefix and suffix match in either case. Eight hex digits go with .new and .old, four with
    // .tmp. A non-hex digit, another suffix or a missing '~' is rejected.
    const Case cases[] = {
        {"~vup00000003.new", true},  {"~VUP0000ABCD.OLD", true},  {"~vup1a2b.tmp", true},
        {"~vup-journal.txt", false}, {"~vup0000000g.new", false}, {"~vup00000003.bak", false},
        {"~vup1a2b.new", false},     {"vup00000003.new", false},  {"data.arc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUpdateSideFileName(c.name), c.side) << c.name;
}

}  // namespace

// The same text under another header line, its END digest made anew.
static std::string WithHeader(const std::string& text, const char* header) {
    // Replaces everything before the first newline with header, drops the text from the last "END
    // " on, and appends an END line whose 16 lower-case hex digits are the digest of all that
    // comes before it. text must hold a newline and an END line.
    std::string body = header + text.substr(text.find('\n'));
    body.erase(body.rfind("END "));
    char end[32];
    snprintf(end, sizeof end, "END %016llx\n",
             (unsigned long long)ComputeSumDigest(body.data(), body.size()));
    return body + end;
}

// The third format names the run whose side files the journal stands for and the install folder
// it belongs to; both are covered by the END digest. Its side files are staged. The second format
// (the same lines) still reads, its side files beside their files; the first, as run 0.
TEST(Journal, RunAndFolderOfTheLaterFormats) {
    // Two entries under run 0x1234abcd and an install folder, written in the third format.
    std::vector<JournalEntry> in = {Entry('R', "VORLIN.EXE"), Entry('A', "help\\index.htm")};
    size_t length = 0;
    char* text =
        WriteJournalOfRun(in.data(), (uint32_t)in.size(), 0x1234abcd, "C:\\Games\\Hoshi", &length);
    ASSERT_NE(text, nullptr);
    std::string written(text, length);
    free(text);
    // rfind from position 0 can only match at 0, so this checks that the text starts with the
    // header, RUN, FOLDER and first file lines. The run is written as eight lower-case hex digits.
    EXPECT_EQ(written.rfind("VORLIN-JOURNAL 3\nRUN 1234abcd\nFOLDER C:\\Games\\Hoshi\n"
                            "R VORLIN.EXE\n",
                            0),
              0u)
        << written;
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        uint32_t runId;
        bool staged;
    };
    // Both copies change the run digits and keep the old END digest.
    std::string renamed = written;
    renamed.replace(renamed.find("1234abcd"), 8, "1234abce");
    std::string zero = written;
    zero.replace(zero.find("1234abcd"), 8, "00000000");
    const Case cases[] = {
        {"as written", written, true, 0x1234abcd, true},
        {"the second format", WithHeader(written, "VORLIN-JOURNAL 2"), true, 0x1234abcd, false},
        {"a later format", WithHeader(written, "VORLIN-JOURNAL 5"), false, 0, false},
        {"another run, the digest unchanged", renamed, false, 0, false},
        {"run 0", zero, false, 0, false},
        {"no FOLDER line", "VORLIN-JOURNAL 3\nRUN 1234abcd\nEND 0000000000000000\n", false, 0,
         false},
        {"the first format", Write(in), true, 0, false},
    };
    for (const Case& c : cases) {
        JournalEntry* entries = nullptr;
        uint32_t count = 0;
        JournalRun run;
        bool ok =
            ParseJournalOfRun((const uint8_t*)c.text.data(), c.text.size(), &entries, &count, &run);
        free(entries);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok) {
            EXPECT_EQ(run.runId, c.runId) << c.name;
            EXPECT_EQ(run.staged, c.staged) << c.name;
            EXPECT_EQ(count, 2u) << c.name;
            // The first format gives run 0 and an empty folder. Formats 2 and 3 give the folder as
            // written.
            EXPECT_STREQ(run.folder, c.runId ? "C:\\Games\\Hoshi" : "") << c.name;
        }
    }
    // A run's side name is "~vup", the run's eight hex digits, the index's eight hex digits and
    // .old or .new. A seven-digit index or .tmp is rejected.
    EXPECT_TRUE(IsUpdateSideFileName("~vup1234abcd00000005.old"));
    EXPECT_TRUE(IsUpdateSideFileName("~VUP1234ABCD00000005.NEW"));
    EXPECT_FALSE(IsUpdateSideFileName("~vup1234abcd0000005.old"));
    EXPECT_FALSE(IsUpdateSideFileName("~vup1234abcd00000005.tmp"));
}

// The fourth format says whether the drafts are complete: drafting, its file lines as the third's;
// drafted, each file line with the new file's size and digest, the proof an undo needs before it
// removes or replaces a file under that name. A proof that is not exactly decimal size and 16 hex
// digits does not read.
TEST(Journal, StateAndProofsOfTheFourthFormat) {
    // The name holds spaces, so a drafted line's name must be all that follows the size and
    // digest.
    JournalEntry replaced = Entry('R', "data 1 2.arc"), added = Entry('A', "help\\表.htm");
    replaced.proven = added.proven = true;
    replaced.size = 300000;
    replaced.digest = 0x0123456789abcdefull;
    added.size = 0;
    added.digest = 0xfedcba9876543210ull;
    // The folder line has no proof and sorts first.
    std::vector<JournalEntry> in = {Entry('D', "help"), replaced, added};
    for (bool drafted : {false, true}) {
        SCOPED_TRACE(drafted ? "drafted" : "drafting");
        size_t length = 0;
        // Drafting writes file lines without proofs, even though the entries carry them. Drafted
        // writes "kind decimal-size hex-digest name".
        char* text = WriteRunJournal(in.data(), (uint32_t)in.size(), 0x1234abcd, "C:\\Games\\Hoshi",
                                     drafted, &length);
        ASSERT_NE(text, nullptr);
        std::string written(text, length);
        free(text);
        std::string expected = std::string("VORLIN-JOURNAL 4\nRUN 1234abcd\nFOLDER C:\\Games\\Hoshi\n") +
                               (drafted ? "STATE DRAFTED\nD help\nR 300000 0123456789abcdef data 1 2.arc\n"
                                          "A 0 fedcba9876543210 help\\表.htm\n"
                                        : "STATE DRAFTING\nD help\nR data 1 2.arc\nA help\\表.htm\n");
        EXPECT_EQ(written.compare(0, expected.size(), expected), 0) << written;
        JournalEntry* entries = nullptr;
        uint32_t count = 0;
        JournalRun run;
        ASSERT_TRUE(ParseJournalOfRun((const uint8_t*)written.data(), written.size(), &entries,
                                      &count, &run));
        EXPECT_EQ(run.format, 4);
        EXPECT_EQ(run.drafted, drafted);
        // Format 4 is always staged, like the third.
        EXPECT_TRUE(run.staged);
        ASSERT_EQ(count, 3u);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_STREQ(entries[i].name, in[i].name);
            // Only file lines of a drafted journal read back as proven. The folder at index 0
            // never does.
            EXPECT_EQ(entries[i].proven, drafted && i > 0);
            if (drafted && i > 0) {
                EXPECT_EQ(entries[i].size, in[i].size);
                EXPECT_EQ(entries[i].digest, in[i].digest);
            }
        }
        free(entries);
    }
    // A drafted journal needs every file's proof.
    size_t length = 0;
    std::vector<JournalEntry> unproven = {Entry('R', "data.arc")};
    // Writing a drafted journal fails on an unproven entry. Run 0 fails even when every entry has
    // a proof.
    EXPECT_EQ(WriteRunJournal(unproven.data(), 1, 0x1234abcd, "C:\\G", true, &length), nullptr);
    EXPECT_EQ(WriteRunJournal(in.data(), 3, 0, "C:\\G", true, &length), nullptr) << "run 0";
    struct Case {
        const char* name;
        const char* line;
        bool ok;
    };
    // Each line gets a fresh END digest from WithHeader, so only the line's own form decides. "0"
    // alone is a valid size but 012 is not. 18446744073709551615 (2^64-1) fits; one more
    // overflows. A trailing space leaves no name.
    const Case lines[] = {
        {"a proof", "R 12 0123456789abcdef a.arc", true},
        {"upper-case hex", "R 12 0123456789ABCDEF a.arc", true},
        {"size 0", "A 0 0123456789abcdef a.arc", true},
        {"no proof", "R a.arc", false},
        {"a leading zero", "R 012 0123456789abcdef a.arc", false},
        {"15 hex digits", "R 12 0123456789abcde a.arc", false},
        {"no name", "R 12 0123456789abcdef ", false},
        {"a size past 64 bits", "R 18446744073709551616 0123456789abcdef a.arc", false},
        {"the largest size", "R 18446744073709551615 0123456789abcdef a.arc", true},
        {"two spaces", "R 12  0123456789abcdef a.arc", false},
    };
    for (const Case& c : lines) {
        std::string text = WithHeader(std::string("VORLIN-JOURNAL 4\nRUN 1234abcd\nFOLDER C:\\G\n"
                                                  "STATE DRAFTED\n") + c.line + "\nEND 0000000000000000\n",
                                      "VORLIN-JOURNAL 4");
        JournalEntry* entries = nullptr;
        uint32_t count = 0;
        JournalRun run;
        EXPECT_EQ(ParseJournalOfRun((const uint8_t*)text.data(), text.size(), &entries, &count,
                                    &run),
                  c.ok)
            << c.name;
        free(entries);
    }
}

// A run's side files: in the stage folder of their index (32 to a folder) in their file's folder,
// or, for the second format, beside their file. A trail byte 0x5C ("表" is 95 5C) is no separator.
TEST(Journal, SideFilesOfARun) {
    // A staged side file goes in the stage folder "~vup", run digits, index/32 as four hex digits,
    // ".stg", inside the file's folder. Index 31 (0x1f) stays in 0000, 32 goes to 0001, and 0x41 =
    // 65 goes to 0002.
    struct Case {
        const char* name;
        bool staged;
        uint32_t index;
        const char* side;
        const char* stage;  // its stage folder, "" when none
    };
    const Case cases[] = {
        {"help\\index.htm", false, 5, "help\\~vup1234abcd00000005.old", ""},
        {"help\\index.htm", true, 5, "help\\~vup1234abcd0000.stg\\~vup1234abcd00000005.old",
         "help\\~vup1234abcd0000.stg"},
        {"data.arc", true, 31, "~vup1234abcd0000.stg\\~vup1234abcd0000001f.old",
         "~vup1234abcd0000.stg"},
        {"data.arc", true, 32, "~vup1234abcd0001.stg\\~vup1234abcd00000020.old",
         "~vup1234abcd0001.stg"},
        {"help\\表.htm", true, 0x41, "help\\~vup1234abcd0002.stg\\~vup1234abcd00000041.old",
         "help\\~vup1234abcd0002.stg"},
    };
    for (const Case& c : cases) {
        char out[kJournalMaxNameBytes + 1];
        ASSERT_TRUE(JournalSideNameOfRun(c.name, 0x1234abcd, c.staged, c.index, ".old", out))
            << c.name;
        EXPECT_STREQ(out, c.side);
        // stage starts empty and is compared only when a stage folder is expected. An unstaged
        // side file makes StageFolderOfSideFile return false.
        char stage[kJournalMaxNameBytes + 1] = "";
        EXPECT_EQ(StageFolderOfSideFile(out, stage, sizeof stage), c.stage[0] != 0) << c.side;
        EXPECT_STREQ(c.stage[0] ? stage : "", c.stage);
    }
    // Stage folder names need exactly four hex digits and .stg, in either case.
    EXPECT_TRUE(IsUpdateStageFolderName("~vup1234abcd0001.stg"));
    EXPECT_TRUE(IsUpdateStageFolderName("~VUP1234ABCD0001.STG"));
    EXPECT_FALSE(IsUpdateStageFolderName("~vup1234abcd001.stg"));
    EXPECT_FALSE(IsUpdateStageFolderName("~vup1234abcd0001.new"));
    EXPECT_FALSE(IsUpdateStageFolderName("~vup1234abcdxxxx.stg"));
}
