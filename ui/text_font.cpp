// Fonts that draw the launcher's Japanese texts (see text_font.h).
//
// A message box is the system's own: a thread hook set for the one call sees the box created and
// subclasses it; once the box has laid itself out with the system's message font (WM_INITDIALOG),
// its font is asked and, where it lacks glyphs, replaced, and the box grows where its text needs
// more room in the new font. A font given to a window is deleted when the window goes.
#include "ui/text_font.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

// The face the dialog templates name (res/update.rc): ＭＳ Ｐゴシック.
static const wchar_t kLauncherFace[] = L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";
enum { kLauncherPoints = 9 };
enum { kTextUnits = 4096 };  // the texts of one window, asked of a font together
enum { kMessageTextId = 0xFFFF, kMessageIconId = 1088 };
enum : UINT_PTR { kFontOwnerId = 1, kBoxWatchId = 2 };

// The texts of a window's children, one after another.
struct WindowTexts {
    wchar_t units[kTextUnits];
    int length;
};

static BOOL CALLBACK CollectChildText(HWND child, LPARAM param) {
    WindowTexts* texts = (WindowTexts*)param;
    int room = kTextUnits - texts->length;
    if (room > 1) texts->length += GetWindowTextW(child, texts->units + texts->length, room);
    return TRUE;
}

static void CollectTexts(HWND window, WindowTexts* texts) {
    texts->length = 0;
    texts->units[0] = L'\0';
    EnumChildWindows(window, CollectChildText, (LPARAM)texts);
}

// How many characters of `texts` the font selected into `dc` has no glyph for; line breaks and
// tabs draw none and do not count. A font that cannot be asked lacks them all.
static int CountMissingGlyphs(HDC dc, const WindowTexts* texts) {
    WORD glyphs[kTextUnits];
    if (texts->length == 0) return 0;
    if (GetGlyphIndicesW(dc, texts->units, texts->length, glyphs, GGI_MARK_NONEXISTING_GLYPHS) ==
        GDI_ERROR) {
        return texts->length;
    }
    int missing = 0;
    for (int i = 0; i < texts->length; i++) {
        if (texts->units[i] >= L' ' && glyphs[i] == 0xFFFF) missing++;
    }
    return missing;
}

static int CountMissingGlyphsOf(HDC dc, HFONT font, const WindowTexts* texts) {
    HGDIOBJ previous = SelectObject(dc, font);
    int missing = CountMissingGlyphs(dc, texts);
    SelectObject(dc, previous);
    return missing;
}

// The search for the font that lacks the fewest glyphs of a window's texts; among those, a
// proportional one, as the templates' face is.
struct FontSearch {
    LOGFONTW model;  // the height and weight looked for
    const WindowTexts* texts;
    HDC dc;
    HFONT best;     // null while no font lacks fewer than the window's own
    int bestScore;  // twice the glyphs it lacks, one more for a fixed pitch
};

// Twice the glyphs the font lacks, one more when its characters all have one width.
static int ScoreFont(HDC dc, HFONT font, const WindowTexts* texts) {
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    // The bit's name says the opposite of what it means: set for a proportional font.
    int fixed = (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) ? 0 : 1;
    int score = CountMissingGlyphs(dc, texts) * 2 + fixed;
    SelectObject(dc, previous);
    return score;
}

// Keeps the font of `face` when it scores better than the best so far.
static void ConsiderFace(FontSearch* search, const wchar_t* face, BYTE charset) {
    LOGFONTW wanted = search->model;
    wanted.lfCharSet = charset;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    wanted.lfFaceName[LF_FACESIZE - 1] = L'\0';
    HFONT font = CreateFontIndirectW(&wanted);
    if (!font) return;
    int score = ScoreFont(search->dc, font, search->texts);
    if (score >= search->bestScore) {
        DeleteObject(font);
        return;
    }
    if (search->best) DeleteObject(search->best);
    search->best = font;
    search->bestScore = score;
}

static int CALLBACK ConsiderJapaneseFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD,
                                         LPARAM param) {
    FontSearch* search = (FontSearch*)param;
    // A face whose name begins with '@' is the same font turned for vertical writing.
    if (font->lfFaceName[0] != L'@') ConsiderFace(search, font->lfFaceName, SHIFTJIS_CHARSET);
    return search->bestScore > 0;  // 0 ends the enumeration
}

// A new font like `model` that lacks fewer glyphs of `texts` than `missingNow`, as few as any
// installed font: the launcher's face where it has them all, else the installed Japanese font
// that lacks the fewest, a proportional one where there is one. Null when no font does better.
static HFONT CreateFontWithGlyphs(const LOGFONTW* model, const WindowTexts* texts, int missingNow) {
    // A font must lack fewer glyphs than the window's own, whatever its pitch.
    FontSearch search = {*model, texts, CreateCompatibleDC(NULL), NULL, missingNow * 2 - 1};
    if (!search.dc) return NULL;
    ConsiderFace(&search, kLauncherFace, SHIFTJIS_CHARSET);
    if (search.bestScore > 0) {
        LOGFONTW japanese = {};
        japanese.lfCharSet = SHIFTJIS_CHARSET;
        EnumFontFamiliesExW(search.dc, &japanese, ConsiderJapaneseFace, (LPARAM)&search, 0);
    }
    DeleteDC(search.dc);
    return search.best;
}

static HFONT FontOf(HWND window) {
    HFONT font = (HFONT)SendMessageW(window, WM_GETFONT, 0, 0);
    return font ? font : (HFONT)GetStockObject(SYSTEM_FONT);
}

// A font like `model` that has more of the glyphs of `window`'s texts than `model`; null when
// `model` has them all or no font has more.
static HFONT FontWithGlyphsFor(HWND window, HFONT current, LOGFONTW* model) {
    WindowTexts* texts = (WindowTexts*)malloc(sizeof(WindowTexts));
    if (!texts) return NULL;
    CollectTexts(window, texts);
    HFONT font = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    int missing = dc ? CountMissingGlyphsOf(dc, current, texts) : 0;
    if (dc) DeleteDC(dc);
    if (missing > 0) font = CreateFontWithGlyphs(model, texts, missing);
    free(texts);
    return font;
}

static BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, (WPARAM)font, FALSE);
    return TRUE;
}

// ---- a font owned by its window -----------------------------------------------------------------

static LRESULT CALLBACK DeleteFontAtEnd(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR font) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, DeleteFontAtEnd, id);
        DeleteObject((HFONT)font);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void GiveDialogFontWithGlyphs(HWND dialog) {
    HFONT current = FontOf(dialog);
    LOGFONTW model = {};
    if (!GetObjectW(current, sizeof model, &model)) return;
    HFONT font = FontWithGlyphsFor(dialog, current, &model);
    if (!font) return;
    if (!SetWindowSubclass(dialog, DeleteFontAtEnd, kFontOwnerId, (DWORD_PTR)font)) {
        DeleteObject(font);
        return;
    }
    SendMessageW(dialog, WM_SETFONT, (WPARAM)font, FALSE);
    EnumChildWindows(dialog, SetChildFont, (LPARAM)font);
}

// ---- message boxes ------------------------------------------------------------------------------

static RECT ChildRect(HWND box, HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(NULL, box, (POINT*)&rect, 2);
    return rect;
}

// What the buttons below the text share: their bounds, in the box's client coordinates.
struct ButtonRow {
    HWND text;
    RECT bounds;
    bool any;
};

static bool IsBelowText(HWND box, HWND child, HWND text) {
    int id = GetDlgCtrlID(child);
    if (child == text || id == kMessageIconId || !IsWindowVisible(child)) return false;
    return ChildRect(box, child).top >= ChildRect(box, text).bottom;
}

static BOOL CALLBACK MeasureButtonRow(HWND child, LPARAM param) {
    ButtonRow* row = (ButtonRow*)param;
    HWND box = GetParent(child);
    if (!IsBelowText(box, child, row->text)) return TRUE;
    RECT rect = ChildRect(box, child);
    if (!row->any) {
        row->bounds = rect;
        row->any = true;
    } else {
        UnionRect(&row->bounds, &row->bounds, &rect);
    }
    return TRUE;
}

// How far the buttons below the text move.
struct ButtonMove {
    HWND text;
    int dx, dy;
};

static BOOL CALLBACK MoveButton(HWND child, LPARAM param) {
    ButtonMove* move = (ButtonMove*)param;
    HWND box = GetParent(child);
    if (!IsBelowText(box, child, move->text)) return TRUE;
    RECT rect = ChildRect(box, child);
    SetWindowPos(child, NULL, rect.left + move->dx, rect.top + move->dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Makes the box's text control as large as its text needs in `font` (lines no wider than three
// quarters of the work area allow the box), the box larger by as much, the buttons below moved
// down by as much and across as their row is placed (a centred row by half), the box kept centred
// on where it was and inside the work area.
static void GrowBoxForText(HWND box, HWND text, HFONT font) {
    wchar_t* units = (wchar_t*)malloc(kTextUnits * sizeof(wchar_t));
    HDC dc = GetDC(text);
    if (!units || !dc) {
        free(units);
        if (dc) ReleaseDC(text, dc);
        return;
    }
    GetWindowTextW(text, units, kTextUnits);
    RECT textRect = ChildRect(box, text), boxRect, client;
    GetWindowRect(box, &boxRect);
    GetClientRect(box, &client);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT work = monitor.rcWork;
    int width = textRect.right - textRect.left, height = textRect.bottom - textRect.top;
    int frame = (boxRect.right - boxRect.left) - width;
    int widest = (work.right - work.left) * 3 / 4 - frame;
    RECT needed = {0, 0, widest > width ? widest : width, 0};
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
    if (GetWindowLongW(text, GWL_STYLE) & SS_NOPREFIX) format |= DT_NOPREFIX;
    HGDIOBJ previous = SelectObject(dc, font);
    DrawTextW(dc, units, -1, &needed, format);
    SelectObject(dc, previous);
    ReleaseDC(text, dc);
    free(units);

    int growX = needed.right > width ? needed.right - width : 0;
    int growY = needed.bottom > height ? needed.bottom - height : 0;
    if (growX == 0 && growY == 0) return;
    ButtonRow row = {text, {}, false};
    EnumChildWindows(box, MeasureButtonRow, (LPARAM)&row);
    int rowCentre = (row.bounds.left + row.bounds.right) / 2;
    ButtonMove move = {
        text, client.right > 0 ? (int)((long long)growX * rowCentre / client.right) : 0, growY};
    if (row.any) EnumChildWindows(box, MoveButton, (LPARAM)&move);
    SetWindowPos(text, NULL, 0, 0, width + growX, height + growY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    int boxWidth = boxRect.right - boxRect.left + growX;
    int boxHeight = boxRect.bottom - boxRect.top + growY;
    int left = boxRect.left - growX / 2, top = boxRect.top - growY / 2;
    if (left + boxWidth > work.right) left = work.right - boxWidth;
    if (top + boxHeight > work.bottom) top = work.bottom - boxHeight;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    SetWindowPos(box, NULL, left, top, boxWidth, boxHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Once the box has laid itself out: where its font lacks glyphs of its texts, the launcher's
// Japanese font (or the best installed one) at its height or 9 points, whichever is larger, for
// its text and buttons, and the room the text needs. Returns the font given, or null.
static HFONT GiveBoxFontWithGlyphs(HWND box) {
    HWND text = GetDlgItem(box, kMessageTextId);
    if (!text) return NULL;
    HFONT current = FontOf(text);
    LOGFONTW model = {};
    if (!GetObjectW(current, sizeof model, &model)) return NULL;
    HDC screen = GetDC(NULL);
    int launcherHeight =
        screen ? MulDiv(kLauncherPoints, GetDeviceCaps(screen, LOGPIXELSY), 72) : 12;
    if (screen) ReleaseDC(NULL, screen);
    if (abs(model.lfHeight) < launcherHeight) model.lfHeight = -launcherHeight;
    HFONT font = FontWithGlyphsFor(box, current, &model);
    if (!font) return NULL;
    EnumChildWindows(box, SetChildFont, (LPARAM)font);
    GrowBoxForText(box, text, font);
    return font;
}

static LRESULT CALLBACK WatchBox(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR) {
    if (message == WM_INITDIALOG) {
        // The box lays itself out first; its font then goes to the font's owner.
        LRESULT result = DefSubclassProc(box, message, wParam, lParam);
        RemoveWindowSubclass(box, WatchBox, id);
        HFONT font = GiveBoxFontWithGlyphs(box);
        if (font && !SetWindowSubclass(box, DeleteFontAtEnd, kFontOwnerId, (DWORD_PTR)font)) {
            EnumChildWindows(box, SetChildFont, (LPARAM)NULL);
            DeleteObject(font);
        }
        return result;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(box, WatchBox, id);
    return DefSubclassProc(box, message, wParam, lParam);
}

// Set on this thread for the one call of MessageBoxW: a dialog window made meanwhile is the box.
static LRESULT CALLBACK WatchBoxCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        HWND window = (HWND)wParam;
        wchar_t className[16] = L"";
        GetClassNameW(window, className, 16);
        if (wcscmp(className, L"#32770") == 0) SetWindowSubclass(window, WatchBox, kBoxWatchId, 0);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

int MessageBoxWithGlyphs(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    HHOOK hook = SetWindowsHookExW(WH_CBT, WatchBoxCreation, NULL, GetCurrentThreadId());
    int result = MessageBoxW(owner, text, caption, flags);
    if (hook) UnhookWindowsHookEx(hook);
    return result;
}
