// Byte-length limits for code page 932 text (see mbcs_text.h).
#include "ui/mbcs_text.h"

#include <cstring>

bool IsCp932LeadByte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadPathEscape(const char* text, uint16_t* unit) {
    if ((uint8_t)text[0] != kPathEscapeByte) return false;
    uint16_t value = 0;
    // A terminator is no hex digit, so nothing is read past the end of the text.
    for (int i = 1; i < kPathEscapeBytes; i++) {
        int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        value = (uint16_t)(value << 4 | digit);
    }
    if (unit) *unit = value;
    return true;
}

// The bytes of the character `text` points at (not its terminator). A lead byte directly before
// the terminator counts as a character of its own.
static size_t CharWidth(const char* text) {
    if (IsCp932LeadByte((uint8_t)text[0]) && text[1] != '\0') return 2;
    return ReadPathEscape(text, nullptr) ? kPathEscapeBytes : 1;
}

// Length of the longest prefix of `text` of at most `maxBytes` bytes that ends on a character
// boundary.
static size_t FittingLength(const char* text, size_t maxBytes) {
    size_t i = 0;
    while (text[i] != '\0' && i < maxBytes) {
        size_t width = CharWidth(text + i);
        if (width > maxBytes - i) break;
        i += width;
    }
    return i;
}

void CutMultibyteText(char* text, size_t maxBytes) {
    text[FittingLength(text, maxBytes)] = '\0';
}

void CopyMultibyteText(char* dst, size_t dstSize, const char* src) {
    size_t n = FittingLength(src, dstSize - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

const char* NextCp932Char(const char* text) {
    if (*text == '\0') return text;
    return text + CharWidth(text);
}
