// The 8-bit code page that stands for the system's everywhere: Windows-1252, so stored texts read the same on
// every platform.
#pragma once

#include <QChar>

namespace veltrane::files {

// The Windows-1252 code of a character, or -1 when the code page has none for it. The five codes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control characters of the same value, as the
// Windows conversion functions treat them, so every code from 0 to 255 converts to a character and back.
int windows1252Code(QChar ch);

// The character a Windows-1252 code stands for.
QChar windows1252Char(unsigned char code);

} // namespace veltrane::files
