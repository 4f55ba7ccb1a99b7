// Code page 932 lower-casing, the separator search, final components and lookup keys.
#include "resfs/cp932_lower.h"

#include "resfs/name_hash.h"
#include "ui/mbcs_text.h"
#include "tests/resfs/name_cases.h"
#include "tests/resfs/separator_cases.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

// Lowers a copy in place: LowerCp932 needs a writable NUL-terminated buffer, and std::string keeps
// a terminator after &copy[0], so even an empty input hands over a valid buffer.
static std::string Lowered(const char* text) {
    std::string copy = text;
    LowerCp932(&copy[0]);
    return copy;
}

// Accepts second bytes from 0x40 to 0xFC except 0x7F. For example, 0x5C passes, while 0x30 and
// 0x7F fail, as in the characterless-pair cases below.
static bool IsTrail(uint32_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// Each row ties four results together. They are the lowered text, the key from the raw name, the
// plain hash of the lowered final component, and a hash that lowers as it goes, which must equal
// the plain hash of the lowered name.
TEST(LowerCp932, NameTable) {
    for (const NameCase& c : kNameCases) {
        EXPECT_EQ(Lowered(c.name), c.lower) << c.label;
        EXPECT_EQ(ComputeLookupKey(c.name), c.key) << c.label;
        EXPECT_EQ(ComputeNameHash(FindFinalComponent(c.lower)), c.key) << c.label;
        EXPECT_EQ(ComputeLowerNameHash(c.name), ComputeNameHash(c.lower)) << c.label;
    }
}

// Every non-zero byte that is not a lead byte is tried as a one-byte string. Only 'A'..'Z' move,
// by 0x20, so 0x41 becomes 0x61; every other byte, high ones included, stays.
TEST(LowerCp932, OnlyAsciiCapitalsChangeAmongSingleBytes) {
    for (uint32_t b = 1; b < 256; b++) {
        if (IsCp932LeadByte((uint8_t)b)) continue;
        char text[2] = {(char)b, 0};
        LowerCp932(text);
        uint32_t expected = (b >= 'A' && b <= 'Z') ? b + 0x20 : b;
        EXPECT_EQ((uint8_t)text[0], expected) << "byte " << b;
    }
}

// The pair is replaced by the two bytes 0x81 0x45 when a lead byte is followed by a byte outside
// the trail range or forms an unassigned code. The first case shows the bad second byte is used up
// and lowering continues, since its 'A' still becomes 'a'. Pairs led by 0xF0 and 0xF9 are kept as
// they stand.
TEST(LowerCp932, PairWithoutCharacterBecomesMiddleDot) {
    struct Case {
        const char* name;
        const char* text;
        const char* lower;
    };
    static const Case kCases[] = {
        {"second byte below 0x40",
         "\x83\x30"
         "A",
         "\x81\x45"
         "a"},
        {"second byte 0x7F", "\x83\x7F", "\x81\x45"},
        {"second byte above 0xFC", "\x83\xFD", "\x81\x45"},
        {"unassigned code", "\x88\x40", "\x81\x45"},
        {"user-defined area stays", "\xF0\x40\xF9\xFC", "\xF0\x40\xF9\xFC"},
    };
    for (const Case& c : kCases) EXPECT_EQ(Lowered(c.text), c.lower) << c.name;
}

// Across all valid pairs: a result is a valid pair again, lower-casing twice changes nothing
// more, and the counts are those of the platform's round trip through Unicode.
TEST(LowerCp932, AllDoubleByteCodes) {
    // changed counts pairs mapped to another code, and substituted counts pairs turned into
    // 0x8145; 0x8145 itself maps to itself, so it lands in neither count.
    int changed = 0, substituted = 0;
    for (uint32_t lead = 0x81; lead <= 0xFC; lead++) {
        if (!IsCp932LeadByte((uint8_t)lead)) continue;
        for (uint32_t trail = 0x40; trail <= 0xFC; trail++) {
            if (!IsTrail(trail)) continue;
            // Lead goes in the high byte: lead 0x82 and trail 0x60 give 0x8260.
            uint16_t code = (uint16_t)(lead << 8 | trail);
            uint16_t lower = LowerCp932DoubleByte(code);
            // ASSERT stops at the first pair whose result is no longer a lead byte followed by a
            // trail byte, rather than reporting thousands.
            ASSERT_TRUE(IsCp932LeadByte((uint8_t)(lower >> 8)) && IsTrail(lower & 0xFF)) << code;
            ASSERT_EQ(LowerCp932DoubleByte(lower), lower) << code;
            if (lower == 0x8145 && code != 0x8145)
                substituted++;
            else if (lower != code)
                changed++;
        }
    }
    EXPECT_EQ(changed, 491);
    EXPECT_EQ(substituted, 1676);
}

// The result keeps the input's full length, but lowering stops at the first NUL, so "CD" after it
// stays upper case. A 0x5A that follows a lead byte is part of a pair, not a 'Z'.
TEST(LowerCp932Copy, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string lower;
    };
    const Case kCases[] = {
        {"empty", "", ""},
        {"ascii capitals", "Update.RCT", "update.rct"},
        {"full-width capital", "\x82\x60.ARC", "\x82\x81.arc"},
        {"a trail byte 0x5A is no capital", "\x83\x5A", "\x83\x5A"},
        {"bytes after a NUL stay", std::string("AB\0CD", 5), std::string("ab\0CD", 5)},
    };
    for (const Case& c : kCases) EXPECT_EQ(LowerCp932Copy(c.text), c.lower) << c.name;
}

// Names the same but for case, as Windows matches them, on any system code page.
TEST(EqualCp932IgnoringCase, Cases) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool equal;
    };
    const Case kCases[] = {
        {"ascii case", "C:\\Games\\Hoshi", "c:\\games\\HOSHI", true},
        {"full-width capital and small", "\x82\x60.arc", "\x82\x81.ARC", true},
        {"a trail byte that reads as a capital", "\x83\x41", "\x83\x61", false},
        {"one longer", "data.arc", "data.arc2", false},
        {"empty", "", "", true},
        {"empty and not", "", "a", false},
        {"a lone lead byte at the end", "a\x83", "A\x83", true},
    };
    // Each pair is checked in both orders, so the comparison must be symmetric, also when one name
    // is a prefix of the other.
    for (const Case& c : kCases) {
        EXPECT_EQ(EqualCp932IgnoringCase(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(EqualCp932IgnoringCase(c.b, c.a), c.equal) << c.name;
    }
}

// One character on: a double-byte character is one, a lone lead byte at the end is one, the
// terminator is never passed.
TEST(NextCp932Char, Steps) {
    // The bytes are 'a', a pair whose trail is 0x5C, a real backslash, and a lone lead byte 0x83
    // before the terminator. The steps 1, 3, 4, 5 show the pair is passed as one character and the
    // backslash after it as another.
    const char text[] = "a\x95\x5c\\\x83";
    const char* p = text;
    EXPECT_EQ(p = NextCp932Char(p), text + 1);
    EXPECT_EQ(p = NextCp932Char(p), text + 3);
    EXPECT_EQ(p = NextCp932Char(p), text + 4);
    EXPECT_EQ(p = NextCp932Char(p), text + 5);
    EXPECT_EQ(NextCp932Char(p), p) << "at the terminator";
}

// A path's escape (0xFF and four hex digits) is one character; a 0xFF that opens none is a byte.
TEST(NextCp932Char, StepsOverAnEscapeWhole) {
    // The literal is split so that \xFF ends before "00eb". The escape at offset 1 spans five
    // bytes (1 to 6), then come the backslash, then a lone 0xFF at 7, because "0g" is not four hex
    // digits, and then '0' at 8.
    const char text[] = "a\xFF" "00eb\\\xFF" "0g";
    const char* p = text;
    EXPECT_EQ(p = NextCp932Char(p), text + 1);
    EXPECT_EQ(p = NextCp932Char(p), text + 6);
    EXPECT_EQ(p = NextCp932Char(p), text + 7);
    EXPECT_EQ(p = NextCp932Char(p), text + 8);
    EXPECT_EQ(p = NextCp932Char(p), text + 9);
}

// Turns a found pointer into its offset and null into -1, so tables can write -1 for no separator.
static int IndexOf(const char* found, const char* text) {
    return found ? (int)(found - text) : -1;
}

TEST(FindCp932Separator, Backslashes) {
    for (const SeparatorCase& c : kSeparatorCases) {
        EXPECT_EQ(IndexOf(FindCp932Separator(c.text, "\\"), c.text), c.first) << c.name;
        EXPECT_EQ(IndexOf(FindLastCp932Separator(c.text, "\\"), c.text), c.last) << c.name;
    }
}

TEST(FindCp932Separator, EitherOfTwo) {
    struct Case {
        const char* name;
        const char* text;
        int first;
        int last;
    };
    // The 0x2F after lead 0x83 belongs to the pair, so both searches find only the real slash at
    // offset 2.
    static const Case kCases[] = {
        {"slash then backslash", "a/b\\c", 1, 3},
        {"backslash then slash", "a\\b/c", 1, 3},
        {"trail byte 0x2F is none", "\x83\x2F/", 2, 2},
        {"neither", "abc", -1, -1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(IndexOf(FindCp932Separator(c.text, "\\/"), c.text), c.first) << c.name;
        EXPECT_EQ(IndexOf(FindLastCp932Separator(c.text, "\\/"), c.text), c.last) << c.name;
    }
}

TEST(FindFinalComponent, Cases) {
    struct Case {
        const char* name;
        const char* path;
        const char* final;
    };
    // The final component starts after the last separator, or after "x:" only when the colon is at
    // offset 1. So "c:update.rct" drops its drive, "ab:c" keeps its colon, and a trailing
    // separator leaves an empty string.
    static const Case kCases[] = {
        {"bare name", "update.rct", "update.rct"},
        {"slash", "pics/update.rct", "update.rct"},
        {"backslash", "a\\b\\update.rct", "update.rct"},
        {"mixed separators", "a/b\\c/update.rct", "update.rct"},
        {"absolute with drive", "C:\\data\\update.rct", "update.rct"},
        {"drive-relative", "c:update.rct", "update.rct"},
        {"colon later is no drive", "ab:c", "ab:c"},
        {"ends in a separator", "pics\\", ""},
        {"empty", "", ""},
        {"trail byte 0x5C is no separator", "\x95\x5C.rct", "\x95\x5C.rct"},
        {"trail byte 0x5C then a separator", "\x95\x5C\\x.rct", "x.rct"},
        {"trail byte 0x2F is no separator",
         "\x83\x2F"
         "a",
         "\x83\x2F"
         "a"},
        {"lone lead byte at the end", "a\\\x83", "\x83"},
    };
    // EXPECT_STREQ compares text, so the result may be a pointer into the given path.
    for (const Case& c : kCases) EXPECT_STREQ(FindFinalComponent(c.path), c.final) << c.name;
}

TEST(ComputeLookupKey, CaseAndDirectoryDoNotMatter) {
    static const char* const kNames[] = {"update.rct", "UPDATE.RCT", "Update.RCT",
                                         "pics/Update.rct", "C:\\media\\UPDATE.rct"};
    // All five spellings give one key, so the key is taken over the lowered final component alone.
    for (const char* name : kNames) EXPECT_EQ(ComputeLookupKey(name), 0xB56852F7u) << name;
}
