// The copy dialog of an update (see copy_dialog.h).
//
// Queue drains and bar updates are paced: a drain once 10 ms have passed since the last one (and
// always as a step or the dialog begins), and a bar position sent only when it changes, at most 20
// times a second (always the final one of a file that shows its name). Drawing two bars for every
// 128 KiB chunk would make a large update spend most of its time repainting.
//
// Names are paced too: a file's name is shown as it begins when it is the first since the dialog
// or a step was shown, when it is large enough to stay a while (kNamedBytes), or when the last
// name has stood for kNameIntervalMs; otherwise it waits, and is shown at the first chunk or pause
// past that time, or never when the file is done before. Hundreds of small help files would
// otherwise each cost a repaint of the name and both bars, more than copying them takes; nobody
// can read names that change faster than this anyway.
#include "update/windows/copy_dialog.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "ui/message_box.h"
#include "ui/text_font.h"
#include "ui/wide_text.h"
#include "ui/window_helpers.h"
#include "update/core/space_plan.h"
#include "update/windows/update_texts.h"

enum {
    kFileBar = 1010,
    kNameText = 1012,
    kTotalBar = 1019,
    kAnimation = 1020,
    kCancelButton = 2,
};

static const double kDrainIntervalMs = 10.0;
static const double kBarIntervalMs = 50.0;
static const double kNameIntervalMs = 50.0;
static const uint64_t kNamedBytes = 2 * kCopyBarUnit;

static double NowMs() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

void DrainCopyDialogQueue(CopyDialog* dialog) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The update unwinds as after Cancel; the caller then ends the process.
            dialog->quit = true;
            dialog->quitStatus = (int)msg.wParam;
            *dialog->cancelled = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    dialog->lastDrain = NowMs();
}

bool CopyDialogSawQuit(const CopyDialog* dialog, int* status) {
    *status = dialog->quitStatus;
    return dialog->quit;
}

// A bar's range in 128 KiB units; ranges past 16 bits need the 32-bit message.
static void SetBarRange(CopyDialog* dialog, int bar, uint64_t upper) {
    HWND control = GetDlgItem(dialog->window, bar);
    if (!control) return;
    if (upper > 0xFFFF) {
        SendMessageW(control, PBM_SETRANGE32, 0, (LPARAM)(upper > INT32_MAX ? INT32_MAX : upper));
    } else {
        SendMessageW(control, PBM_SETRANGE, 0, MAKELPARAM(0, (WORD)upper));
    }
}

static void SetBarPosition(CopyDialog* dialog, int bar, int64_t position) {
    HWND control = GetDlgItem(dialog->window, bar);
    if (control) SendMessageW(control, PBM_SETPOS, (WPARAM)(int)position, 0);
}

// The line that names the file or the step, from code page 932.
static void SetNameText(CopyDialog* dialog, const char* text) {
    if (!dialog->window) return;
    wchar_t wide[kWidePathUnits];
    Cp932ToWideShown(text, wide, kWidePathUnits);
    SetDlgItemTextW(dialog->window, kNameText, wide);
}

INT_PTR CALLBACK CopyDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // The dialog object travels with the window.
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            CopyDialog* dialog = (CopyDialog*)lParam;
            CenterWindowOnScreen(window);
            SetDlgItemTextW(window, kNameText, L"");
            // COPYING has no total bar: the messages to it go nowhere.
            SendDlgItemMessageW(window, kFileBar, PBM_SETRANGE, 0, MAKELPARAM(0, 1));
            SendDlgItemMessageW(window, kFileBar, PBM_SETPOS, 0, 0);
            SendDlgItemMessageW(window, kTotalBar, PBM_SETRANGE, 0, MAKELPARAM(0, 1));
            SendDlgItemMessageW(window, kTotalBar, PBM_SETPOS, 0, 0);
            dialog->animation = GetDlgItem(window, kAnimation);
            SendMessageW(dialog->animation, ACM_OPENW, 0, (LPARAM)L"AVI_FILECOPY");
            SendMessageW(dialog->animation, ACM_PLAY, (WPARAM)-1, MAKELPARAM(0, 0xFFFF));
            ShowWindow(dialog->animation, SW_SHOW);
            GiveDialogFontWithGlyphs(window);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelButton) {
                CopyDialog* dialog = (CopyDialog*)GetWindowLongPtrW(window, DWLP_USER);
                if (dialog) {
                    *dialog->cancelled = true;
                    SendMessageW(dialog->animation, ACM_STOP, 0, 0);
                }
            }
            return FALSE;
    }
    return FALSE;
}

void CloseCopyDialog(CopyDialog* dialog) {
    if (!dialog->window) return;
    // Hand the activation to the owner while both windows exist: a window manager asked to
    // activate a window only after the active one has gone may leave no window active at all,
    // and the keyboard would then reach nothing.
    HWND owner = GetWindow(dialog->window, GW_OWNER);
    if (owner && GetForegroundWindow() == dialog->window) SetForegroundWindow(owner);
    DestroyWindow(dialog->window);
    dialog->window = NULL;
    dialog->animation = NULL;
    DrainCopyDialogQueue(dialog);
}

bool OpenCopyDialog(CopyDialog* dialog, UpdateStage stage, uint64_t total) {
    bool twoBars = stage == kStageList;
    // The one-bar dialog of the check stays open for the executable.
    if (dialog->window && !twoBars && !GetDlgItem(dialog->window, kTotalBar)) return true;
    CloseCopyDialog(dialog);
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&classes);
    HWND owner = GetOwnerWindow();
    HINSTANCE instance =
        owner ? (HINSTANCE)GetWindowLongPtrW(owner, GWLP_HINSTANCE) : GetModuleHandleW(NULL);
    dialog->total = total;
    dialog->totalShown = 0;
    dialog->namePending = false;
    dialog->lastName = 0;
    // Made with the wide call: the template's UTF-16 caption and Cancel stay as they are.
    dialog->window = CreateDialogParamW(instance, twoBars ? L"COPYINGDELUX" : L"COPYING", owner,
                                        CopyDialogProc, (LPARAM)dialog);
    if (!dialog->window) return false;
    if (twoBars) SetBarRange(dialog, kTotalBar, total < kCopyBarUnit ? 1 : total / kCopyBarUnit);
    DrainCopyDialogQueue(dialog);
    return true;
}

// ---- the progress table -------------------------------------------------------------------------

static CopyDialog* Of(void* context) {
    return (CopyDialog*)context;
}

static void ProgressOpen(void* context, UpdateStage stage, uint64_t total) {
    OpenCopyDialog(Of(context), stage, total);
}

static void ProgressClose(void* context) {
    CloseCopyDialog(Of(context));
}

static void ProgressShowStep(void* context, UpdateStep step) {
    CopyDialog* dialog = Of(context);
    SetNameText(dialog, UpdateStepText(step));
    dialog->namePending = false;
    dialog->lastName = 0;  // the next file's name is shown at once
    DrainCopyDialogQueue(dialog);
}

// Shows the pending file's name, with its bar at `fileDone`.
static void ShowPendingName(CopyDialog* dialog, double now, uint64_t fileDone) {
    dialog->namePending = false;
    dialog->lastName = now;
    SetNameText(dialog, dialog->pendingName);
    SetBarRange(dialog, kFileBar, dialog->fileSize / kCopyBarUnit);
    dialog->fileShown = (int64_t)(fileDone / kCopyBarUnit);
    SetBarPosition(dialog, kFileBar, dialog->fileShown);
}

static void ProgressBeginFile(void* context, const char* name, uint64_t size) {
    CopyDialog* dialog = Of(context);
    bool again = strcmp(name, dialog->pendingName) == 0 && !dialog->namePending;
    snprintf(dialog->pendingName, sizeof dialog->pendingName, "%s", name);
    dialog->fileSize = size;
    dialog->namePending = true;
    double now = NowMs();
    if (again || dialog->lastName == 0 || size >= kNamedBytes ||
        now - dialog->lastName >= kNameIntervalMs) {
        ShowPendingName(dialog, now, 0);
    }
}

static void ProgressAdvance(void* context, uint64_t fileDone, uint64_t stageDone) {
    CopyDialog* dialog = Of(context);
    int64_t filePosition = (int64_t)(fileDone / kCopyBarUnit);
    int64_t totalPosition = (int64_t)(stageDone / kCopyBarUnit);
    double now = 0;
    bool stageEnds = dialog->total > 0 && stageDone == dialog->total;
    if (dialog->namePending) {
        now = NowMs();
        if (now - dialog->lastName >= kNameIntervalMs || stageEnds) {
            ShowPendingName(dialog, now, fileDone);
        } else {
            return;
        }
    }
    if (filePosition == dialog->fileShown && totalPosition == dialog->totalShown) return;
    if (now == 0) now = NowMs();
    bool final = fileDone == dialog->fileSize || stageEnds;
    if (!final && now - dialog->lastBars < kBarIntervalMs) return;
    if (filePosition != dialog->fileShown) SetBarPosition(dialog, kFileBar, filePosition);
    if (totalPosition != dialog->totalShown) SetBarPosition(dialog, kTotalBar, totalPosition);
    dialog->fileShown = filePosition;
    dialog->totalShown = totalPosition;
    dialog->lastBars = now;
}

// Waits `ms` with the queue drained in short steps, so that Cancel is seen at once; 0: a drain
// when one is due.
static void ProgressWait(void* context, uint32_t ms, const bool* stopWhenSet) {
    CopyDialog* dialog = Of(context);
    if (ms == 0) {
        if (NowMs() - dialog->lastDrain >= kDrainIntervalMs) DrainCopyDialogQueue(dialog);
        return;
    }
    // A file waited for shows its name now: the wait may be long.
    if (dialog->namePending) ShowPendingName(dialog, NowMs(), 0);
    DWORD start = GetTickCount();
    for (;;) {
        DrainCopyDialogQueue(dialog);
        if (stopWhenSet && *stopWhenSet) return;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        Sleep(ms - elapsed < 20 ? ms - elapsed : 20);
    }
}

static void ProgressTell(void* context, UpdateNotice notice, const char* file) {
    if (Of(context)->quit) return;
    switch (notice) {
        case kNoticeRecovered:
            ShowInfoMessage(kRecoveredEarlier);
            return;
        case kNoticeWasPartly:
            ShowInfoMessage(kWasPartlyEarlier);
            return;
        case kNoticeSideFileLeft:
            ShowInfoMessage(kSideFileLeftEarlier, file);
            return;
    }
}

static bool ProgressAskFileByFile(void* context, uint64_t neededAllAtOnce, uint64_t available) {
    if (Of(context)->quit) return false;
    return AskYesNoDefaultNo(kOneAtATimeQuestion,
                             (unsigned long)MebibytesRoundedUp(neededAllAtOnce),
                             (unsigned long)MebibytesRoundedDown(available));
}

void InitCopyDialog(CopyDialog* dialog, bool* cancelled) {
    *dialog = {};
    dialog->cancelled = cancelled;
    dialog->progress = {dialog,           ProgressOpen,      ProgressClose,
                        ProgressShowStep, ProgressBeginFile, ProgressAdvance,
                        ProgressWait,     ProgressTell,      ProgressAskFileByFile};
}
