// Test support for the Windows tests: finding and driving real dialogs and message boxes, the real
// clipboard, child processes and scratch folders. Used from GoogleTest executables under Wine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The tests' texts are code page 932, as the launcher's; every call into the system here is the
// wide one, converted explicitly, so the tests read and make the same names and texts whatever the
// system's code page. Code page 932 text in UTF-16, and back. A character code page 932 has not is
// written as the launcher writes it in a path, so a test names such a folder and reads a message
// naming it: each UTF-16 unit as the byte 0xFF and four lower-case hex digits (Zoë is
// "Zo\xFF" "00eb"); a byte 0xFF that opens no such escape stands for itself.
std::wstring WideOf(const std::string& text);
std::string Cp932Of(const std::wstring& wide);

// What a test can read off a dialog window (a message box or one of the launcher's dialogs).
struct WindowSeen {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string className;
    std::string caption;
    std::string text;  // a message box's message text (its static control 0xFFFF)
    std::vector<int> buttons;  // ids of the visible push buttons, in child order
    HICON icon = nullptr;      // a message box's icon (its visible static control 1088), if any
    bool HasButton(int id) const;
};

// Waits up to `timeoutMs` for a visible top-level dialog (class "#32770") of process `processId`
// whose caption equals `caption` (any caption when null). Returns false on timeout.
bool WaitForDialog(DWORD processId, const char* caption, WindowSeen* seen, int timeoutMs = 15000);
// Waits for a dialog of process `processId` whose message text (or, for a dialog without one, its
// caption) equals `text`, whatever other dialogs the process shows meanwhile.
bool WaitForDialogWithText(DWORD processId, const std::string& text, WindowSeen* seen,
                           int timeoutMs = 15000);
// Presses a dialog's button as a click would: the button's command reaches the dialog.
void PressButton(HWND dialog, int buttonId);
// Waits until the window no longer exists.
bool WaitForWindowGone(HWND window, int timeoutMs = 15000);

// Runs `action` on this thread while a second thread waits for a dialog of this process, records
// what it shows into `seen`, and presses `buttonId` on it. Fails the test if no dialog appears.
void DriveDialog(const std::function<void()>& action, int buttonId, WindowSeen* seen);
// Same, but the second thread calls `onDialog` to act on the dialog.
void DriveDialogWith(const std::function<void()>& action,
                     const std::function<void(const WindowSeen&)>& onDialog, WindowSeen* seen);

// Runs `action` while a second thread answers every dialog box this process shows meanwhile with
// OK (boxes with an OK button only); returns the boxes' texts in order. For checking that an
// action shows no box at all, without hanging the test if it does.
std::vector<std::string> BoxesDuring(const std::function<void()>& action);

// What a player sees of a text depends on the font that draws it: a text that reads back right can
// still be drawn as empty squares. Whether the font `control` draws its text with (WM_GETFONT; the
// system font when it has none) has a glyph for every character of that text, asked of the font
// itself (GetGlyphIndicesW); line breaks and tabs draw none. On failure the message names the
// control, the font's face and the characters it has no glyph for.
::testing::AssertionResult DrawsEveryGlyph(HWND control);
// Whether `font` has a glyph for every character of `text` (line breaks and tabs aside).
bool FontHasEveryGlyph(HFONT font, const std::wstring& text);
// The face `control` draws its text with, as its font was asked for.
std::wstring FaceOf(HWND control);
// The same for every visible child of `window` that shows a text (static texts, buttons, fields).
::testing::AssertionResult ChildrenDrawEveryGlyph(HWND window);
// Whether `control`'s text, laid out with its font as a static text control lays it out (broken
// at words, tabs expanded), fits its client area: nothing of it is cut off.
::testing::AssertionResult TextFitsItsControl(HWND control);

// The clipboard's CF_UNICODETEXT in code page 932 ("" when it holds no text) and a way to plant a
// known text (as CF_TEXT and CF_UNICODETEXT).
std::string ReadClipboardText();
void SetClipboardText(const std::string& text);
// Reads the clipboard until it holds exactly `expected`, as CF_TEXT bytes and as CF_UNICODETEXT
// alike, or the deadline passes. Wine mirrors the
// clipboard to the X server, and a process that owned it before can empty and set it again for a
// moment, so a single read may see a passing state. On failure the message shows what was last
// read.
::testing::AssertionResult ClipboardHolds(const std::string& expected, int timeoutMs = 10000);

// "Z:\..." for a path of the Linux file system, as Wine maps it.
std::string WindowsPath(const std::string& unixPath);
// A fresh empty folder under the temporary folder; removed with everything in it at destruction.
struct ScratchDir {
    std::string path;  // no trailing backslash
    // `tail` ends the folder's name (" Zo\xFF" "00eb": a folder code page 932 cannot name).
    explicit ScratchDir(const std::string& tail = "");
    ~ScratchDir();
    std::string File(const std::string& name) const { return path + "\\" + name; }
};
// Makes `path` the current directory for the object's lifetime.
struct InFolder {
    wchar_t saved[MAX_PATH] = L"";
    explicit InFolder(const std::string& path);
    ~InFolder();
};
// The file operations the tests make themselves, on code page 932 paths through the wide calls.
bool MakeFolder(const std::string& path);
DWORD AttributesOf(const std::string& path);  // INVALID_FILE_ATTRIBUTES when there is none
bool SetAttributesOf(const std::string& path, DWORD attributes);
bool RemoveFile(const std::string& path);
bool SetCurrentFolder(const std::string& path);
std::string CurrentFolder();
HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);
void WriteBytes(const std::string& path, const std::string& bytes);
// Sets the REG_SZ value `name` under HKEY_CURRENT_USER\`keyPath` (made where missing) to the UTF-16
// of `text`, as a program with wide calls, or the game on a Japanese system, records it.
bool SetRegistryText(const std::string& keyPath, const std::string& name, const std::string& text);
// A file of `size` zero bytes, made sparse so that even gigabytes are quick to set up.
void MakeSparseFile(const std::string& path, int64_t size);
// A file's size (0 when it cannot be read).
uint64_t FileSizeOf(const std::string& path);
std::string ReadBytes(const std::string& path);
void RemoveTree(const std::string& path);
void RemoveTreeWide(const std::wstring& path);
// Names in a folder (files and sub-folders, without "." and ".."), sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// The text of a dialog's control.
std::string DialogItemText(HWND dialog, int id);

// A child process started with `commandLine` in `directory`. One still running when the object
// goes (a test that failed half-way) is ended, so no process outlives its test.
struct Child {
    HANDLE process = nullptr;
    DWORD id = 0;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : process(other.process), id(other.id) { other.process = nullptr; }
    Child& operator=(Child&& other) noexcept {
        std::swap(process, other.process);
        std::swap(id, other.id);
        return *this;
    }
    ~Child();
};
Child StartChild(const std::string& commandLine, const std::string& directory);
// Waits for the child's end and returns its exit status; STILL_ACTIVE (259) after a timeout, in
// which case the child is terminated.
DWORD WaitChild(Child* child, int timeoutMs = 15000);
bool ChildRunning(const Child& child);

// A visible dialog owned by `owner` (the folder browser, SETUP), waited for up to 15 seconds;
// null when none came.
HWND WaitForOwnedDialog(HWND owner);
