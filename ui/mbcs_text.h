// Byte-length limits for code page 932 text. Fixed buffers hold multibyte text; when a text must
// be cut to fit one, the cut never leaves half of a double-byte character behind.
//
// The one test of a code page 932 lead byte lives here, at the bottom of the program: every layer
// above (the resource file system's names, the settings, the update's paths) asks it. Portable.
#pragma once
#include <stddef.h>
#include <stdint.h>

// True for the bytes that open a double-byte character (0x81-0x9F, 0xE0-0xFC).
bool IsCp932LeadByte(uint8_t byte);

// A folder the player names may hold characters code page 932 has not ("C:\Games\Zoë", an
// emoji). A path keeps each UTF-16 unit of such a character as an escape: the byte 0xFF, which no
// code page 932 character uses, and the unit in four lower-case hex digits ("Zo\xFF00eb"). Only
// the text boundary (ui/wide_text.h) makes and reads escapes; to every other layer an escape is
// one character of five single bytes, none of them a separator, so paths are still joined, cut,
// searched and compared as bytes. Text that holds no such character has no escape: its bytes are
// code page 932's alone.
enum { kPathEscapeByte = 0xFF, kPathEscapeBytes = 5 };
// True when `text` opens with a whole escape (the byte 0xFF, then four hex digits of either case).
// `unit`, when not null, receives the UTF-16 unit it stands for.
bool ReadPathEscape(const char* text, uint16_t* unit);

// The character after the one `text` points at: two bytes on for a lead byte followed by its
// trail byte, five for an escape, one otherwise; `text` itself at its terminator.
const char* NextCp932Char(const char* text);

// Cuts `text` in place so that it holds at most `maxBytes` bytes before its terminator, moving the
// cut back where it would fall between a lead byte and its trail byte, or inside an escape. The
// lead bytes are code page 932's (IsCp932LeadByte), the launcher's ANSI code page.
void CutMultibyteText(char* text, size_t maxBytes);

// Copies `src` into `dst` (capacity `dstSize` bytes, terminator included), cut as above.
// `dstSize` must be at least 1.
void CopyMultibyteText(char* dst, size_t dstSize, const char* src);
