// The per-user registry store: single named values under
// HKEY_CURRENT_USER\Software\<first key>\<second key>, all stored as REG_SZ text (integers as
// their decimal text). Reads always leave a usable text: the default on any failure. Key names,
// value names and texts are code page 932, converted at the wide registry calls; where the key
// exists only under the name the system's code page gives it (a game built with ANSI calls on a
// Western system), that key is used.
#pragma once

// Formats "Software\<first>\<second>" into `path` (512 bytes) and returns it.
char* FormatSettingsKeyPath(char* path, const char* firstKey, const char* secondKey);
// 0 when the value was found (REG_SZ, at most 511 bytes in code page 932) and copied into
// `buffer`; -1 when the default was left there; kRegistryTextUnfit, the default also left there,
// when the value holds a character code page 932 has not (never replaced by a look-alike). The
// buffer's last byte is always 0.
enum { kRegistryTextUnfit = -2, kRegistryTextUnits = 512 };
int ReadRegistryString(const char* firstKey, const char* secondKey, const char* valueName,
                       const char* defaultText, char* buffer, int size);
// A folder's path in the launcher's form (ui/wide_text.h), which names any folder Windows accepts:
// 0 when found (REG_SZ); -1 when not, and kRegistryTextUnfit when the path does not fit `size`
// bytes, both with `path` empty. A path is never cut: a cut path names another folder.
int ReadRegistryPath(const char* firstKey, const char* secondKey, const char* valueName, char* path,
                     int size);
// Creates missing keys; 0 when the value was set, -1 otherwise.
int WriteRegistryString(const char* firstKey, const char* secondKey, const char* valueName,
                        const char* text, int flush);
// The same for a path in the launcher's form, stored as the folder's own UTF-16 name.
int WriteRegistryPath(const char* firstKey, const char* secondKey, const char* valueName,
                      const char* path, int flush);
// Removes the value, flushed; 0 when it is gone (or never was), -1 otherwise.
int DeleteRegistryValue(const char* firstKey, const char* secondKey, const char* valueName);
// Decimal value of the stored text ("12abc" gives 12, "" gives 0), or the default when the value
// cannot be read.
int ReadRegistryInt(const char* firstKey, const char* secondKey, const char* valueName,
                    int defaultValue);
// Stores the integer as decimal text without a flush; 0 on success, -1 on failure.
int WriteRegistryInt(const char* firstKey, const char* secondKey, const char* valueName, int value);
