// Inputs as workbook files for the harnesses.
#include "FuzzSupport.h"

#include "host/xlsx/CellReference.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace veltrane::fuzz {

std::vector<std::pair<std::string, std::string>> listedParts(std::string_view input)
{
    std::vector<std::pair<std::string, std::string>> parts;
    // Text before the first "@@ " line is skipped. For "x\n@@ a\nX\n@@ b\nY" the parts are (a,
    // "X") and (b, "Y").
    std::size_t at = input.rfind("@@ ", 0) == 0 ? 0 : input.find("\n@@ ");
    if (at != 0 && at != std::string_view::npos)
        ++at;
    while (at != std::string_view::npos && at < input.size()) {
        const std::size_t nameEnd = input.find('\n', at);
        const std::string_view name =
            input.substr(at + 3, (nameEnd == std::string_view::npos ? input.size() : nameEnd) - at - 3);
        // A header without a following newline ends the list with an empty part.
        if (nameEnd == std::string_view::npos) {
            parts.emplace_back(name, "");
            break;
        }
        std::size_t next = input.find("\n@@ ", nameEnd);
        // The content stops before the "\n@@ " of the next header, so that newline is not part of
        // it; two headers in a row give an empty content.
        parts.emplace_back(name, input.substr(nameEnd + 1, (next == std::string_view::npos ? input.size() : next) -
                                                               nameEnd - 1));
        at = next == std::string_view::npos ? next : next + 1;
    }
    return parts;
}

std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    // The standard CRC-32 lookup table, built once per process.
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    auto crc32 = [](const std::string &data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : data)
            crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        return ~crc;
    };
    // Appends the low bytes of value, least significant first.
    auto le = [](std::string &out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string body, directory;
    for (const auto &[name, content] : entries) {
        // Each local header's offset in the body, which the central directory entry must repeat.
        const auto offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t crc = crc32(content);
        const auto size = static_cast<std::uint32_t>(content.size());
        // The name-length field has 16 bits, so a longer name is cut to 65,535 bytes, and the same
        // cut name goes into both headers so they agree.
        const auto nameSize = static_cast<std::uint32_t>(name.size() & 0xFFFF);
        const std::string shownName = name.substr(0, nameSize);
        // Local header: signature, version 20, flag 0x800 for UTF-8 names, method 0 (stored) and a
        // zero time and date; both sizes are equal because nothing is compressed.
        le(body, 0x04034b50, 4), le(body, 20, 2), le(body, 0x800, 2), le(body, 0, 2), le(body, 0, 4);
        le(body, crc, 4), le(body, size, 4), le(body, size, 4), le(body, nameSize, 2), le(body, 0, 2);
        body += shownName + content;
        le(directory, 0x02014b50, 4), le(directory, 20, 2), le(directory, 20, 2), le(directory, 0x800, 2);
        le(directory, 0, 2), le(directory, 0, 4), le(directory, crc, 4), le(directory, size, 4);
        le(directory, size, 4), le(directory, nameSize, 2), le(directory, 0, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4), le(directory, offset, 4);
        directory += shownName;
    }
    std::string end;
    // The entry-count fields have 16 bits.
    const auto count = static_cast<std::uint32_t>(entries.size() & 0xFFFF);
    le(end, 0x06054b50, 4), le(end, 0, 2), le(end, 0, 2), le(end, count, 2), le(end, count, 2);
    // The directory follows the body directly, so its offset is the body's size.
    le(end, static_cast<std::uint32_t>(directory.size()), 4), le(end, static_cast<std::uint32_t>(body.size()), 4);
    le(end, 0, 2);
    return body + directory + end;
}

std::string packageBytes(std::string_view input)
{
    // A leading "PK" is taken as an archive and passed on unchanged.
    if (input.rfind("PK", 0) == 0)
        return std::string(input);
    return storedZip(listedParts(input));
}

const std::string &privateFolder()
{
    // Made on the first call only; mkdtemp gives a fresh name and a folder only the owner can
    // enter, under TMPDIR when that is set and not empty.
    static const std::string folder = [] {
        std::string pattern = "/tmp/veltrane-fuzz-XXXXXX";
        if (const char *base = std::getenv("TMPDIR"); base && *base)
            pattern = std::string(base) + "/veltrane-fuzz-XXXXXX";
        // A failure throws out of the static's initialisation, so a later call tries again.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no private folder for the fuzzing inputs");
        return pattern;
    }();
    return folder;
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as empty, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Fails when the file could not be opened or the write fell short.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::u16string> allTexts(xlsx::Workbook &book)
{
    std::vector<std::u16string> texts;
    // Sheets without cells are skipped, and the texts of the remaining sheets follow each other in
    // sheet order.
    for (int sheet = 0; sheet < book.sheetCount(); ++sheet) {
        if (!book.sheet(sheet).cells)
            continue;
        xlsx::Worksheet &cells = book.worksheet(sheet);
        cells.forEachStoredCell(1, 1, xlsx::kMaxRows, host::kMaxColumns,
                                [&](std::int32_t row, std::int32_t column, xlsx::Worksheet::Cell cell) {
                                    texts.push_back(book.text(sheet, row, column, cell));
                                });
    }
    return texts;
}

} // namespace veltrane::fuzz
