#pragma once

// What the scan page and the organizer share around a found file's preview:
// the look of their page buttons and the checks before a preview starts.

class CEntry;
class QWidget;

namespace FoundFilePreview {

// The page buttons' style sheet; disabled buttons stay readable.
extern const char* const ButtonStyle;

// False, after a warning, for a file too large to preview; an encrypted file
// is previewed after a warning that its raw bytes are what shows.
bool mayPreview(QWidget* parent, CEntry* entry);

}
