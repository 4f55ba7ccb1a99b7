// Fonts that draw the launcher's Japanese texts on any system.
//
// The dialog templates name the launcher's Japanese face, and a message box comes with the
// system's message font. On a Japanese system both have every glyph of the launcher's texts, and
// nothing here changes them. Elsewhere (a Western Windows, Wine or Proton without a Japanese
// locale, a prefix in which the templates' face is not installed) either font may have none: the
// texts still read back right, but every character is drawn as an empty square. So the font is
// asked (GetGlyphIndicesW) whether it has the glyphs of the texts a window shows; where it lacks
// some, the window's texts get a font that has them: the templates' face where it does, else the
// installed Japanese font (SHIFTJIS_CHARSET) that has the most of them.
#pragma once
#include <windows.h>

// Gives every child of `dialog` a font that has the glyphs of the texts they show, where the
// dialog's own font lacks some; nothing changes where it has them all, or where no installed font
// has more of them. Called at the end of WM_INITDIALOG, once the texts are in place. The font
// lives as long as the dialog.
void GiveDialogFontWithGlyphs(HWND dialog);

// MessageBoxW, the system's own box with its sounds and keys, whose text and buttons are drawn
// with a font that has their glyphs: the system's message font where it has them all; elsewhere
// the launcher's Japanese font, at least 9 points, the box growing where its text needs the room.
int MessageBoxWithGlyphs(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
