// The install folder: the path helpers as tables, the real SETUP dialog from the launcher's own
// template (driven from a second thread while this one runs ChooseInstallFolder), the real shell
// folder browser, and CreateFolderChain on real folders.
#include "update/windows/install_folder.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "settings/env_settings.h"
#include "tests/support/win_support.h"
#include "ui/message_box.h"
#include "update/windows/win32_file_system.h"

namespace {

// The launcher's own file system, which CreateFolderChain makes the folders through.
const UpdateFileSystem* Win32Fs() {
    // One file system serves the whole test program; it is built on the first call,
    // InitWin32FileSystem runs on every call with empty arguments, and callers get only its
    // function table.
    static Win32FileSystem fs;
    InitWin32FileSystem(&fs, "", "");
    return &fs.table;
}

// WaitForDialog finds the SETUP dialog by this caption, and HarmlessAnswer recognises it by the
// same text.
const char kSetupCaption[] = "インストール先のフォルダの指定";
// Title of the owner window made in SetUp; ExpectBox requires every box ChooseInstallFolder shows
// to carry it as its caption.
const char kOwnerTitle[] = "フォルダ試験 アップデート 1.0";
// Text of the refusal of a network path or a doubled separator; that box has only OK.
const char kNetworkMessage[] =
    "ネットワークドライブには対応していません。\nローカルドライブを選択して下さい。";
// Text of the refusal of a drive root or an empty field; its box has Retry and Cancel, and Cancel
// ends the process.
const char kRootMessage[] = "ルートにはインストールできません";
// FindTextChild looks for this text among the browser's child windows to prove the title was
// shown.
const char kBrowseTitle[] = "フォルダを作成する場所を選択してください";
// The proposal when neither the settings nor the registry say otherwise; it is also the edit
// field's text in the template.
const char kDefaultFolder[] = "C:\\Program Files\\VORLIN_APP";

// 表 in code page 932: its trail byte is the code of the backslash.
const std::string kHyo = "\x95\x5C";

// Builds long inputs; Repeat("あ", 150) gives 150 double-byte characters, 300 bytes.
std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; i++) result += text;
    return result;
}

// Lets every test check that a call put the current directory back where it was.
std::string CurrentDirectory() { return CurrentFolder(); }

// A window's text, read in UTF-16, in code page 932.
std::string WindowText(HWND window) {
    // The window's text is read wide so that it does not pass through the system's ANSI code page;
    // texts beyond 511 characters are cut.
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return Cp932Of(text);
}

// A missing path gives INVALID_FILE_ATTRIBUTES and so false; a file gives false through the
// missing directory bit.
bool IsDirectory(const std::string& path) {
    DWORD attributes = AttributesOf(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// With no backslash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string LastName(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}

std::string ItemText(HWND dialog, int id) {
    return DialogItemText(dialog, id);
}

// ---------------------------------------------------------------------------------------------
// Path helpers

TEST(InstallFolderPaths, IsLeadByteFollowsTheShiftJisTable) {
    // One byte and whether IsLeadByte must call it the first byte of a double-byte character.
    struct Case {
        unsigned char byte;
        int expected;
    };
    // The edges of each lead-byte range and the bytes just outside them; the backslash's own code
    // is among the non-lead bytes.
    const Case cases[] = {
        {0x00, 0}, {0x5C, 0}, {0x7F, 0}, {0x80, 0}, {0x81, 1}, {0x95, 1}, {0x9F, 1}, {0xA0, 0},
        {0xB1, 0}, {0xDF, 0}, {0xE0, 1}, {0xEA, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0},
    };
    // The byte is printed as an int so a failure names it as a number.
    for (const Case& c : cases) EXPECT_EQ(IsLeadByte(c.byte), c.expected) << (int)c.byte;
}

TEST(InstallFolderPaths, CopyPathUpToSeparatorCutsBeforeTheNthSeparator) {
    struct Case {
        const char* name;
        std::string source;
        int n;
        std::string expected;
    };
    // The destination gets everything before the nth separator, or the whole source when there are
    // fewer: "C:\\Games\\Foo" with n = 2 stops at the backslash before Foo and gives "C:\\Games".
    // A backslash at index 0 never counts, so in "\\\\x\\y" the second backslash is the first cut.
    const Case cases[] = {
        {"drive level", "C:\\Games\\Foo", 1, "C:"},
        {"second level", "C:\\Games\\Foo", 2, "C:\\Games"},
        {"last level", "C:\\Games\\Foo", 3, "C:\\Games\\Foo"},
        {"beyond the last level", "C:\\Games\\Foo", 4, "C:\\Games\\Foo"},
        {"trailing separator kept at the end", "C:\\Games\\", 3, "C:\\Games\\"},
        {"drive root", "C:\\", 1, "C:"},
        {"drive root whole", "C:\\", 2, "C:\\"},
        {"network: the second backslash is the first cut", "\\\\x\\y", 1, "\\"},
        {"network: server", "\\\\x\\y", 2, "\\\\x"},
        {"network: share", "\\\\x\\y", 3, "\\\\x\\y"},
        {"leading backslash is never a cut", "\\Games", 1, "\\Games"},
        {"leading backslash, second level", "\\Games\\Foo", 1, "\\Games"},
        {"trail byte 0x5C is not a separator", "C:\\" + kHyo + "\\Foo", 2, "C:\\" + kHyo},
        {"trail byte 0x5C at the end", "C:\\Games\\" + kHyo, 3, "C:\\Games\\" + kHyo},
        {"double-byte first character is stepped over whole", kHyo + "\\Foo", 1, kHyo},
        {"double-byte name of its own", kHyo + kHyo + "\\" + kHyo, 2, kHyo + kHyo + "\\" + kHyo},
        {"empty source", "", 1, ""},
        {"no separator", "Games", 1, "Games"},
    };
    for (const Case& c : cases) {
        char destination[260];
        // The buffer is filled with 'z' so that a missing terminator or a stray byte shows in the
        // comparison rather than matching by chance.
        memset(destination, 'z', sizeof destination);
        CopyPathUpToSeparator(c.source.c_str(), destination, c.n);
        // The buffer decays to a pointer and is compared as a C string up to its terminator.
        EXPECT_EQ(destination, c.expected) << c.name;
    }
}

TEST(InstallFolderPaths, CopyPathUpToSeparatorNeverWritesPastItsBuffer) {
    // 4 + 300 bytes: a byte-wise cut at 259 would leave a lone lead byte behind.
    std::string source = "C:\\a" + Repeat("あ", 150);
    char area[300];
    // 0x7F beyond the 260-byte path buffer shows any write past it.
    memset(area, 0x7F, sizeof area);
    CopyPathUpToSeparator(source.c_str(), area, 2);
    EXPECT_EQ(std::string(area), "C:\\a" + Repeat("あ", 127));
    // ASSERT stops at the first overwritten byte rather than reporting forty.
    for (size_t i = 260; i < sizeof area; i++) ASSERT_EQ(area[i], 0x7F) << i;
}

// A 0x5C that ends with a trail byte of 表 is part of the character and stays; only one real
// separator is removed.
TEST(InstallFolderPaths, StripTrailingBackslashKeepsTrailBytes) {
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"folder with backslash", "C:\\Games\\", "C:\\Games"},
        {"folder without backslash", "C:\\Games", "C:\\Games"},
        {"only one backslash goes", "C:\\Games\\\\", "C:\\Games\\"},
        {"drive root", "C:\\", "C:"},
        {"single backslash", "\\", ""},
        {"empty", "", ""},
        {"ends in 表", "C:\\" + kHyo, "C:\\" + kHyo},
        {"only 表", kHyo, kHyo},
        {"表 and a real backslash", "C:\\" + kHyo + "\\", "C:\\" + kHyo},
    };
    for (const Case& c : cases) {
        // The path is copied into a writable 260-byte buffer because the function changes it in
        // place.
        char path[260] = "";
        strcpy(path, c.path.c_str());
        // The function returns the pointer it was given, so chained calls work on the same buffer.
        EXPECT_EQ(StripTrailingBackslash(path), path) << c.name;
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

// The buffer holds 259 bytes and a terminator: 258 bytes get a separator as the 259th, while 259
// bytes, even when they end in 表, are left as they are.
TEST(InstallFolderPaths, AppendBackslashAddsOneSeparatorWhereThereIsRoom) {
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"folder", "D:\\Games", "D:\\Games\\"},
        {"drive", "C:", "C:\\"},
        {"drive root stays", "D:\\", "D:\\"},
        {"empty becomes a backslash", "", "\\"},
        {"single backslash stays", "\\", "\\"},
        {"ends in 表", "C:\\" + kHyo, "C:\\" + kHyo + "\\"},
        {"258 bytes get the 259th", std::string(258, 'a'), std::string(258, 'a') + "\\"},
        {"259 bytes fill the buffer", std::string(259, 'a'), std::string(259, 'a')},
        {"259 bytes ending in 表", std::string(257, 'a') + kHyo, std::string(257, 'a') + kHyo},
    };
    for (const Case& c : cases) {
        // Filled with 0x7F before the copy, so every byte from 260 on must still be 0x7F
        // afterwards.
        char area[300];
        memset(area, 0x7F, sizeof area);
        strcpy(area, c.path.c_str());
        EXPECT_EQ(AppendBackslash(area), area) << c.name;
        EXPECT_EQ(std::string(area), c.expected) << c.name;
        for (size_t i = 260; i < sizeof area; i++) ASSERT_EQ(area[i], 0x7F) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// CreateFolderChain on real folders

class FolderChain : public ::testing::Test {
protected:
    // Chains are made below this folder, given as absolute paths.
    ScratchDir scratch;
    ScratchDir elsewhere;  // the current directory while the chain is made
    std::string saved;
    // Moving the current directory elsewhere makes any change of it by CreateFolderChain show as a
    // mismatch with elsewhere.path.
    void SetUp() override {
        saved = CurrentFolder();
        SetCurrentFolder(elsewhere.path.c_str());
    }
    // The directory is put back so later tests and the scratch folders' removal do not depend on
    // this one.
    void TearDown() override { SetCurrentFolder(saved); }
};

TEST_F(FolderChain, CreatesEveryMissingLevel) {
    struct Case {
        const char* name;
        std::string relative;  // below the scratch folder
        std::vector<std::string> made;
    };
    // Each case lists every level that must exist afterwards, relative to the scratch folder.
    const Case cases[] = {
        {"three new levels", "\\A\\B\\C", {"\\A", "\\A\\B", "\\A\\B\\C"}},
        {"trailing backslash", "\\T\\U\\", {"\\T", "\\T\\U"}},
        {"double-byte name with trail byte 0x5C",
         "\\" + kHyo + "\\Foo",
         {"\\" + kHyo, "\\" + kHyo + "\\Foo"}},
        {"double-byte name at the end", "\\J\\" + kHyo, {"\\J", "\\J\\" + kHyo}},
    };
    for (const Case& c : cases) {
        std::string path = scratch.path + c.relative;
        // CreateFolderChain works through the launcher's file system table rather than calling the
        // platform directly.
        EXPECT_TRUE(CreateFolderChain(Win32Fs(), path.c_str())) << c.name;
        for (const std::string& level : c.made) {
            EXPECT_TRUE(IsDirectory(scratch.path + level)) << c.name << ": " << level;
        }
        // Each call must leave the current directory where SetUp put it, whether or not it had to
        // change it.
        EXPECT_EQ(CurrentDirectory(), elsewhere.path) << c.name;
    }
    // A double-byte name is one folder, not a folder "\x95" with a sub-folder.
    std::vector<std::string> top = {"A", "J", "T", kHyo};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(ListFolder(scratch.path), top);
    // 表 holds only Foo, so the level under it was made inside it and not under a one-byte name.
    EXPECT_EQ(ListFolder(scratch.path + "\\" + kHyo), std::vector<std::string>{"Foo"});
}

TEST_F(FolderChain, ExistingLevelsAreEnteredAndTheRestCreated) {
    // An existing level with a file in it, to show that entering a level does not replace it.
    ASSERT_TRUE(MakeFolder(scratch.File("Games").c_str()));
    WriteBytes(scratch.File("Games\\keep.txt"), "kept");
    std::string path = scratch.path + "\\Games\\Foo\\Bar";
    EXPECT_TRUE(CreateFolderChain(Win32Fs(), path.c_str()));
    EXPECT_TRUE(IsDirectory(path));
    // The file in the existing level keeps its bytes.
    EXPECT_EQ(ReadBytes(scratch.File("Games\\keep.txt")), "kept");
    // Everything exists already: nothing to do, still 0.
    EXPECT_TRUE(CreateFolderChain(Win32Fs(), path.c_str()));
    EXPECT_EQ(CurrentDirectory(), elsewhere.path);
}

// Every case must fail and leave the current directory unchanged, and no level of a failing path
// may be made.
TEST_F(FolderChain, FailuresGiveOne) {
    WriteBytes(scratch.File("file"), "not a folder");
    ASSERT_TRUE(MakeFolder(scratch.File("A").c_str()));
    WriteBytes(scratch.File("A\\file"), "not a folder");
    struct Case {
        const char* name;
        std::string path;
    };
    // "C:" and "x" are shorter than a drive and a separator; the last case passes 260 bytes
    // through 150 levels of two bytes each.
    const Case cases[] = {
        {"a level is a file", scratch.path + "\\file\\X"},
        {"the last level is a file", scratch.path + "\\file"},
        {"a deeper level is a file", scratch.path + "\\A\\file\\B\\C"},
        {"two bytes", "C:"},
        {"one byte", "x"},
        {"empty", ""},
        {"no such drive", "Q:\\Games\\Foo"},
        {"longer than a path buffer", scratch.path + Repeat("\\L", 150)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CreateFolderChain(Win32Fs(), c.path.c_str())) << c.name;
        EXPECT_EQ(CurrentDirectory(), elsewhere.path) << c.name;
    }
    // A failure at a file partway down leaves none of the levels after it.
    EXPECT_FALSE(IsDirectory(scratch.path + "\\file\\X"));
    EXPECT_FALSE(IsDirectory(scratch.path + "\\A\\file\\B"));
    std::vector<std::string> names = {"A", "file"};
    // Only what the test itself made is there.
    EXPECT_EQ(ListFolder(scratch.path), names) << "nothing else was created";
}

// The root exists on every system this runs on, so the call succeeds with nothing to make.
TEST_F(FolderChain, DriveRootExistsWithoutCreatingAnything) {
    EXPECT_TRUE(CreateFolderChain(Win32Fs(), "C:\\"));
    EXPECT_EQ(CurrentDirectory(), elsewhere.path);
}

// ---------------------------------------------------------------------------------------------
// The SETUP dialog and ChooseInstallFolder

// Answers besides the buttons: the Escape key as the user presses it, and the close box.
const int kEscapeKey = -1;
// Negative, so neither answer can clash with a button identifier.
const int kCloseBox = -2;

// Escape is posted as a real key press to the OK button, or to the dialog when it has none, so the
// dialog manager's own Escape handling ends SETUP; the lParam holds a repeat count of one and
// Escape's scan code, and the key-up sets the previous-state and transition bits.
void Answer(HWND dialog, int answer) {
    if (answer == kEscapeKey) {
        HWND target = GetDlgItem(dialog, IDOK);
        PostMessageA(target ? target : dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(target ? target : dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    } else if (answer == kCloseBox) {
        // SC_CLOSE is what the title bar's close box sends.
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        // Any other answer is a button identifier, pressed as the user would.
        PressButton(dialog, answer);
    }
}

// What the test does in SETUP, and how it answers the boxes that follow.
struct Script {
    // The name labels every failure of the script.
    const char* name = "";
    bool typeText = false;
    std::string typed;  // put into the edit field before the button, when typeText
    // Lets a test type characters code page 932 cannot carry, which `typed` cannot hold.
    const wchar_t* typedWide = nullptr;  // when set: typed instead of `typed`
    // IDOK, IDCANCEL, kEscapeKey or kCloseBox.
    int setupButton = IDOK;
    // If a box does not appear in time, the remaining answers are dropped.
    std::vector<int> answers;  // buttons pressed on the following boxes, in this order
    // Runs on the driver thread with the SETUP dialog before the edit field is typed into.
    std::function<void(HWND)> inSetup;
};

struct Outcome {
    // Neither outcome of RunChoose gives -2, so it marks a call that never ended.
    int result = -2;
    bool setupSeen = false;
    // The owner the SETUP dialog was created with; Choose checks it is the fixture's window.
    HWND setupOwner = nullptr;
    std::string shownText;  // the edit field's text as SETUP first showed it
    std::vector<WindowSeen> boxes;
    std::vector<WindowSeen> unexpected;  // further dialogs, closed without a decision
    // A 260-byte path buffer followed by 40 guard bytes filled with 0x7F.
    char folder[300];
};

// Written into the buffer before the call; still there afterwards shows a failed call did not
// write it.
const char kUntouched[] = "untouched";

// An answer that closes a box without ending the process or confirming anything.
int HarmlessAnswer(const WindowSeen& box) {
    // Retry keeps the root refusal from ending the process, No refuses a confirmation, Cancel
    // leaves SETUP, and OK closes any plain message.
    if (box.HasButton(IDRETRY)) return IDRETRY;
    if (box.HasButton(IDNO)) return IDNO;
    if (box.caption == kSetupCaption) return IDCANCEL;
    return IDOK;
}

// Runs ChooseInstallFolder on this thread while a second thread plays `script`.
Outcome RunChoose(const Script& script) {
    // The guard bytes and the untouched marker are set before the call so both can be checked
    // afterwards.
    Outcome out;
    memset(out.folder, 0x7F, sizeof out.folder);
    strcpy(out.folder, kUntouched);
    // Set once ChooseInstallFolder returns; it ends the driver's loop of unexpected dialogs.
    std::atomic<bool> done(false);
    // Dialogs are looked for only in this process.
    const DWORD self = GetCurrentProcessId();
    // ChooseInstallFolder runs its modal dialogs on this thread, so only another thread can answer
    // them.
    std::thread driver([&] {
        WindowSeen setup;
        if (WaitForDialog(self, kSetupCaption, &setup)) {
            out.setupSeen = true;
            out.setupOwner = setup.owner;
            // Read before inSetup and the typing, so it holds the text SETUP proposed.
            out.shownText = ItemText(setup.window, 1000);
            if (script.inSetup) script.inSetup(setup.window);
            if (script.typeText) {
                // The text goes in through the wide call so characters outside code page 932 reach
                // the field unchanged.
                std::wstring typed = script.typedWide ? script.typedWide : WideOf(script.typed);
                SetDlgItemTextW(setup.window, 1000, typed.c_str());
            }
            Answer(setup.window, script.setupButton);
            // Waiting for SETUP to go keeps the next WaitForDialog from finding SETUP again.
            WaitForWindowGone(setup.window);
            for (int answer : script.answers) {
                WindowSeen box;
                // A box that never came ends the script; the missing box shows in out.boxes' size.
                if (!WaitForDialog(self, nullptr, &box)) break;
                out.boxes.push_back(box);
                Answer(box.window, answer);
                WaitForWindowGone(box.window);
            }
        }
        // Anything further is unexpected; close it without ending the process.
        while (!done) {
            WindowSeen box;
            // The 100 ms wait lets the loop look at `done` again between dialogs.
            if (!WaitForDialog(self, nullptr, &box, 100)) continue;
            out.unexpected.push_back(box);
            Answer(box.window, HarmlessAnswer(box));
            WaitForWindowGone(box.window);
        }
    });
    // The call's boolean is turned into 0 for success and -1 for failure, as the tests compare it.
    out.result = ChooseInstallFolder(out.folder) ? 0 : -1;
    // `done` must be set before join, or the driver would wait for dialogs for ever.
    done = true;
    driver.join();
    return out;
}

class InstallFolder : public ::testing::Test {
protected:
    // The current directory during each test; vorlin.env is written here.
    ScratchDir media;
    std::string saved;
    // A key name per process, so test processes running together never share registry values.
    std::string regGlobal = "VorlinFolderTest" + std::to_string(GetCurrentProcessId());
    HWND owner = nullptr;

    void SetUp() override {
        saved = CurrentFolder();
        SetCurrentFolder(media.path.c_str());
        // A visible owner window, so boxes can be checked as owned by it and captioned with its
        // title.
        owner = CreateWindowExW(0, L"STATIC", WideOf(kOwnerTitle).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
        ASSERT_NE(owner, nullptr);
        // The owner is set before the settings are loaded, as every test relies on both.
        SetOwnerWindow(owner);
        LoadSettings("");
    }
    void TearDown() override {
        SetOwnerWindow(NULL);
        DestroyWindow(owner);
        // The whole registry tree of the test's key is removed, with the values any case set.
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + regGlobal).c_str());
        FreeEnvironmentSettings();
        SetCurrentFolder(saved);
    }
    // A fresh settings list naming the test's registry key; `extra` adds lines.
    void LoadSettings(const std::string& extra) {
        // Settings from the last load are freed before new ones are read.
        FreeEnvironmentSettings();
        // Lines end in CR LF and the list ends with the [EOF] line; extra lines go before it.
        WriteBytes(media.File("vorlin.env"),
                   "REG_GLOBAL " + regGlobal + "\r\nREG_LOCAL Game\r\n" + extra + "[EOF]\r\n");
        ForgetRegistryKeyNames();  // each test names its own registry key
        // A relative name, read from the media folder that SetUp made current.
        LoadEnvironmentSettings("vorlin.env");
    }
    void SetRegistry(const char* name, const std::string& text) {
        // The key the settings name: REG_GLOBAL, then REG_LOCAL.
        ASSERT_TRUE(SetRegistryText("Software\\" + regGlobal + "\\Game", name, text));
    }
    // Runs the script and checks what every call guarantees: the current directory is back,
    // and the output buffer is written only on success.
    Outcome Choose(const Script& script) {
        // The directory before the call, compared after it.
        std::string before = CurrentDirectory();
        Outcome out = RunChoose(script);
        EXPECT_EQ(CurrentDirectory(), before) << script.name;
        EXPECT_TRUE(out.setupSeen) << script.name;
        EXPECT_EQ(out.setupOwner, owner) << script.name;
        EXPECT_TRUE(out.unexpected.empty())
            << script.name << ": " << out.unexpected.size() << " unexpected dialog(s), first \""
            << (out.unexpected.empty() ? "" : out.unexpected[0].text) << "\"";
        // On failure the buffer must hold the marker exactly.
        if (out.result != 0) {
            EXPECT_STREQ(out.folder, kUntouched) << script.name;
        }
        // Guard bytes from 260 on must be untouched on success or failure.
        for (size_t i = 260; i < sizeof out.folder; i++) {
            EXPECT_EQ(out.folder[i], 0x7F) << script.name;
        }
        return out;
    }
    // Checks a box shown by ChooseInstallFolder: owned by the menu, captioned with its title.
    void ExpectBox(const WindowSeen& box, const std::string& text, std::vector<int> buttons,
                   const char* name) {
        // The text is compared whole and the box must be owned by the fixture's window.
        EXPECT_EQ(box.text, text) << name;
        EXPECT_EQ(box.owner, owner) << name;
        EXPECT_EQ(box.caption, kOwnerTitle) << name;
        for (int id : buttons) EXPECT_TRUE(box.HasButton(id)) << name << ": button " << id;
    }
};

// Cancels SETUP with the proposal unchanged; no further boxes are expected.
Script CancelScript(const char* name) {
    Script s;
    s.name = name;
    s.setupButton = IDCANCEL;
    return s;
}

TEST_F(InstallFolder, SetupDialogFollowsItsTemplate) {
    // One control of the template, in the order the dialog's children are listed.
    struct Control {
        int id;
        const char* className;
        const char* text;
        RECT units;  // x, y, width, height in dialog units
        LONG style;  // bits that must be set
        LONG type;   // the low four style bits, or -1
    };
    const Control expected[] = {
        {IDOK, "Button", "次へ", {115, 75, 40, 14}, WS_TABSTOP | WS_VISIBLE, BS_PUSHBUTTON},
        {IDCANCEL, "Button", "ｷｬﾝｾﾙ", {160, 75, 40, 14}, WS_TABSTOP | WS_VISIBLE, BS_PUSHBUTTON},
        {1000, "Edit", kDefaultFolder, {10, 26, 130, 12}, WS_TABSTOP | ES_AUTOHSCROLL, -1},
        {1021, "Button", "参照(&B)", {145, 25, 50, 14}, WS_TABSTOP, BS_PUSHBUTTON},
        {0xFFFF, "Button", "", {5, 15, 195, 30}, 0, BS_GROUPBOX},
        {0xFFFF,
         "Static",
         "[参照]ボタンで、既存のフォルダを参照できます\n[次へ]ボタンでインストールを開始します",
         {5, 50, 191, 20},
         WS_GROUP,
         SS_LEFT},
        {0xFFFF,
         "Static",
         "インストール先フォルダを指定してください",
         {10, 5, 190, 8},
         WS_GROUP,
         SS_LEFT},
    };
    // The number of controls the template must hold, no more and no fewer.
    const size_t count = sizeof expected / sizeof expected[0];
    // Read on the driver thread while SETUP is open, checked here afterwards.
    struct Seen {
        int id;
        std::string className, text;
        LONG style, exStyle;
        RECT rect;      // in the dialog's client coordinates
        RECT expected;  // the template's rectangle mapped to pixels as the dialog manager does
    };
    std::vector<Seen> seen;
    LONG dialogStyle = 0;
    std::string caption;
    // The template's dialog size in dialog units; MapDialogRect turns it into the expected client
    // size in pixels.
    RECT window = {}, client = {}, size = {0, 0, 203, 95};
    Script s = CancelScript("template");
    // Runs on the driver thread while SETUP is open; the values are checked on this thread after
    // Choose.
    s.inSetup = [&](HWND dialog) {
        dialogStyle = GetWindowLongA(dialog, GWL_STYLE);
        // Buffer for each child's class name.
        char text[512] = "";
        caption = WindowText(dialog);
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        MapDialogRect(dialog, &size);
        size_t i = 0;
        // Children are walked in window order, which the dialog manager gives in template order,
        // so child i matches expected[i].
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT), i++) {
            Seen one = {};
            one.id = GetDlgCtrlID(child);
            GetClassNameA(child, text, sizeof text);
            one.className = text;
            one.text = WindowText(child);
            one.style = GetWindowLongA(child, GWL_STYLE);
            one.exStyle = GetWindowLongA(child, GWL_EXSTYLE);
            GetWindowRect(child, &one.rect);
            // The screen rectangle's two corners are mapped into the dialog's client coordinates.
            MapWindowPoints(NULL, dialog, (POINT*)&one.rect, 2);
            // Extra children are still recorded, so the size check below reports them.
            if (i < count) {
                // Position and size are mapped separately (x, y, width, height).
                one.expected = expected[i].units;
                // MapDialogRect converts each value on its own, so right and bottom become the
                // width and height in pixels.
                MapDialogRect(dialog, &one.expected);
            }
            seen.push_back(one);
        }
    };
    Outcome out = Choose(s);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(caption, kSetupCaption);
    // Every one of these frame bits must be set; other bits may be set too.
    const LONG frame = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(dialogStyle & frame, frame);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    // Centred on the whole screen.
    int width = window.right - window.left, height = window.bottom - window.top;
    // Centred on the whole screen: the left edge is half the width the dialog leaves over.
    EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);

    // A missing or extra control stops the test before the comparison reads past `seen`.
    ASSERT_EQ(seen.size(), count);
    for (size_t i = 0; i < count; i++) {
        const Control& c = expected[i];
        const Seen& one = seen[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(one.id, c.id);
        // Class names are compared without regard to case, as the system may report them in
        // another.
        EXPECT_EQ(_stricmp(one.className.c_str(), c.className), 0) << one.className;
        EXPECT_EQ(one.text, c.text);
        EXPECT_EQ(one.style & c.style, c.style);
        if (c.type != -1) {
            // The low four style bits give the kind of button or static, compared only where the
            // template names one.
            EXPECT_EQ(one.style & 0x0F, c.type);
        }
        // Position is compared as corners, size as width and height.
        EXPECT_EQ(one.rect.left, one.expected.left);
        EXPECT_EQ(one.rect.top, one.expected.top);
        EXPECT_EQ(one.rect.right - one.rect.left, one.expected.right);
        EXPECT_EQ(one.rect.bottom - one.rect.top, one.expected.bottom);
    }
    // The edit field's border: the dialog manager turns WS_BORDER of an edit control into a
    // sunken client edge.
    EXPECT_TRUE((seen[2].style & WS_BORDER) || (seen[2].exStyle & WS_EX_CLIENTEDGE));
}

TEST_F(InstallFolder, ProposedTextComesFromTheSettingsAndTheRegistry) {
    struct Case {
        const char* name;
        std::string settings;
        const char* isInst;  // null: absent
        bool hasInstTo;
        std::string instTo;
        std::string shown;
    };
    const std::string longFol = Repeat("あ", 63), longTo = Repeat("い", 63);
    // InstTo is used only when IsInst reads as the number 1; "0" and "yes" leave the proposal
    // built from the settings.
    const Case cases[] = {
        {"defaults", "", nullptr, false, "", kDefaultFolder},
        {"INSTFOL set", "INSTFOL Games\r\n", nullptr, false, "",
         "C:\\Program Files\\Games\\VORLIN_APP"},
        {"INSTTO set", "INSTTO MyGame\r\n", nullptr, false, "", "C:\\Program Files\\MyGame"},
        {"installed with InstTo", "", "1", true, "D:\\Games\\Vorlin", "D:\\Games\\Vorlin"},
        {"installed with an empty InstTo", "", "1", true, "", ""},
        {"installed without InstTo", "INSTFOL Games\r\n", "1", false, "",
         "C:\\Program Files\\Games\\VORLIN_APP"},
        {"not installed: InstTo is not read", "", "0", true, "D:\\X", kDefaultFolder},
        {"IsInst not a number", "", "yes", true, "D:\\X", kDefaultFolder},
        // 17 + 126 + 1 + 126 bytes: INSTTO is cut after 57 of its 63 characters (258 bytes).
        {"long settings are cut on a character boundary",
         "INSTFOL " + longFol + "\r\nINSTTO " + longTo + "\r\n", nullptr, false, "",
         "C:\\Program Files\\" + longFol + "\\" + Repeat("い", 57)},
        {"long InstTo is cut on a character boundary", "", "1", true, "D:\\a" + Repeat("あ", 150),
         "D:\\a" + Repeat("あ", 127)},
    };
    for (const Case& c : cases) {
        // The tree is removed first so no earlier case's values remain.
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + regGlobal).c_str());
        if (c.isInst) SetRegistry("IsInst", c.isInst);
        if (c.hasInstTo) SetRegistry("InstTo", c.instTo);
        // The settings are loaded after the registry values are written.
        LoadSettings(c.settings);
        Outcome out = Choose(CancelScript(c.name));
        EXPECT_EQ(out.shownText, c.shown) << c.name;
        EXPECT_EQ(out.result, -1) << c.name;
        // Cancel in SETUP leaves no box behind it.
        EXPECT_TRUE(out.boxes.empty()) << c.name;
    }
}

TEST_F(InstallFolder, CancelInSetupGivesMinusOne) {
    struct Case {
        const char* name;
        int answer;
    };
    // Three ways out of SETUP, each with text typed, each failing with the buffer untouched.
    const Case cases[] = {
        {"cancel button", IDCANCEL},
        {"close box", kCloseBox},
        {"escape key", kEscapeKey},
    };
    for (const Case& c : cases) {
        Script s;
        s.name = c.name;
        s.typeText = true;
        s.typed = "D:\\Games";
        s.setupButton = c.answer;
        Outcome out = Choose(s);
        EXPECT_EQ(out.result, -1) << c.name;
    }
}

TEST_F(InstallFolder, ConfirmedTextIsNormalised) {
    struct Case {
        const char* name;
        std::string typed;
        std::string confirmed;
    };
    // Slashes become backslashes, a missing drive becomes C:, and one trailing separator goes; a
    // 0x5C that is the trail byte of 表 is never taken for one.
    const Case cases[] = {
        {"as typed", "D:\\Games\\Foo", "D:\\Games\\Foo"},
        {"forward slashes", "D:/Games/Foo", "D:\\Games\\Foo"},
        {"no drive", "Games\\Foo", "C:\\Games\\Foo"},
        {"leading backslash, no drive", "\\Games\\Foo", "C:\\Games\\Foo"},
        {"drive without backslash", "C:Games", "C:\\Games"},
        {"trailing backslash", "C:\\Games\\Foo\\", "C:\\Games\\Foo"},
        {"ends in 表", "C:\\Games\\" + kHyo, "C:\\Games\\" + kHyo},
        {"表 and a real trailing backslash", "C:\\Games\\" + kHyo + "\\", "C:\\Games\\" + kHyo},
        {"表 before a separator is no doubled pair", "C:\\" + kHyo + "\\Foo",
         "C:\\" + kHyo + "\\Foo"},
        {"forward slashes around 表", "C:/" + kHyo + "/Foo", "C:\\" + kHyo + "\\Foo"},
        {"only the first pair is looked at", "C:\\" + kHyo + "\\Games\\\\Foo",
         "C:\\" + kHyo + "\\Games\\\\Foo"},
        {"overlong field is cut on a character boundary", "C:\\a" + Repeat("あ", 150),
         "C:\\a" + Repeat("あ", 127)},
        {"drive and backslash in front of a full text", std::string(259, 'x'),
         "C:\\" + std::string(256, 'x')},
        {"drive in front of a full double-byte text", "x" + Repeat("あ", 129),
         "C:\\x" + Repeat("あ", 127)},
    };
    for (const Case& c : cases) {
        Script s;
        s.name = c.name;
        s.typeText = true;
        s.typed = c.typed;
        // Yes on the one confirmation box.
        s.answers = {IDYES};
        Outcome out = Choose(s);
        EXPECT_EQ(out.result, 0) << c.name;
        EXPECT_EQ(std::string(out.folder), c.confirmed) << c.name;
        ASSERT_EQ(out.boxes.size(), 1u) << c.name;
        // The box shows the normalised folder in brackets.
        ExpectBox(out.boxes[0], "[" + c.confirmed + "]にインストールします", {IDYES, IDNO}, c.name);
    }
}

TEST_F(InstallFolder, NoAtTheConfirmationGivesMinusOne) {
    Script s;
    s.name = "no";
    s.typeText = true;
    // The confirmation already shows the folder normalised even though No follows.
    s.typed = "D:/Games/Foo/";
    s.answers = {IDNO};
    Outcome out = Choose(s);
    EXPECT_EQ(out.result, -1);
    ASSERT_EQ(out.boxes.size(), 1u);
    ExpectBox(out.boxes[0], "[D:\\Games\\Foo]にインストールします", {IDYES, IDNO}, s.name);
}

TEST_F(InstallFolder, ProposedTextConfirmedAsShown) {
    Script s;
    s.name = "proposed";
    // The proposal is confirmed without typing.
    s.answers = {IDYES};
    Outcome out = Choose(s);
    EXPECT_EQ(out.result, 0);
    EXPECT_STREQ(out.folder, kDefaultFolder);
}

TEST_F(InstallFolder, NetworkPathsAndDriveRootsAreRefused) {
    struct Case {
        const char* name;
        std::string typed;
        bool root;  // else a network path
    };
    // A doubled separator anywhere is refused as a network path, as is a leading pair of either
    // slash.
    const Case cases[] = {
        {"network path", "\\\\server\\share", false},
        {"network path with forward slashes", "//server/share", false},
        {"doubled separator", "C:\\Games\\\\Foo", false},
        {"doubled separator at the end", "C:\\Games\\\\", false},
        {"doubled separator after a single-byte katakana", "C:\\\xB1\\\\Foo", false},
        {"drive root", "C:\\", true},
        {"drive alone", "C:", true},
        {"other drive root", "D:\\", true},
        {"drive root with a forward slash", "C:/", true},
        {"empty field", "", true},
        {"single backslash", "\\", true},
    };
    for (const Case& c : cases) {
        Script s;
        s.name = c.name;
        s.typeText = true;
        s.typed = c.typed;
        // Retry on the root box, since its Cancel ends the process; either way the call fails
        // after one box.
        s.answers = {c.root ? IDRETRY : IDOK};
        Outcome out = Choose(s);
        EXPECT_EQ(out.result, -1) << c.name;
        ASSERT_EQ(out.boxes.size(), 1u) << c.name;
        if (c.root) {
            ExpectBox(out.boxes[0], kRootMessage, {IDRETRY, IDCANCEL}, c.name);
        } else {
            ExpectBox(out.boxes[0], kNetworkMessage, {IDOK}, c.name);
            EXPECT_FALSE(out.boxes[0].HasButton(IDRETRY)) << c.name;
        }
    }
}

// A typed folder whose path holds a character code page 932 has not is confirmed under its own
// name, and made so, whether its levels exist or not: it is never taken for a look-alike folder
// ("Zoë" for "Zoe", which exists beside it). On a drive that does not exist, it cannot be made.
TEST_F(InstallFolder, FolderCodePage932CannotCarryIsChosenUnderItsOwnName) {
    // Three folders side by side: Zoë, its look-alike Zoe, and a name starting with a character
    // outside the basic plane.
    ScratchDir scratch;
    const std::wstring base = WideOf(scratch.path);
    for (const wchar_t* name : {L"\\Zo\u00EB", L"\\Zoe", L"\\\U0001F3AEGame"}) {
        ASSERT_TRUE(CreateDirectoryW((base + name).c_str(), NULL));
    }
    struct Case {
        const char* name;
        std::wstring typed;
        bool made;
    };
    // All but the last name a drive that exists, so the chain can be made there.
    const Case cases[] = {
        {"Zoe with a diaeresis beside Zoe", base + L"\\Zo\u00EB", true},
        {"a game controller", base + L"\\\U0001F3AEGame", true},
        {"a level still to be made behind it", base + L"\\Zo\u00EB\\新しいフォルダ", true},
        {"under a level that does not exist", base + L"\\missing\\Zo\u00EB", true},
        {"in a level still to be made", base + L"\\Zo\u00EB\\\U0001F3AE", true},
        {"on a drive that does not exist", L"Q:\\Games\\Zo\u00EB", false},
    };
    for (const Case& c : cases) {
        Script s;
        s.name = c.name;
        s.typeText = true;
        s.typedWide = c.typed.c_str();
        s.answers = {IDYES};
        Outcome out = Choose(s);
        ASSERT_EQ(out.boxes.size(), 1u) << c.name;
        EXPECT_EQ(out.result, 0) << c.name;
        // The folder is the one typed, character for character, in the box as in the result.
        EXPECT_EQ(WideOf(out.folder), c.typed) << c.name;
        // The box text is compared in code page 932, as WindowSeen reports it.
        ExpectBox(out.boxes[0], "[" + Cp932Of(c.typed) + "]にインストールします", {IDYES, IDNO},
                  c.name);
        // The folder in the result is handed to CreateFolderChain as the launcher would hand it.
        EXPECT_EQ(CreateFolderChain(Win32Fs(), out.folder), c.made) << c.name;
        if (c.made) {
            EXPECT_EQ(GetFileAttributesW(c.typed.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                      (DWORD)FILE_ATTRIBUTE_DIRECTORY)
                << c.name;
        }
    }
    // Nothing was made in the look-alike.
    EXPECT_EQ(ListFolder(scratch.File("Zoe")), std::vector<std::string>{});
}

TEST_F(InstallFolder, WithoutOwnerWindowTheDialogComesFromTheProgram) {
    // With no owner the dialog's owner and the boxes' caption are both empty.
    SetOwnerWindow(NULL);
    Script s;
    s.name = "no owner";
    s.typeText = true;
    s.typed = "D:\\Games";
    s.answers = {IDYES};
    std::string before = CurrentDirectory();
    // RunChoose is called directly because Choose requires the fixture's owner.
    Outcome out = RunChoose(s);
    EXPECT_TRUE(out.setupSeen);
    EXPECT_EQ(out.setupOwner, nullptr);
    EXPECT_EQ(out.result, 0);
    EXPECT_STREQ(out.folder, "D:\\Games");
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].owner, nullptr);
    EXPECT_EQ(out.boxes[0].caption, "");
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(InstallFolder, OwnerFromAModuleWithoutTheTemplateShowsNothing) {
    // The dialog is created with the owner's module instance; where that module has no SETUP
    // template, nothing can be confirmed.
    HWND foreign = CreateWindowExA(0, "STATIC", "foreign", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   NULL, NULL, GetModuleHandleA("user32.dll"), NULL);
    ASSERT_NE(foreign, nullptr);
    // Where the system gave the window another instance the case cannot be set up.
    if ((HMODULE)GetWindowLongPtrA(foreign, GWLP_HINSTANCE) != GetModuleHandleA("user32.dll")) {
        DestroyWindow(foreign);
        GTEST_SKIP() << "the window did not keep its module instance";
    }
    SetOwnerWindow(foreign);
    char folder[260] = "untouched";
    std::string before = CurrentDirectory();
    EXPECT_FALSE(ChooseInstallFolder(folder));
    // The call fails before showing anything and leaves the buffer alone.
    EXPECT_STREQ(folder, "untouched");
    EXPECT_EQ(CurrentDirectory(), before);
    // The fixture's owner is put back before the foreign window goes.
    SetOwnerWindow(owner);
    DestroyWindow(foreign);
}

// The fatal box's Cancel ends the process, so it is answered in a child: this executable, running
// only the disabled test below.
TEST_F(InstallFolder, RootRefusalCancelledEndsTheProcessWithMinusOne) {
    // This executable's path, to start it again as the child.
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(NULL, exe, sizeof exe);
    // The child starts in the media folder, so it finds the vorlin.env SetUp wrote.
    Child child = StartChild(std::string("\"") + exe +
                                 "\" --gtest_filter=InstallFolderChild.DISABLED_ChooseOnce"
                                 " --gtest_also_run_disabled_tests",
                             media.path);
    WindowSeen setup, box;
    bool setupSeen = WaitForDialog(child.id, kSetupCaption, &setup);
    EXPECT_TRUE(setupSeen);
    if (setupSeen) {
        // Plain ASCII text, so the ANSI call is enough.
        SetDlgItemTextA(setup.window, 1000, "C:\\");
        PressButton(setup.window, IDOK);
        EXPECT_TRUE(WaitForWindowGone(setup.window));
        bool boxSeen = WaitForDialog(child.id, nullptr, &box);
        EXPECT_TRUE(boxSeen);
        EXPECT_EQ(box.text, kRootMessage);
        // Cancel on the root box ends the child.
        if (boxSeen) PressButton(box.window, IDCANCEL);
    }
    // An exit code of -1 reads as 0xFFFFFFFF through a DWORD.
    EXPECT_EQ(WaitChild(&child), 0xFFFFFFFFu);
}

// Run only as the child of the test above.
TEST(InstallFolderChild, DISABLED_ChooseOnce) {
    LoadEnvironmentSettings("vorlin.env");
    char folder[260] = "";
    // If this call returned, the child would end with gtest's own exit code, not -1, and the
    // parent's check would fail.
    ChooseInstallFolder(folder);
}

// ---------------------------------------------------------------------------------------------
// The folder browser

BOOL CALLBACK FindTextChild(HWND child, LPARAM param) {
    // The pair holds the text looked for and whether a child showed it.
    std::pair<const char*, bool>* request = (std::pair<const char*, bool>*)param;
    if (WindowText(child) == request->first) request->second = true;
    // TRUE keeps the enumeration going through every child.
    return TRUE;
}

// The text of the item selected in the browser's folder tree.
std::string SelectedTreeText(HWND browser) {
    // The tree is found among the browser's direct children by its class.
    HWND tree = FindWindowExA(browser, NULL, "SysTreeView32", NULL);
    // TVGN_CARET gives the selected item, or null when there is none.
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    wchar_t text[MAX_PATH] = L"";
    TVITEMW data = {};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = MAX_PATH;
    // With no selected item the text stays empty.
    if (item) SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&data);
    return Cp932Of(text);
}

// Selects `path` as the user would by clicking through the tree. Wine's browser may still be
// setting up its tree (and its first selection) after it became visible, so the selection is
// repeated until the tree shows an item whose text contains `shownAs`.
// Sets `failed` when the tree never shows it.
void SelectInBrowser(HWND browser, const char* path, const std::string& shownAs, bool* failed) {
    // Up to 50 tries 50 ms apart, about two and a half seconds.
    for (int attempt = 0; attempt < 50; attempt++) {
        // TRUE tells the browser the lParam is a path, not an item list; the wide temporary lives
        // until SendMessageW returns.
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, (LPARAM)WideOf(path).c_str());
        Sleep(50);
        if (SelectedTreeText(browser).find(shownAs) != std::string::npos) return;
    }
    *failed = true;
}

// Waits until the edit field reads `expected` (the dialog sets it once the browser returned).
std::string WaitForField(HWND setup, const std::string& expected) {
    // Up to 150 reads 20 ms apart; the last text read is returned even when it never matched, so
    // the check shows it.
    std::string text;
    for (int i = 0; i < 150; i++) {
        text = ItemText(setup, 1000);
        if (text == expected) break;
        Sleep(20);
    }
    return text;
}

class FolderBrowser : public InstallFolder {
protected:
    void SetUp() override {
        // The shell browser needs COM on this thread; the base TearDown runs before it is
        // released.
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
        InstallFolder::SetUp();
    }
    void TearDown() override {
        InstallFolder::TearDown();
        CoUninitialize();
    }
    struct Browse {
        bool browserSeen = false;
        HWND browserOwner = nullptr;
        bool titleShown = false;
        bool selectFailed = false;
        // What the edit field read after the browser closed, as WaitForField returned it.
        std::string field;  // the edit field after the browser closed
    };
    // Opens the browser from SETUP; selects `select` and presses OK, or cancels when it is null.
    // `expected` is the field text the test waits for.
    std::function<void(HWND)> BrowseTo(const char* select, const std::string& shownAs,
                                       const std::string& expected, Browse* browse) {
        // The lambda copies the pointer, the strings and `browse`; `select` and `browse` must
        // outlive Choose, which they do in each caller.
        return [=](HWND setup) {
            // 1021 is the browse button of the template.
            PressButton(setup, 1021);
            HWND browser = WaitForOwnedDialog(setup);
            // No browser leaves browserSeen false, which the test reports.
            if (!browser) return;
            browse->browserSeen = true;
            browse->browserOwner = GetWindow(browser, GW_OWNER);
            std::pair<const char*, bool> title(kBrowseTitle, false);
            EnumChildWindows(browser, FindTextChild, (LPARAM)&title);
            browse->titleShown = title.second;
            if (select) {
                SelectInBrowser(browser, select, shownAs, &browse->selectFailed);
                // OK is pressed even when the selection was never shown, so the dialog still
                // closes.
                PressButton(browser, IDOK);
            } else {
                PressButton(browser, IDCANCEL);
            }
            WaitForWindowGone(browser);
            // The field is read after the browser is gone and SETUP has written it.
            browse->field = WaitForField(setup, expected);
        };
    }
};

TEST_F(FolderBrowser, CancelLeavesTheTextAsItWas) {
    Browse browse;
    Script s = CancelScript("browser cancelled");
    // The field must still hold the proposal after the browser is cancelled.
    s.inSetup = BrowseTo(nullptr, "", kDefaultFolder, &browse);
    Outcome out = Choose(s);
    EXPECT_TRUE(browse.browserSeen);
    EXPECT_NE(browse.browserOwner, nullptr);
    EXPECT_TRUE(browse.titleShown);
    EXPECT_EQ(browse.field, kDefaultFolder);
    EXPECT_EQ(out.result, -1);
}

TEST_F(FolderBrowser, ChosenFolderGetsInstToBehindIt) {
    ScratchDir place;
    // A folder whose last byte is the trail byte of 表.
    ASSERT_TRUE(MakeFolder(place.File(kHyo).c_str()));
    const std::string zoe = "Zo\xFF" "00eb";  // a name code page 932 cannot carry
    ASSERT_TRUE(MakeFolder(place.File(zoe)));
    // With INSTTO set, the browser's choice gets MyGame behind it.
    LoadSettings("INSTTO MyGame\r\n");
    struct Case {
        const char* name;
        std::string select;
        std::string shownAs;  // what the browser's tree shows for it
        std::string field;
    };
    // The drive root gets MyGame behind one separator, not two.
    const Case cases[] = {
        {"folder", place.path, LastName(place.path), place.path + "\\MyGame"},
        {"drive root", "C:\\", "C:", "C:\\MyGame"},
        {"folder ending in 表", place.File(kHyo), kHyo, place.File(kHyo) + "\\MyGame"},
        {"Zoe with a diaeresis", place.File(zoe), zoe, place.File(zoe) + "\\MyGame"},
    };
    for (const Case& c : cases) {
        Browse browse;
        Script s = CancelScript(c.name);
        s.inSetup = BrowseTo(c.select.c_str(), c.shownAs, c.field, &browse);
        Outcome out = Choose(s);
        EXPECT_TRUE(browse.browserSeen) << c.name;
        EXPECT_FALSE(browse.selectFailed) << c.name << ": the browser did not select it";
        EXPECT_EQ(browse.field, c.field) << c.name;
        EXPECT_EQ(out.result, -1) << c.name;
    }
}

TEST_F(FolderBrowser, ChosenFolderIsConfirmed) {
    ScratchDir place;
    // With no INSTTO in the settings the default name goes behind the chosen folder.
    std::string expected = place.path + "\\VORLIN_APP";
    Browse browse;
    Script s;
    s.name = "browse and confirm";
    s.inSetup = BrowseTo(place.path.c_str(), LastName(place.path), expected, &browse);
    // The field filled by the browser is then confirmed with Yes.
    s.answers = {IDYES};
    Outcome out = Choose(s);
    EXPECT_FALSE(browse.selectFailed);
    EXPECT_EQ(browse.field, expected);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(std::string(out.folder), expected);
}

}  // namespace
