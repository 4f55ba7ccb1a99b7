// Test support for the Windows tests (see win_support.h).
#include "tests/support/win_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

// The escape that opens at text[i], if any: its UTF-16 unit.
static bool EscapeAt(const std::string& text, size_t i, wchar_t* unit) {
    // An escape is the byte 0xFF followed by exactly four hex digits, so fewer than five bytes
    // left from i means none. For example, "\xFF00eb" starting at i gives the unit 0x00EB.
    if ((unsigned char)text[i] != 0xFF || i + 5 > text.size()) return false;
    unsigned value = 0;
    for (size_t k = i + 1; k < i + 5; k++) {
        char c = text[k];
        // Digits may be upper or lower case. Any other byte means the 0xFF is not an escape, and
        // the caller then keeps it as ordinary code page 932 text.
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        // Each digit shifts the value four bits left. For "00eb" the value runs 0, 0, 0xE, 0xEB.
        value = value << 4 | (unsigned)digit;
    }
    *unit = (wchar_t)value;
    return true;
}

// Converts in two passes, first for the length and then to fill. When the length pass returns 0
// the result is empty rather than partial.
static std::wstring WideOfCp932(const std::string& text) {
    if (text.empty()) return L"";
    int units = MultiByteToWideChar(932, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring wide(units > 0 ? units : 0, L'\0');
    if (units > 0) MultiByteToWideChar(932, 0, text.data(), (int)text.size(), &wide[0], units);
    return wide;
}

// Cuts the text at its first NUL, then alternates between escapes and runs of plain bytes. For
// example, "Zo\xFF00eb" becomes "Zo" through code page 932, followed by the unit 0x00EB.
std::wstring WideOf(const std::string& text) {
    std::string bytes = text.substr(0, strlen(text.c_str()));
    std::wstring wide;
    size_t i = 0;
    while (i < bytes.size()) {
        wchar_t unit;
        if (EscapeAt(bytes, i, &unit)) {
            wide += unit;
            i += 5;
            continue;
        }
        // The run starts one byte past i because i is known not to open an escape. It stops at the
        // next escape, so each run is converted whole and a double-byte character is never split
        // between two conversions.
        size_t end = i + 1;
        while (end < bytes.size() && !EscapeAt(bytes, end, &unit)) end++;
        wide += WideOfCp932(bytes.substr(i, end - i));
        i = end;
    }
    return wide;
}

// The inverse of WideOf. WC_NO_BEST_FIT_CHARS together with usedDefault refuses look-alikes, so ë
// is escaped instead of becoming e. Output that contains a 0xFF byte is escaped too, so WideOf
// never mistakes it for an escape. Each UTF-16 unit gets its own escape: U+1F3AE becomes
// "\xFFd83c\xFFdfae".
std::string Cp932Of(const std::wstring& wide) {
    // Character by character, with escapes where code page 932 has none.
    std::string text;
    const wchar_t* p = wide.c_str();
    while (*p) {
        // At worst p[1] is the terminator, which is not a low surrogate, so a lone high surrogate
        // at the end is converted as a single unit.
        int units = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
        char bytes[8];
        BOOL usedDefault = FALSE;
        int count = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, p, units, bytes, sizeof bytes,
                                        nullptr, &usedDefault);
        if (count > 0 && !usedDefault && memchr(bytes, 0xFF, count) == nullptr) {
            text.append(bytes, count);
        } else {
            for (int k = 0; k < units; k++) {
                char escape[8];
                // Four lowercase digits, the same form the tests write in their expected strings.
                snprintf(escape, sizeof escape, "\xFF%04x", (unsigned)(unsigned short)p[k]);
                text += escape;
            }
        }
        p += units;
    }
    return text;
}

namespace {

// A window's text, read in UTF-16, in code page 932.
std::string TextOf(HWND window) {
    // At most 4095 characters are read; longer text is cut.
    wchar_t buffer[4096] = L"";
    GetWindowTextW(window, buffer, 4096);
    return Cp932Of(buffer);
}

// Passed to EnumWindows through its LPARAM. `found` stays null until a window passes every filter.
struct FindRequest {
    DWORD processId;
    const char* caption;
    HWND found;
    const std::string* text;  // when set: the message text (or caption) the dialog must show
};

// Gives an empty string when the dialog has no child with this ID.
std::string MessageText(HWND window) {
    HWND text = GetDlgItem(window, 0xFFFF);
    return text ? TextOf(text) : std::string();
}

// A window is skipped unless it belongs to the process, is visible, has the dialog class name and
// matches the caption, if one is given. A required text may match either the message text or the
// caption. Returning FALSE stops the enumeration, so the first match in EnumWindows order wins.
BOOL CALLBACK FindDialogProc(HWND window, LPARAM param) {
    FindRequest* request = (FindRequest*)param;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != request->processId || !IsWindowVisible(window)) return TRUE;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") != 0) return TRUE;
    std::string caption = TextOf(window);
    if (request->caption && caption != request->caption) return TRUE;
    if (request->text && MessageText(window) != *request->text && caption != *request->text) {
        return TRUE;
    }
    request->found = window;
    return FALSE;
}

// Records the IDs of visible children whose class compares equal to "Button" without regard to
// case. EnumChildWindows also visits deeper descendants.
BOOL CALLBACK CollectButtonProc(HWND child, LPARAM param) {
    char className[64] = "";
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Button") == 0 && IsWindowVisible(child)) {
        ((std::vector<int>*)param)->push_back(GetDlgCtrlID(child));
    }
    return TRUE;
}

}  // namespace

bool WindowSeen::HasButton(int id) const {
    for (int b : buttons) {
        if (b == id) return true;
    }
    return false;
}

// Polls every 20 ms until a dialog matches or the timeout passes. `seen` is filled only when a
// match is found and is left untouched on timeout.
static bool WaitForMatchingDialog(DWORD processId, const char* caption, const std::string* text,
                                  WindowSeen* seen, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        FindRequest request = {processId, caption, nullptr, text};
        EnumWindows(FindDialogProc, (LPARAM)&request);
        if (request.found) {
            HWND window = request.found;
            seen->window = window;
            seen->owner = GetWindow(window, GW_OWNER);
            char buffer[4096] = "";
            GetClassNameA(window, buffer, sizeof buffer);
            seen->className = buffer;
            seen->caption = TextOf(window);
            seen->text = MessageText(window);
            seen->buttons.clear();
            EnumChildWindows(window, CollectButtonProc, (LPARAM)&seen->buttons);
            // The icon is asked for only when child 1088 exists and is visible; otherwise the
            // field is null.
            HWND icon = GetDlgItem(window, 1088);
            seen->icon = icon && IsWindowVisible(icon)
                             ? (HICON)SendMessageA(icon, STM_GETICON, 0, 0)
                             : nullptr;
            return true;
        }
        // The unsigned subtraction stays correct even when the tick count wraps around.
        if (GetTickCount() - start > (DWORD)timeoutMs) return false;
        Sleep(20);
    }
}

bool WaitForDialog(DWORD processId, const char* caption, WindowSeen* seen, int timeoutMs) {
    return WaitForMatchingDialog(processId, caption, nullptr, seen, timeoutMs);
}

bool WaitForDialogWithText(DWORD processId, const std::string& text, WindowSeen* seen,
                           int timeoutMs) {
    return WaitForMatchingDialog(processId, nullptr, &text, seen, timeoutMs);
}

// Posted rather than sent, so the driving thread does not block inside the dialog's modal loop.
// lParam carries the button's handle, as a WM_COMMAND from the control itself does.
void PressButton(HWND dialog, int buttonId) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 (LPARAM)GetDlgItem(dialog, buttonId));
}

bool WaitForWindowGone(HWND window, int timeoutMs) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start > (DWORD)timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

// The action runs on the calling thread, where the modal box appears and blocks. The driver thread
// meanwhile waits for any dialog of this process and hands it to onDialog. `appeared` is read only
// after join, which orders it after the driver's write.
void DriveDialogWith(const std::function<void()>& action,
                     const std::function<void(const WindowSeen&)>& onDialog, WindowSeen* seen) {
    bool appeared = false;
    std::thread driver([&] {
        appeared = WaitForDialog(GetCurrentProcessId(), nullptr, seen);
        if (appeared) onDialog(*seen);
    });
    action();
    driver.join();
    EXPECT_TRUE(appeared) << "no dialog appeared";
}

void DriveDialog(const std::function<void()>& action, int buttonId, WindowSeen* seen) {
    DriveDialogWith(action, [buttonId](const WindowSeen& s) { PressButton(s.window, buttonId); },
                    seen);
}

// The driver records each box's text, presses IDOK and waits for the box to close, so the same
// window is not counted twice. The 50 ms polls let the loop notice `done` soon after the action
// returns. `texts` is read only after join.
std::vector<std::string> BoxesDuring(const std::function<void()>& action) {
    std::vector<std::string> texts;
    std::atomic<bool> done(false);
    std::thread driver([&] {
        while (!done) {
            WindowSeen box;
            if (WaitForDialog(GetCurrentProcessId(), nullptr, &box, 50)) {
                texts.push_back(box.text);
                PressButton(box.window, IDOK);
                WaitForWindowGone(box.window, 5000);
            }
        }
    });
    action();
    done = true;
    driver.join();
    return texts;
}

// The clipboard's two plain-text forms: CF_TEXT's bytes, and CF_UNICODETEXT in code page 932.
static void ReadClipboardForms(std::string* bytes, std::string* wide) {
    // Cleared first, so a form that is absent reads back as empty.
    bytes->clear();
    wide->clear();
    // Tries up to 50 times, 20 ms apart, because another program may be holding the clipboard
    // open.
    for (int attempt = 0; attempt < 50 && !OpenClipboard(NULL); attempt++) Sleep(20);
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
        const char* p = (const char*)GlobalLock(data);
        if (p) *bytes = p;
        GlobalUnlock(data);
    }
    data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const wchar_t* p = (const wchar_t*)GlobalLock(data);
        // The UTF-16 form goes through Cp932Of so that it can be compared byte for byte with the
        // CF_TEXT form.
        if (p) *wide = Cp932Of(p);
        GlobalUnlock(data);
    }
    CloseClipboard();
}

std::string ReadClipboardText() {
    std::string bytes, wide;
    ReadClipboardForms(&bytes, &wide);
    return wide;
}

// A movable block, as SetClipboardData requires. The clipboard owns the block once that call
// succeeds.
static HGLOBAL BlockOf(const void* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

// Places both forms: the code page 932 bytes as given, and their UTF-16 from WideOf. A block the
// clipboard refuses is not owned by it, so it is freed here.
static void PlaceClipboardText(const std::string& text) {
    std::wstring wide = WideOf(text);
    HGLOBAL block = BlockOf(text.c_str(), text.size() + 1);
    HGLOBAL wideBlock = BlockOf(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    for (int attempt = 0; attempt < 50 && !OpenClipboard(NULL); attempt++) Sleep(20);
    EmptyClipboard();
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    if (!SetClipboardData(CF_UNICODETEXT, wideBlock)) GlobalFree(wideBlock);
    CloseClipboard();
}

void SetClipboardText(const std::string& text) {
    // Placed again until it reads back, so that a test starts from the text it planted and not
    // from a state the previous owner of the clipboard leaves behind a moment later.
    DWORD start = GetTickCount();
    // Each attempt waits up to 500 ms for the text to read back, within a total of about 10
    // seconds.
    do {
        PlaceClipboardText(text);
        if (ClipboardHolds(text, 500)) return;
    } while (GetTickCount() - start < 10000);
    ADD_FAILURE() << "the clipboard did not take the text \"" << text << "\"";
}

::testing::AssertionResult ClipboardHolds(const std::string& expected, int timeoutMs) {
    // Succeeds only when both forms equal `expected`, polling every 10 ms. The failure message
    // shows both forms with their lengths.
    DWORD start = GetTickCount();
    std::string bytes, wide;
    for (;;) {
        ReadClipboardForms(&bytes, &wide);
        if (bytes == expected && wide == expected) return ::testing::AssertionSuccess();
        if (GetTickCount() - start > (DWORD)timeoutMs) break;
        Sleep(10);
    }
    return ::testing::AssertionFailure()
           << "the clipboard holds \"" << bytes << "\" (" << bytes.size()
           << " bytes) as CF_TEXT and \"" << wide << "\" (" << wide.size()
           << " bytes in code page 932) as CF_UNICODETEXT, expected \"" << expected << "\" ("
           << expected.size() << " bytes)";
}

// Prefixes Z: and turns slashes into backslashes, so "/tmp/x" becomes "Z:\tmp\x".
std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The name joins the temp path, the process ID, a counter shared by every ScratchDir in the
// process, and `tail`. A name that cannot be created is skipped for the next counter value, and
// the loop ends only once a directory is created.
ScratchDir::ScratchDir(const std::string& tail) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter;
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%svorlin-test-%lu-%u%s", Cp932Of(temp).c_str(),
                 GetCurrentProcessId(), counter++, tail.c_str());
        if (CreateDirectoryW(WideOf(name).c_str(), NULL)) {
            path = name;
            return;
        }
    }
}

ScratchDir::~ScratchDir() { RemoveTree(path); }

// Saves the current folder first; the destructor sets it back.
InFolder::InFolder(const std::string& path) {
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(WideOf(path).c_str());
}

InFolder::~InFolder() { SetCurrentDirectoryW(saved); }

// Returns an empty list when the folder cannot be listed. Otherwise the names are sorted by their
// code page 932 bytes, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(WideOf(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = Cp932Of(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::string DialogItemText(HWND dialog, int id) {
    wchar_t text[2048] = L"";
    GetDlgItemTextW(dialog, id, text, 2048);
    return Cp932Of(text);
}

// A control's text and the font it draws it with, selected into a memory DC for the questions.
struct ControlFont {
    std::wstring text;
    HDC dc;
    HGDIOBJ previous;
    std::string face;
    // Falls back to the stock system font when the control reports none. The font is selected into
    // a memory DC so that glyph and text-size questions use the control's own font.
    explicit ControlFont(HWND control) {
        wchar_t buffer[4096] = L"";
        GetWindowTextW(control, buffer, 4096);
        text = buffer;
        HFONT font = (HFONT)SendMessageW(control, WM_GETFONT, 0, 0);
        if (!font) font = (HFONT)GetStockObject(SYSTEM_FONT);
        dc = CreateCompatibleDC(NULL);
        previous = SelectObject(dc, font);
        wchar_t name[LF_FACESIZE] = L"";
        GetTextFaceW(dc, LF_FACESIZE, name);
        face = Cp932Of(name);
    }
    // Puts the DC's original object back before DeleteDC, so the control's font is never deleted
    // along with the DC.
    ~ControlFont() {
        SelectObject(dc, previous);
        DeleteDC(dc);
    }
};

static std::string Describe(HWND control, const ControlFont& font) {
    char className[64] = "";
    GetClassNameA(control, className, sizeof className);
    return std::string(className) + " " + std::to_string(GetDlgCtrlID(control)) + " \"" +
           Cp932Of(font.text) + "\" in " + font.face;
}

::testing::AssertionResult DrawsEveryGlyph(HWND control) {
    // GGI_MARK_NONEXISTING_GLYPHS marks missing glyphs as 0xFFFF. The vector has one spare
    // element, so data() points to storage even for empty text.
    ControlFont font(control);
    std::vector<WORD> glyphs(font.text.size() + 1);
    if (GetGlyphIndicesW(font.dc, font.text.c_str(), (int)font.text.size(), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
        return ::testing::AssertionFailure() << Describe(control, font) << ": no glyph indices";
    }
    std::wstring missing;
    for (size_t i = 0; i < font.text.size(); i++) {
        // Characters below a space, such as CR and LF, have no glyph and are not counted as
        // missing.
        if (font.text[i] >= L' ' && glyphs[i] == 0xFFFF) missing += font.text[i];
    }
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << Describe(control, font) << " has no glyph for \"" << Cp932Of(missing) << "\"";
}

// The same test on a font supplied by the caller. It also gives false when GetGlyphIndicesW fails.
bool FontHasEveryGlyph(HFONT font, const std::wstring& text) {
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ previous = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size() + 1);
    bool all = GetGlyphIndicesW(dc, text.c_str(), (int)text.size(), glyphs.data(),
                                GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    for (size_t i = 0; all && i < text.size(); i++) {
        if (text[i] >= L' ' && glyphs[i] == 0xFFFF) all = false;
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    return all;
}

// The LOGFONT starts zeroed, so the face is empty when GetObjectW cannot read the font.
std::wstring FaceOf(HWND control) {
    LOGFONTW font = {};
    GetObjectW((HFONT)SendMessageW(control, WM_GETFONT, 0, 0), sizeof font, &font);
    return font.lfFaceName;
}

// Skips hidden children and children without text. The first failure is stored and stops the
// enumeration by returning FALSE.
static BOOL CALLBACK CheckChildGlyphs(HWND child, LPARAM param) {
    auto* result = (::testing::AssertionResult*)param;
    if (!IsWindowVisible(child) || GetWindowTextLengthW(child) == 0) return TRUE;
    ::testing::AssertionResult drawn = DrawsEveryGlyph(child);
    if (!drawn) {
        *result = drawn;
        return FALSE;
    }
    return TRUE;
}

::testing::AssertionResult ChildrenDrawEveryGlyph(HWND window) {
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    EnumChildWindows(window, CheckChildGlyphs, (LPARAM)&result);
    return result;
}

::testing::AssertionResult TextFitsItsControl(HWND control) {
    // Measures the text with DT_CALCRECT, with the width fixed to the client width, so word wrap
    // decides the height. needed.right can still grow when a single word is wider than the
    // control. The text fits only if both sizes stay within the client area.
    ControlFont font(control);
    RECT client;
    GetClientRect(control, &client);
    RECT needed = {0, 0, client.right, 0};
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
    // DT_NOPREFIX is added only for SS_NOPREFIX controls, so an ampersand is measured the way the
    // control draws it.
    if (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX) format |= DT_NOPREFIX;
    DrawTextW(font.dc, font.text.c_str(), -1, &needed, format);
    if (needed.right <= client.right && needed.bottom <= client.bottom) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << Describe(control, font) << " needs " << needed.right << " x " << needed.bottom
           << " pixels, its control has " << client.right << " x " << client.bottom;
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryW(WideOf(path).c_str(), NULL);
}

// Stores REG_SZ in UTF-16, with the size in bytes including the terminator: "ab" gives 3 units, or
// 6 bytes.
bool SetRegistryText(const std::string& keyPath, const std::string& name, const std::string& text) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, WideOf(keyPath).c_str(), 0, NULL, 0, KEY_SET_VALUE,
                        NULL, &key, NULL) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring wide = WideOf(text);
    LONG status = RegSetValueExW(key, WideOf(name).c_str(), 0, REG_SZ, (const BYTE*)wide.c_str(),
                                 (DWORD)((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Each of these wrappers passes its path through WideOf, so characters that code page 932 lacks
// reach the wide calls as escapes decoded.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(WideOf(path).c_str()); }

bool SetAttributesOf(const std::string& path, DWORD attributes) {
    return SetFileAttributesW(WideOf(path).c_str(), attributes);
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideOf(path).c_str()); }

bool SetCurrentFolder(const std::string& path) {
    return SetCurrentDirectoryW(WideOf(path).c_str());
}

std::string CurrentFolder() {
    wchar_t current[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, current);
    return Cp932Of(current);
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(WideOf(path).c_str(), access, share, NULL, disposition, 0, NULL);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = _wfopen(WideOf(path).c_str(), L"wb");
    // When the file cannot be opened, ASSERT_NE fails the test and returns from this function.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Sets the length by moving the file pointer and calling SetEndOfFile, without writing any data.
void MakeSparseFile(const std::string& path, int64_t size) {
    HANDLE h = CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = size;
    SetFilePointerEx(h, end, NULL, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

uint64_t FileSizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file whose attributes cannot be read gives 0, the same as an empty file.
    if (!GetFileAttributesExW(WideOf(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// A missing file gives an empty string; otherwise the file is read in 64 KB chunks.
std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* f = _wfopen(WideOf(path).c_str(), L"rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

void RemoveTree(const std::string& path) { RemoveTreeWide(WideOf(path)); }

void RemoveTreeWide(const std::wstring& wide) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((wide + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = wide + L"\\" + name;
            // Attributes are reset first so that read-only entries can still be deleted.
            // Subfolders are emptied depth first, and each folder is removed after its contents.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTreeWide(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(wide.c_str());
}

Child StartChild(const std::string& commandLine, const std::string& directory) {
    Child child;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring wideLine = WideOf(commandLine);
    // CreateProcessW may write into the command line, so it is given a writable, terminated copy.
    std::vector<wchar_t> line(wideLine.begin(), wideLine.end());
    line.push_back(L'\0');
    std::wstring wideDirectory = WideOf(directory);
    BOOL ok = CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL,
                             directory.empty() ? NULL : wideDirectory.c_str(), &startup, &info);
    EXPECT_TRUE(ok) << "cannot start " << commandLine << " error " << GetLastError();
    if (ok) {
        CloseHandle(info.hThread);
        child.process = info.hProcess;
        child.id = info.dwProcessId;
    }
    return child;
}

// Returns the exit code, or STILL_ACTIVE when the child is missing or times out. A child that
// times out is terminated with code 99. The handle is then closed and cleared, so the destructor
// does nothing afterwards.
DWORD WaitChild(Child* child, int timeoutMs) {
    if (!child->process) return STILL_ACTIVE;
    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject(child->process, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(child->process, &status);
    } else {
        TerminateProcess(child->process, 99);
        WaitForSingleObject(child->process, 5000);
    }
    CloseHandle(child->process);
    child->process = nullptr;
    return status;
}

Child::~Child() {
    if (!process) return;
    // A child that is still running when its Child is destroyed is terminated with code 99.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}

bool ChildRunning(const Child& child) {
    return child.process && WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT;
}

struct OwnedRequest {
    HWND owner;
    HWND found;
};

static BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM param) {
    OwnedRequest* request = (OwnedRequest*)param;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    // Matches any visible window of the dialog class owned by `owner`, without filtering by
    // process.
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window) ||
        GetWindow(window, GW_OWNER) != request->owner) {
        return TRUE;
    }
    request->found = window;
    return FALSE;
}

HWND WaitForOwnedDialog(HWND owner) {
    DWORD start = GetTickCount();
    for (;;) {
        OwnedRequest request = {owner, nullptr};
        EnumWindows(FindOwnedDialog, (LPARAM)&request);
        // Gives up after 15 seconds and returns null.
        if (request.found || GetTickCount() - start > 15000) return request.found;
        Sleep(20);
    }
}
