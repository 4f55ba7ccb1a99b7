// Plain-text clipboard copy of error texts.
#pragma once

// Puts `text` (code page 932, line breaks as bare line feeds) on the clipboard twice: as CF_TEXT
// with its bytes unchanged, and as CF_UNICODETEXT converted from code page 932, so that a program
// reading the clipboard gets the right Japanese text on any system.
// Returns 0 after the clipboard calls, -1 when no global memory block could be allocated.
int CopyTextToClipboard(const char* text);
