// The one text boundary between the launcher's code page 932 text and the system's UTF-16 calls.
//
// Everything the launcher keeps or composes is code page 932 bytes: the settings, archive names,
// the seal, the journal, the registry key and value names, every text the player reads. Windows
// is called through its wide functions only, so the system's own ANSI code page (1252 on a Western
// Windows, or under Wine and Proton without a Japanese locale) never reinterprets those bytes.
// Every conversion names code page 932 explicitly; one that would lose a character is refused,
// never mapped to a look-alike ("best fit" would turn C:\Games\Zoë into C:\Games\Zoe, another
// folder).
#pragma once
#include <stddef.h>
#include <wchar.h>

// Converts the code page 932 text into `wide` (`wideCount` units, terminator included). False,
// with `wide` empty, when the text holds bytes that are no code page 932 character or does not fit.
bool Cp932ToWide(const char* text, wchar_t* wide, size_t wideCount);
// The same for a text that is only shown or that names an object the way a Japanese system's ANSI
// call would (a window text, a message, a mutex of the game): bytes that form no character become
// the system's replacement character instead of refusing the whole text, and a path's escapes
// the characters they stand for, so a message names a folder as the player does. Never fails for
// a buffer of as many units as the text has bytes, plus one.
void Cp932ToWideShown(const char* text, wchar_t* wide, size_t wideCount);
// Converts the UTF-16 text into code page 932 (`textSize` bytes, terminator included). False,
// with `text` empty, when a character has no code page 932 form or the text does not fit.
bool WideToCp932(const wchar_t* wide, char* text, size_t textSize);

// A path in the launcher's form (ui/mbcs_text.h): code page 932 text, where a character code page
// 932 has not is kept as escapes, so that any folder Windows accepts can be named and never
// another. WideToPath gives the same bytes as WideToCp932 wherever that succeeds; it fails only
// when the path does not fit (`pathSize` bytes, terminator included), leaving it empty.
bool WideToPath(const wchar_t* wide, char* path, size_t pathSize);
// The UTF-16 path of a path in the launcher's form; false, with `wide` empty, when it holds bytes
// that are no code page 932 character and no whole escape, or does not fit.
bool PathToWide(const char* path, wchar_t* wide, size_t wideCount);

// The form a program built with ANSI calls gives `text` on this system: the same bytes read
// through the system's ANSI code page. It equals Cp932ToWideShown's on a Japanese system.
void SystemCodePageToWide(const char* text, wchar_t* wide, size_t wideCount);
// True when this system's ANSI code page reads `text` as code page 932 does (always for ASCII).
bool SystemReadsAsCp932(const char* text);

// A wide buffer for a path: a code page 932 text of n bytes never needs more than n UTF-16 units,
// and a wide text of n units never more than 2n bytes.
enum { kWidePathUnits = 260 };
