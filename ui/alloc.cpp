// Allocation with an out-of-memory warning (see alloc.h).
#include "ui/alloc.h"

#include <windows.h>
#include <cstdlib>

#include "ui/text_font.h"
#include "ui/wide_text.h"

static AllocFailureTest g_failureTest;

void SetAllocFailureForTests(AllocFailureTest fails) { g_failureTest = fails; }

void* AllocOrWarn(size_t size) {
    // A set test hook that returns true for this size fails the request without calling malloc, so
    // the warning below runs.
    void* block = g_failureTest && g_failureTest(size) ? nullptr : malloc(size);
    if (!block) {
        wchar_t text[64];
        Cp932ToWideShown("メモリ容量が不足しています。処理を中断します。", text, 64);
        MessageBoxWithGlyphs(NULL, text, L"malloc", MB_OK | MB_ICONERROR);
    }
    // After the warning, null still goes back to the caller.
    return block;
}
