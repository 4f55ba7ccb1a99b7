// Window centring and document opening (see window_helpers.h).
#include "ui/window_helpers.h"

#include <shellapi.h>

#include "ui/message_box.h"
#include "ui/wide_text.h"

void CenterWindowOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HDC dc = GetDC(window);
    int screenWidth = GetDeviceCaps(dc, HORZRES);
    int screenHeight = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(window, dc);
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void OpenDocument(const char* path) {
    // A name that is no code page 932 text still reaches the shell, which then says it finds no
    // such document.
    wchar_t widePath[kWidePathUnits];
    Cp932ToWideShown(path, widePath, kWidePathUnits);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = 0;
    info.hwnd = GetOwnerWindow();
    info.lpVerb = L"open";
    info.lpFile = widePath;
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}
