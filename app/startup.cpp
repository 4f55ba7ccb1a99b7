// Start-up: process-wide services in a fixed order, the single-instance guard, and the menu loop.
//
// Order: COM, the resource mounts "update" and "fastdata", the settings file (found in the media
// folder or in a mount), the instance mutex (named by the update title; held until the
// process ends), the probe of the game's own mutex (named by TITLEBAR), then the menu again and
// again while it ends with 1. Every way out runs through exit(), so the exit handlers run in
// reverse order of registration: settings freed, resource lock deleted, COM released last.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <cstdlib>

#include "app/menu_dialog.h"
#include "resfs/mount_rules.h"
#include "resfs/mounts.h"
#include "settings/env_settings.h"
#include "ui/text_font.h"
#include "ui/wide_text.h"

static void ReleaseCom() { CoUninitialize(); }

// Shown directly: no owner window exists yet, and nothing goes to the clipboard.
static void RefuseStart(const char* format, const char* argument) {
    char text[1024];
    snprintf(text, sizeof text, format, argument);
    wchar_t wideText[1024], caption[256];
    Cp932ToWideShown(text, wideText, 1024);
    Cp932ToWideShown(GetUpdateTitle(), caption, 256);
    MessageBoxWithGlyphs(NULL, wideText, caption, MB_OK | MB_ICONERROR);
    exit(0);
}

// CreateMutexW(owned) of the code page 932 `name`, read as a Japanese system reads it; *existed
// tells whether the mutex was there before.
static HANDLE CreateNamedMutex(const char* name, bool* existed) {
    wchar_t wideName[256];
    Cp932ToWideShown(name, wideName, 256);
    HANDLE mutex = CreateMutexW(NULL, TRUE, wideName);
    *existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return mutex;
}

// Whether the game holds its mutex under the name its own system gave it. The game is built with
// ANSI calls, so it names the mutex by passing the TITLEBAR bytes through the system's code page:
// on a Japanese system that is the name above, but on a Western one (or under Wine or Proton
// without a Japanese locale) the same bytes make another name. Both are looked for, so that the
// game is seen running on either kind of system; on a Japanese system, or for an ASCII title, the
// two are one and nothing more is asked.
static bool GameMutexUnderSystemName(const char* title) {
    if (SystemReadsAsCp932(title)) return false;
    wchar_t systemName[256];
    SystemCodePageToWide(title, systemName, 256);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, systemName);
    // Another user's mutex exists even when it may not be opened.
    bool exists = mutex != NULL || GetLastError() == ERROR_ACCESS_DENIED;
    if (mutex) CloseHandle(mutex);
    return exists;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CoInitialize(NULL);
    atexit(ReleaseCom);

    // The media's own archives or folders; a name that is neither is simply not searched.
    for (const char* mount : kResourceMounts) MountResourceSource(mount, 0);

    LoadEnvironmentSettings("vorlin.env");

    // A name the system rejects (a backslash in the title) ends the launcher silently.
    bool existed = false;
    HANDLE instanceMutex = CreateNamedMutex(GetUpdateTitle(), &existed);
    if (!instanceMutex) exit(0);
    if (existed) RefuseStart("[ %s ] は既に起動中です", GetUpdateTitle());

    HANDLE gameMutex = CreateNamedMutex(GetTitlebarSetting(), &existed);
    if (!gameMutex) exit(0);
    if (existed || GameMutexUnderSystemName(GetTitlebarSetting())) {
        RefuseStart("[ %s ] を終了後に起動してください", GetTitlebarSetting());
    }
    CloseHandle(gameMutex);

    // The dialogs are made with the wide calls, so that their texts are UTF-16 whatever the
    // system's code page.
    while (DialogBoxParamW(instance, L"MAINDIALOG", NULL, MenuDialogProc, 0) == 1) {
    }
    return 0;
}
