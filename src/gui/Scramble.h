#pragma once

#include <QString>

namespace Gui {

// The keyed byte shift that keeps the sample list in the settings store. The text is
// taken as its UTF-8 bytes, so every path comes back exactly, in any script; the
// scrambled form is one Latin-1 character (code 1 to 255) per byte, which for an
// ASCII text is one character per character.

// Adds the code of the key byte (used cyclically) to each byte; a sum above 255
// loses 255, so 255 stays 255 and 256 becomes 1.
QString ScrambleText(const QString& text, const QString& key);
// The inverse: subtracts the key byte; a difference below 1 gains 255.
QString UnscrambleText(const QString& text, const QString& key);

} // namespace Gui
