// Shared helpers of the update tests (see update_fixture.h).
#include "tests/update/update_fixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/message_box.h"
#include "update/core/update_run.h"

// The base time plus secondsLater in FILETIME ticks of 100 ns: 10,000,000 per second, so
// OldTime(20) lies 200,000,000 ticks after OldTime(0), carried across both halves through the
// 64-bit QuadPart.
FILETIME OldTime(int secondsLater) {
    SYSTEMTIME st = {2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    ULARGE_INTEGER v = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    v.QuadPart += (ULONGLONG)secondsLater * 10000000ull;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    return ft;
}

// Creation, access and write times are all set to different values (0, 20 and 10 seconds after the
// base), so a check can tell which of the three a copy kept.
void MakeSource(const std::string& path, const std::string& bytes, DWORD attributes) {
    WriteBytes(path, bytes);
    HANDLE h = OpenFile(path, FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created = OldTime(0), accessed = OldTime(20), modified = OldTime(10);
    SetFileTime(h, &created, &accessed, &modified);
    CloseHandle(h);
    SetAttributesOf(path.c_str(), attributes);
}

// Same size and seed always give the same bytes. The seed is spread by one multiply, then each
// byte is the top 8 bits of a linear congruential step, so a copy can be compared with a fresh
// call.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = (char)(x >> 24);
    }
    return bytes;
}

FileTimes TimesOf(const std::string& path) {
    FileTimes t = {};
    HANDLE h = OpenFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    // A file that cannot be opened gives all-zero times rather than a failure.
    if (h == INVALID_HANDLE_VALUE) return t;
    GetFileTime(h, &t.created, &t.accessed, &t.modified);
    CloseHandle(h);
    return t;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Returns true only if the box with exactly this text appeared and its button was pressed. A box
// that never shows, or shows other text, leaves the action to block or end on its own, and the
// result is false.
bool AnswerBox(const std::function<void()>& action, const std::string& text, int button) {
    std::atomic<bool> done(false), answered(false);
    // The driver polls in 50 ms waits until it has pressed once or the action has returned.
    std::thread driver([&] {
        while (!done && !answered) {
            WindowSeen box;
            if (WaitForDialogWithText(GetCurrentProcessId(), text, &box, 50)) {
                PressButton(box.window, button);
                answered = true;
            }
        }
    });
    // The action runs on the calling thread because the box is modal and blocks it until the
    // driver presses.
    action();
    done = true;
    driver.join();
    return answered;
}

const char kStoppedPartly[] =
    "アップデートを中止しました。\nゲームは一部のファイルだけが更新された状態です。\n"
    "もう一度アップデートを実行してください。";

// The hook procedure takes no user pointer, so the watch in effect is kept here, set only while
// WatchCopiesDuring runs.
static CopyWatch* g_watch;

// The text a WM_SETTEXT sets, in code page 932 (the hook is a wide one: its texts are UTF-16).
static std::string TextSet(const CWPRETSTRUCT* message) {
    return message->lParam ? Cp932Of((const wchar_t*)message->lParam) : std::string();
}

static LRESULT CALLBACK WatchCopyDialogs(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* message = (const CWPRETSTRUCT*)lParam;
    // A dialog having controls 1010 and 1020 counts as a copy dialog; one that also has 1019 is
    // recorded as two bars, otherwise one.
    if (code == HC_ACTION && message->message == WM_INITDIALOG && GetDlgItem(message->hwnd, 1010) &&
        GetDlgItem(message->hwnd, 1020)) {
        g_watch->bars.push_back(GetDlgItem(message->hwnd, 1019) ? 2 : 1);
    }
    // Fires at most once per watch: cancelled is set as soon as control 1012 shows the name in
    // cancelAt.
    if (code == HC_ACTION && message->message == WM_SETTEXT && !g_watch->cancelled &&
        !g_watch->cancelAt.empty() && GetDlgCtrlID(message->hwnd) == 1012 && message->lParam &&
        g_watch->cancelAt == TextSet(message)) {
        // As a click would: the command waits in the queue for the copy loop's next drain.
        HWND dialog = GetParent(message->hwnd);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), (LPARAM)GetDlgItem(dialog, 2));
        g_watch->cancelled = true;
    }
    if (code == HC_ACTION && message->message == WM_SETTEXT && !g_watch->listAt.empty() &&
        GetDlgCtrlID(message->hwnd) == 1012 && message->lParam &&
        g_watch->listAt == TextSet(message)) {
        g_watch->onListAt();
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

void WatchCopiesDuring(CopyWatch* watch, const std::function<void()>& action) {
    g_watch = watch;
    // The hook is tied to this thread, so it sees only windows the action creates here.
    // WH_CALLWNDPROCRET reports each message after the window has handled it.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchCopyDialogs, NULL, GetCurrentThreadId());
    EXPECT_NE(hook, nullptr);
    action();
    UnhookWindowsHookEx(hook);
    g_watch = nullptr;
}

void BeginWindowsRun(WindowsRun* w, const std::string& folder, const char* exeName,
                     uint32_t holdLimitMs) {
    InitWin32FileSystem(&w->fs, "", "");
    // The dialog is given the run's cancelled flag, so a click on its cancel button can reach the
    // copy loop.
    InitCopyDialog(&w->dialog, &w->run.cancelled);
    BeginUpdateRun(&w->run, &w->fs.table, &w->dialog.progress, folder.c_str(), exeName);
    w->run.holdLimitMs = holdLimitMs;
}

void EndWindowsRun(WindowsRun* w) {
    CloseCopyDialog(&w->dialog);
    EndUpdateRun(&w->run);
}

void UpdateTest::SetUp() {
    SetOwnerWindow(NULL);
}

void UpdateTest::TearDown() {}
