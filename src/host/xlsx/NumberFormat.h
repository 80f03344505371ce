// A cell's displayed text: its value under its number format, as the spreadsheet application shows it in a column
// of standard width.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::xlsx {

enum class ValueKind
{
    Empty,
    Number,
    Text,
    Boolean,
    Error
};

struct CellValue
{
    ValueKind kind = ValueKind::Empty;
    double number = 0;   // Number; Boolean as 0 or 1
    std::u16string text; // Text; Error as its code ("#N/A")
};

// The format code of a built-in number format id (0 to 49, as the en-US application defines them); empty for an id
// without a built-in code, which displays as General.
std::u16string builtinFormatCode(int id);

// The displayed text of a value under a format code ("General", "0.00", "[Red]#,##0;(#,##0)", "d-mmm-yy", ...).
// Never throws: a code that cannot be read displays the value as General.
std::u16string displayText(const CellValue &value, std::u16string_view formatCode, bool date1904);

} // namespace veltrane::xlsx
