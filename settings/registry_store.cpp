// Per-user registry store (see registry_store.h). Each call opens the key, does its one read or
// write and closes it again; nothing is remembered between calls.
#include "settings/registry_store.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/wide_text.h"

enum { kPathSize = 512, kTransferSize = 512, kNameUnits = 256 };

char* FormatSettingsKeyPath(char* path, const char* firstKey, const char* secondKey) {
    snprintf(path, kPathSize, "Software\\%s\\%s", firstKey, secondKey);
    return path;
}

// strncpy-style copy of at most `length` bytes of `text` (which need not be terminated within
// them), zero-filled, the buffer's last byte always 0.
static void CopyIntoBuffer(char* buffer, int size, const char* text, size_t length) {
    size_t n = strnlen(text, length);
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memset(buffer, 0, (size_t)size);
    memcpy(buffer, text, n);
}

// Opens HKEY_CURRENT_USER\Software\<first>\<second> (made when `create` and missing).
//
// The game records IsInst and InstTo with ANSI calls, which pass the key names' code page 932
// bytes through the system's code page. On a Japanese system that is the name converted here; on
// a Western one (or under Wine or Proton without a Japanese locale) the same bytes make another
// name. So the right name is opened first and, where it does not exist and the system reads the
// names otherwise, the system's form: the launcher then finds and updates the game's own key on
// either kind of system. A key is made only under the right name.
static LONG OpenSettingsKey(const char* firstKey, const char* secondKey, bool create, HKEY* key) {
    char path[kPathSize];
    FormatSettingsKeyPath(path, firstKey, secondKey);
    wchar_t widePath[kPathSize];
    Cp932ToWideShown(path, widePath, kPathSize);
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, widePath, 0, KEY_ALL_ACCESS, key);
    if (status == ERROR_FILE_NOT_FOUND && !SystemReadsAsCp932(path)) {
        wchar_t systemPath[kPathSize];
        SystemCodePageToWide(path, systemPath, kPathSize);
        status = RegOpenKeyExW(HKEY_CURRENT_USER, systemPath, 0, KEY_ALL_ACCESS, key);
    }
    if (status != ERROR_FILE_NOT_FOUND || !create) return status;
    wchar_t emptyClass[] = L"";
    return RegCreateKeyExW(HKEY_CURRENT_USER, widePath, 0, emptyClass, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, NULL, key, NULL);
}

// A value name in UTF-16 (the launcher's are short ASCII names).
static void WideValueName(const char* valueName, wchar_t* wide) {
    Cp932ToWideShown(valueName, wide, kNameUnits);
}

// The value's own UTF-16 text: 0 when found (REG_SZ, fewer than `units` units), -1 otherwise with
// `wide` empty.
static int ReadRegistryWideString(const char* firstKey, const char* secondKey,
                                  const char* valueName, wchar_t* wide, int units) {
    wide[0] = L'\0';
    HKEY key;
    if (OpenSettingsKey(firstKey, secondKey, false, &key) != ERROR_SUCCESS) return -1;
    wchar_t name[kNameUnits];
    WideValueName(valueName, name);
    wchar_t data[kTransferSize];
    DWORD type = 0;
    DWORD dataSize = sizeof data;
    LONG status = RegQueryValueExW(key, name, NULL, &type, (BYTE*)data, &dataSize);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return -1;
    size_t count = dataSize / sizeof(wchar_t);
    data[count < kTransferSize ? count : kTransferSize - 1] = L'\0';
    if (wcslen(data) >= (size_t)units) return -1;
    wcscpy(wide, data);
    return 0;
}

int ReadRegistryString(const char* firstKey, const char* secondKey, const char* valueName,
                       const char* defaultText, char* buffer, int size) {
    CopyIntoBuffer(buffer, size, defaultText, strlen(defaultText));
    // A text of at most 511 code page 932 bytes has at most 511 units.
    wchar_t data[kTransferSize];
    if (ReadRegistryWideString(firstKey, secondKey, valueName, data, kTransferSize) != 0) {
        return -1;
    }
    char text[kTransferSize * 2];
    if (!WideToCp932(data, text, sizeof text)) return kRegistryTextUnfit;
    if (strlen(text) >= kTransferSize) return -1;
    CopyIntoBuffer(buffer, size, text, strlen(text));
    return 0;
}

int ReadRegistryPath(const char* firstKey, const char* secondKey, const char* valueName,
                     char* path, int size) {
    path[0] = '\0';
    wchar_t data[kTransferSize];
    if (ReadRegistryWideString(firstKey, secondKey, valueName, data, kTransferSize) != 0) {
        return -1;
    }
    return WideToPath(data, path, (size_t)size) ? 0 : kRegistryTextUnfit;
}

static int WriteRegistryWideString(const char* firstKey, const char* secondKey,
                                   const char* valueName, const wchar_t* wideText, int flush) {
    HKEY key;
    if (OpenSettingsKey(firstKey, secondKey, true, &key) != ERROR_SUCCESS) return -1;
    wchar_t name[kNameUnits];
    WideValueName(valueName, name);
    bool set = RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)wideText,
                              (DWORD)((wcslen(wideText) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (set && flush) RegFlushKey(key);
    RegCloseKey(key);
    return set ? 0 : -1;
}

int WriteRegistryString(const char* firstKey, const char* secondKey, const char* valueName,
                        const char* text, int flush) {
    wchar_t wideText[kTransferSize];
    if (!Cp932ToWide(text, wideText, kTransferSize)) return -1;
    return WriteRegistryWideString(firstKey, secondKey, valueName, wideText, flush);
}

int WriteRegistryPath(const char* firstKey, const char* secondKey, const char* valueName,
                      const char* path, int flush) {
    wchar_t widePath[kTransferSize];
    if (!PathToWide(path, widePath, kTransferSize)) return -1;
    return WriteRegistryWideString(firstKey, secondKey, valueName, widePath, flush);
}

int DeleteRegistryValue(const char* firstKey, const char* secondKey, const char* valueName) {
    HKEY key;
    LONG status = OpenSettingsKey(firstKey, secondKey, false, &key);
    if (status == ERROR_FILE_NOT_FOUND) return 0;
    if (status != ERROR_SUCCESS) return -1;
    wchar_t name[kNameUnits];
    WideValueName(valueName, name);
    status = RegDeleteValueW(key, name);
    if (status == ERROR_SUCCESS) RegFlushKey(key);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

int ReadRegistryInt(const char* firstKey, const char* secondKey, const char* valueName,
                    int defaultValue) {
    char defaultText[kTransferSize];
    snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
    char text[kTransferSize];
    ReadRegistryString(firstKey, secondKey, valueName, defaultText, text, sizeof text);
    return (int)strtol(text, NULL, 10);
}

int WriteRegistryInt(const char* firstKey, const char* secondKey, const char* valueName,
                     int value) {
    char text[kTransferSize];
    snprintf(text, sizeof text, "%d", value);
    return WriteRegistryString(firstKey, secondKey, valueName, text, 0);
}
