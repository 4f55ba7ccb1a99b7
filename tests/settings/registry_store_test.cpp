// The per-user registry store against the real registry of the Wine prefix. Every test works
// under a key of its own and removes it afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "settings/registry_store.h"
#include "tests/support/win_support.h"

namespace {

class Registry : public ::testing::Test {
protected:
    std::string first, second;

    void SetUp() override {
        first = "VorlinTest" + std::to_string(GetCurrentProcessId());
        second = "Runtime";
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + first).c_str());
    }
    // `first` is ASCII: the same key under either code page, the keys of every form below it.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + first).c_str()); }

    std::string Path() const { return "Software\\" + first + "\\" + second; }
    // `data` is stored as the ANSI call stores it, or as UTF-16 when `wide`.
    void Store(const char* name, DWORD type, const void* data, DWORD size, bool wide = false) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WideOf(Path()).c_str(), 0, NULL, 0,
                                  KEY_ALL_ACCESS, NULL, &key, NULL),
                  ERROR_SUCCESS);
        LONG status = wide ? RegSetValueExW(key, WideOf(name).c_str(), 0, type, (const BYTE*)data,
                                            size)
                           : RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
        ASSERT_EQ(status, ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void StoreText(const char* name, const std::string& text) {
        Store(name, REG_SZ, text.c_str(), (DWORD)text.size() + 1);
    }
    int ReadInt(const char* name, int defaultValue) {
        return ReadRegistryInt(first.c_str(), second.c_str(), name, defaultValue);
    }
};

TEST_F(Registry, KeyPath) {
    char path[512];
    EXPECT_STREQ(FormatSettingsKeyPath(path, "VORLIN_SYSTEM", "VORLIN_RUNTIME"),
                 "Software\\VORLIN_SYSTEM\\VORLIN_RUNTIME");
}

TEST_F(Registry, MissingKeyOrValueGivesTheDefault) {
    EXPECT_EQ(ReadInt("IsInst", 0), 0);
    EXPECT_EQ(ReadInt("IsInst", 7), 7);
    char buffer[260];
    EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "C:\\Default", buffer,
                                 sizeof buffer),
              -1);
    EXPECT_STREQ(buffer, "C:\\Default");
    StoreText("Other", "1");
    EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "", buffer,
                                 sizeof buffer),
              -1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Registry, WriteCreatesBothKeyLevelsAndStoresTwoByteText) {
    EXPECT_EQ(WriteRegistryInt(first.c_str(), second.c_str(), "Updated", 1), 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    char data[16];
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "Updated", NULL, &type, (BYTE*)data, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::string(data, 2), std::string("1\0", 2));
    EXPECT_EQ(ReadInt("Updated", 0), 1);
    EXPECT_EQ(WriteRegistryInt(first.c_str(), second.c_str(), "Updated", -42), 0);
    EXPECT_EQ(ReadInt("Updated", 0), -42);
}

TEST_F(Registry, StoredTextsReadAsIntegers) {
    struct Case {
        const char* name;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"one", "1", 1},          {"digits then letters", "12abc", 12},
        {"letters", "abc", 0},    {"empty text is 0, not the default", "", 0},
        {"leading blank", " 5", 5}, {"sign", "-3", -3},
    };
    for (const Case& c : cases) {
        StoreText("Value", c.text);
        EXPECT_EQ(ReadInt("Value", 99), c.expected) << c.name;
    }
}

TEST_F(Registry, OnlyTextValuesAreAccepted) {
    DWORD one = 1;
    Store("Updated", REG_DWORD, &one, sizeof one);
    EXPECT_EQ(ReadInt("Updated", 0), 0);
    Store("Expand", REG_EXPAND_SZ, "5", 2);
    EXPECT_EQ(ReadInt("Expand", 0), 0);
    Store("Binary", REG_BINARY, "5", 2);
    EXPECT_EQ(ReadInt("Binary", 0), 0);
}

TEST_F(Registry, TextLengthLimits) {
    struct Case {
        const char* name;
        size_t storedLength;
        int bufferSize;
        int result;
        size_t readLength;  // 0: the default
    };
    const Case cases[] = {
        {"300 characters into 260 bytes", 300, 260, 0, 259},
        {"511 characters fit the transfer", 511, 512, 0, 511},
        {"512 characters do not", 512, 512, -1, 0},
        {"600 characters do not", 600, 260, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.storedLength, 'p');
        StoreText("InstTo", text);
        char buffer[512];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "dflt", buffer,
                                     c.bufferSize),
                  c.result);
        EXPECT_EQ(std::string(buffer), c.readLength ? text.substr(0, c.readLength) : "dflt");
    }
}

TEST_F(Registry, TextWithoutTerminatorIsReadUpToItsSize) {
    Store("InstTo", REG_SZ, "C:\\Game", 7);  // stored without its terminator
    char buffer[260];
    EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "", buffer,
                                 sizeof buffer),
              0);
    EXPECT_STREQ(buffer, "C:\\Game");
}

TEST_F(Registry, ShiftJisTextRoundTrips) {
    EXPECT_EQ(WriteRegistryString(first.c_str(), second.c_str(), "InstTo",
                                  "C:\\ゲーム\\星降る丘", 1),
              0);
    char buffer[260];
    EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "", buffer,
                                 sizeof buffer),
              0);
    EXPECT_STREQ(buffer, "C:\\ゲーム\\星降る丘");
}

// Installers write through the wide calls: a Japanese folder is read back as its code page 932
// bytes, whatever the system's code page.
TEST_F(Registry, WideTextIsReadAsCodePage932) {
    std::wstring text = WideOf("C:\\Games\\星降る丘");
    Store("InstTo", REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)), true);
    char buffer[260];
    EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "", buffer,
                                 sizeof buffer),
              0);
    EXPECT_STREQ(buffer, "C:\\Games\\星降る丘");
}

// A text code page 932 has no character for is refused with the default left, never read as a
// look-alike: "Zoë" would become "Zoe", another folder.
TEST_F(Registry, TextCodePage932CannotCarryIsRefused) {
    const wchar_t* const texts[] = {L"C:\\Games\\Zo\u00EB", L"C:\\Games\\\U0001F3AEGame",
                                    L"\u00E9t\u00E9"};
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(Cp932Of(text));
        Store("InstTo", REG_SZ, text, (DWORD)((wcslen(text) + 1) * sizeof(wchar_t)), true);
        char buffer[260];
        EXPECT_EQ(ReadRegistryString(first.c_str(), second.c_str(), "InstTo", "dflt", buffer,
                                     sizeof buffer),
                  kRegistryTextUnfit);
        EXPECT_STREQ(buffer, "dflt");
    }
}

// A folder's path is read and written whole, whatever characters it holds: code page 932's bytes
// where it has them, escapes where it has not; written back, the folder's own UTF-16 name. A path
// that does not fit is refused, never cut to another folder.
TEST_F(Registry, PathsCarryEveryFolder) {
    struct Case {
        const wchar_t* wide;
        const char* path;
    };
    const Case cases[] = {
        {L"C:\\Games\\\u661F\u964D\u308B\u4E18", "C:\\Games\\星降る丘"},
        {L"C:\\Games\\Zo\u00EB", "C:\\Games\\Zo\xFF" "00eb"},
        {L"C:\\\U0001F3AEGame", "C:\\\xFF" "d83c\xFF" "dfae" "Game"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Store("InstTo", REG_SZ, c.wide, (DWORD)((wcslen(c.wide) + 1) * sizeof(wchar_t)), true);
        char path[260] = "x";
        EXPECT_EQ(ReadRegistryPath(first.c_str(), second.c_str(), "InstTo", path, sizeof path), 0);
        EXPECT_STREQ(path, c.path);
        ASSERT_EQ(WriteRegistryPath(first.c_str(), second.c_str(), "Noted", c.path, 1), 0);
        wchar_t stored[64] = L"";
        DWORD size = sizeof stored;
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, WideOf(Path()).c_str(), L"Noted", RRF_RT_REG_SZ,
                               NULL, stored, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(stored), c.wide);
    }
    char path[260] = "x";
    EXPECT_EQ(ReadRegistryPath(first.c_str(), second.c_str(), "Missing", path, sizeof path), -1);
    EXPECT_STREQ(path, "");
    // "C:\Games\Zoë" is 16 bytes before its terminator.
    const wchar_t zoe[] = L"C:\\Games\\Zo\u00EB";
    Store("InstTo", REG_SZ, zoe, sizeof zoe, true);
    char small[16] = "x";
    EXPECT_EQ(ReadRegistryPath(first.c_str(), second.c_str(), "InstTo", small, sizeof small),
              kRegistryTextUnfit);
    EXPECT_STREQ(small, "");
    char fits[17];
    EXPECT_EQ(ReadRegistryPath(first.c_str(), second.c_str(), "InstTo", fits, sizeof fits), 0);
    // A path that holds bytes of no character is not written.
    EXPECT_EQ(WriteRegistryPath(first.c_str(), second.c_str(), "Noted", "C:\\\x81", 1), -1);
    EXPECT_EQ(WriteRegistryPath(first.c_str(), second.c_str(), "Noted", "C:\\\xFF" "00e", 1), -1);
}

// The game records its installation with ANSI calls, which name the key through the system's code
// page. A Japanese key name is then found under that form where the right one does not exist, and
// values are written there (on a Japanese system the two forms are one key); a key under the right
// name comes first.
class JapaneseKey : public Registry {
protected:
    void SetUp() override {
        Registry::SetUp();
        second = "星降る丘";
    }
    // The key as a program built with ANSI calls makes it on this system.
    void StoreAsTheGame(const char* name, const char* text) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                                  NULL, &key, NULL),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }
    bool RightKeyExists() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, WideOf(Path()).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    std::string ReadAsTheGame(const char* name) {
        HKEY key;
        char data[64] = "";
        DWORD size = sizeof data - 1;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return "<no key>";
        }
        LONG status = RegQueryValueExA(key, name, NULL, NULL, (BYTE*)data, &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? data : "<no value>";
    }
};

TEST_F(JapaneseKey, TheGamesKeyIsReadAndWritten) {
    StoreAsTheGame("IsInst", "1");
    EXPECT_EQ(ReadInt("IsInst", 0), 1);
    EXPECT_EQ(WriteRegistryString(first.c_str(), second.c_str(), "Updated", "1", 1), 0);
    EXPECT_EQ(ReadAsTheGame("Updated"), "1");
    // No second key was made beside the game's.
    EXPECT_EQ(RightKeyExists(), GetACP() == 932);
    EXPECT_EQ(DeleteRegistryValue(first.c_str(), second.c_str(), "Updated"), 0);
    EXPECT_EQ(ReadAsTheGame("Updated"), "<no value>");
}

TEST_F(JapaneseKey, TheRightNameComesFirst) {
    StoreAsTheGame("IsInst", "1");
    Store("IsInst", REG_SZ, L"2", 2 * sizeof(wchar_t), true);  // one key on a Japanese system
    EXPECT_EQ(ReadInt("IsInst", 0), 2);
}

TEST_F(JapaneseKey, WithoutAnyKeyTheRightNameIsMade) {
    EXPECT_EQ(WriteRegistryInt(first.c_str(), second.c_str(), "Updated", 1), 0);
    EXPECT_TRUE(RightKeyExists());
    EXPECT_EQ(ReadInt("Updated", 0), 1);
}

}  // namespace
