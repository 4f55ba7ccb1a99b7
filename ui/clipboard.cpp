// Plain-text clipboard copy (see clipboard.h). The clipboard owns each block once it takes it; a
// block it does not take is freed here.
#include "ui/clipboard.h"

#include <windows.h>
#include <cstdlib>
#include <cstring>

#include "ui/wide_text.h"

// A movable global block holding `size` bytes copied from `bytes`, or null.
static HGLOBAL BlockOf(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return NULL;
    void* p = GlobalLock(block);
    if (p) {
        memcpy(p, bytes, size);
        GlobalUnlock(block);
    }
    return block;
}

// Hands `block` to the open clipboard as `format`, or frees it when the clipboard does not take it.
static void PutBlock(UINT format, HGLOBAL block) {
    if (block && SetClipboardData(format, block) == NULL) GlobalFree(block);
}

int CopyTextToClipboard(const char* text) {
    size_t size = strlen(text) + 1;
    HGLOBAL block = BlockOf(text, size);
    if (!block) return -1;
    // The UTF-16 form, which every program reads alike whatever the system's code page: a text of
    // n bytes needs at most n units.
    HGLOBAL wideBlock = NULL;
    wchar_t* wide = (wchar_t*)malloc(size * sizeof(wchar_t));
    if (wide) {
        Cp932ToWideShown(text, wide, size);
        wideBlock = BlockOf(wide, (wcslen(wide) + 1) * sizeof(wchar_t));
        free(wide);
    }
    if (OpenClipboard(GetActiveWindow())) {
        EmptyClipboard();
        PutBlock(CF_TEXT, block);
        PutBlock(CF_UNICODETEXT, wideBlock);
        CloseClipboard();
    } else {
        GlobalFree(block);
        if (wideBlock) GlobalFree(wideBlock);
    }
    return 0;
}
