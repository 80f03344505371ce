// What the harnesses share: an input as a workbook file (a zip as it is, or parts listed as text and packed into a
// stored zip, so mutations reach the XML), the private folder it is written to, and every cell's text.
#pragma once

#include "host/xlsx/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::fuzz {

// "PK..." is a zip archive as it is. Anything else lists parts: "@@ name\n" starts a part whose content runs to the
// next "\n@@ " or the end.
std::vector<std::pair<std::string, std::string>> listedParts(std::string_view input);
// The bytes of a zip archive holding the entries stored, in order, with the names exactly as given.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries);
// The workbook file for an input.
std::string packageBytes(std::string_view input);

// A folder of this process's own under the temporary folder, made once.
const std::string &privateFolder();
// The bytes of the file at path.
std::string readFile(const std::string &path);
// Writes bytes to path, replacing it.
void writeFile(const std::string &path, const std::string &bytes);

// The displayed text of every stored cell of every sheet of cells, in order.
std::vector<std::u16string> allTexts(xlsx::Workbook &book);

} // namespace veltrane::fuzz
