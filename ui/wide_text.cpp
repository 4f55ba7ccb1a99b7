// The code page 932 / UTF-16 boundary (see wide_text.h).
#include "ui/wide_text.h"

#include <windows.h>
#include <cstring>

enum { kCp932 = 932 };

// MultiByteToWideChar of the whole text with its terminator; false (and `wide` empty) on failure.
static bool ToWide(UINT codePage, DWORD flags, const char* text, wchar_t* wide,
                   size_t wideCount) {
    if (wideCount == 0) return false;
    int units = MultiByteToWideChar(codePage, flags, text, -1, wide, (int)wideCount);
    if (units <= 0) {
        wide[0] = L'\0';
        return false;
    }
    return true;
}

bool Cp932ToWide(const char* text, wchar_t* wide, size_t wideCount) {
    return ToWide(kCp932, MB_ERR_INVALID_CHARS, text, wide, wideCount);
}

void Cp932ToWideShown(const char* text, wchar_t* wide, size_t wideCount) {
    ToWide(kCp932, 0, text, wide, wideCount);
}

bool WideToCp932(const wchar_t* wide, char* text, size_t textSize) {
    if (textSize == 0) return false;
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide, -1, text, (int)textSize,
                                    NULL, &usedDefault);
    if (bytes <= 0 || usedDefault) {
        text[0] = '\0';
        return false;
    }
    return true;
}

void SystemCodePageToWide(const char* text, wchar_t* wide, size_t wideCount) {
    ToWide(CP_ACP, 0, text, wide, wideCount);
}

bool SystemReadsAsCp932(const char* text) {
    bool ascii = true;
    for (const char* p = text; *p; p++) {
        if ((unsigned char)*p >= 0x80) ascii = false;
    }
    return ascii || GetACP() == kCp932;
}
