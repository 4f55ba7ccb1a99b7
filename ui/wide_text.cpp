// The code page 932 / UTF-16 boundary (see wide_text.h).
#include "ui/wide_text.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "ui/mbcs_text.h"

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

// Code page 932 text that may hold a path's escapes, with `flags` as MultiByteToWideChar takes
// them: the runs between escapes are converted by the system, each escape gives its unit. Without
// MB_ERR_INVALID_CHARS a byte 0xFF that opens no whole escape is converted as any other byte.
static bool EscapedToWide(DWORD flags, const char* text, wchar_t* wide, size_t wideCount) {
    if (!strchr(text, kPathEscapeByte)) return ToWide(kCp932, flags, text, wide, wideCount);
    if (wideCount == 0) return false;
    size_t used = 0;
    const char* p = text;
    while (*p && used + 1 < wideCount) {  // room for a unit before the terminator
        uint16_t unit;
        const char* next;
        int units;
        if (ReadPathEscape(p, &unit)) {
            wide[used] = (wchar_t)unit;
            units = 1;
            next = p + kPathEscapeBytes;
        } else {
            // The run up to the next escape; a lone 0xFF, whole or not, is a run of its own.
            next = p + 1;
            while (*next && !ReadPathEscape(next, nullptr)) next++;
            units = MultiByteToWideChar(kCp932, flags, p, (int)(next - p), wide + used,
                                        (int)(wideCount - 1 - used));
        }
        if (units <= 0) break;
        used += (size_t)units;
        p = next;
    }
    if (*p) {  // a run that is no text, or no room
        wide[0] = L'\0';
        return false;
    }
    wide[used] = L'\0';
    return true;
}

bool Cp932ToWide(const char* text, wchar_t* wide, size_t wideCount) {
    return ToWide(kCp932, MB_ERR_INVALID_CHARS, text, wide, wideCount);
}

void Cp932ToWideShown(const char* text, wchar_t* wide, size_t wideCount) {
    EscapedToWide(0, text, wide, wideCount);
}

bool PathToWide(const char* path, wchar_t* wide, size_t wideCount) {
    // 0xFF is no code page 932 byte: one that opens no whole escape fails the conversion.
    return EscapedToWide(MB_ERR_INVALID_CHARS, path, wide, wideCount);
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

// Appends `bytes` to the path (`used` bytes so far); false when they would not fit before the
// terminator.
static bool AppendBytes(char* path, size_t pathSize, size_t* used, const char* bytes,
                        size_t count) {
    if (*used + count >= pathSize) return false;
    memcpy(path + *used, bytes, count);
    *used += count;
    return true;
}

bool WideToPath(const wchar_t* wide, char* path, size_t pathSize) {
    if (pathSize == 0) return false;
    // Character by character: code page 932's bytes where it has the character (and they hold no
    // 0xFF, which opens an escape), escapes for its units otherwise. A lone surrogate, which
    // Windows allows in a name, is a unit of its own. Text code page 932 carries whole thus gives
    // WideToCp932's bytes.
    size_t used = 0;
    for (const wchar_t* p = wide; *p;) {
        int units = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
        char bytes[8];
        BOOL usedDefault = FALSE;
        int count = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, p, units, bytes,
                                        (int)sizeof bytes, NULL, &usedDefault);
        bool fits;
        if (count > 0 && !usedDefault && !memchr(bytes, kPathEscapeByte, (size_t)count)) {
            fits = AppendBytes(path, pathSize, &used, bytes, (size_t)count);
        } else {
            fits = true;
            for (int i = 0; i < units && fits; i++) {
                char escape[kPathEscapeBytes + 1];
                snprintf(escape, sizeof escape, "%c%04x", (char)kPathEscapeByte,
                         (unsigned)(uint16_t)p[i]);
                fits = AppendBytes(path, pathSize, &used, escape, kPathEscapeBytes);
            }
        }
        if (!fits) {
            path[0] = '\0';
            return false;
        }
        p += units;
    }
    path[used] = '\0';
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
