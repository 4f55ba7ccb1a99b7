// The update's dialogs draw every text with a font that has its glyphs, whatever the system's code
// page and fonts: the two copy dialogs with a Japanese file name, the install-folder dialog and the
// shell's folder browser opened from it. The dialogs are the launcher's own templates, shown in
// this process and looked at from a second thread.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <thread>

#include "tests/support/win_support.h"
#include "ui/message_box.h"
#include "update/windows/copy_dialog.h"
#include "update/windows/install_folder.h"

namespace {

TEST(DialogGlyphs, CopyDialogsWithAJapaneseFileName) {
    SetOwnerWindow(NULL);
    bool cancelled = false;
    CopyDialog dialog;
    InitCopyDialog(&dialog, &cancelled);
    for (UpdateStage stage : {kStageExecutable, kStageList}) {
        SCOPED_TRACE(stage == kStageList ? "two bars" : "one bar");
        ASSERT_TRUE(OpenCopyDialog(&dialog, stage, 1000));
        dialog.progress.beginFile(dialog.progress.context, "help\\表示.htm", 10);
        EXPECT_EQ(DialogItemText(dialog.window, 1012), "help\\表示.htm");
        EXPECT_TRUE(ChildrenDrawEveryGlyph(dialog.window));
        CloseCopyDialog(&dialog);
    }
}

// SETUP, then its browse button's folder browser, each cancelled.
TEST(DialogGlyphs, InstallFolderDialogAndFolderBrowser) {
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    SetOwnerWindow(NULL);
    char folder[260] = "C:\\Games\\星降る丘";
    bool browserSeen = false;
    WindowSeen setup;
    DriveDialogWith(
        [&] {
            DialogBoxParamW(GetModuleHandleW(NULL), L"SETUP", NULL, SetupDialogProc,
                            (LPARAM)folder);
        },
        [&](const WindowSeen& s) {
            EXPECT_EQ(DialogItemText(s.window, 1000), "C:\\Games\\星降る丘");
            EXPECT_TRUE(ChildrenDrawEveryGlyph(s.window));
            PressButton(s.window, 1021);
            HWND browser = WaitForOwnedDialog(s.window);
            if (browser) {
                browserSeen = true;
                EXPECT_TRUE(ChildrenDrawEveryGlyph(browser));
                PressButton(browser, IDCANCEL);
                EXPECT_TRUE(WaitForWindowGone(browser));
            }
            PressButton(s.window, IDCANCEL);
        },
        &setup);
    EXPECT_EQ(setup.caption, "インストール先のフォルダの指定");
    EXPECT_TRUE(browserSeen);
    CoUninitialize();
}

}  // namespace
