// Helpers for the workbook engine tests: a temporary folder, packages built from part texts, and the corpus.
#pragma once

#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::xlsx::testing {

namespace fs = std::filesystem;

// Creates a uniquely named folder under the system temp directory and removes it with everything
// inside when the object is destroyed; copying is deleted so that only one owner ever deletes it.
class TempFolder
{
public:
    TempFolder()
    {
        // The name takes one random_device draw as a suffix, so separate tests and concurrent runs
        // get separate folders; create_directories does not fail if the folder already exists.
        path_ = fs::temp_directory_path() / ("veltrane-xlsx-" + std::to_string(std::random_device()()));
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Owner permissions are restored first so that a test that made the folder unreadable or
        // unwritable does not stop remove_all; the error_code overloads keep the destructor from
        // throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const fs::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Reads the whole file as raw bytes; if the file cannot be opened, no characters are copied and
// the result is an empty string.
inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete once the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes a zip archive with the entries in the given order (deflated).
inline void writeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces any archive already at the path instead of adding entries to it.
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The ASSERT macros return from the function on failure, which is why this helper returns
    // void.
    ASSERT_NE(archive, nullptr);
    for (const auto &[name, content] : entries) {
        // With freep set to 0 the buffer is not freed by the source and is read again at
        // zip_close, so every content string must stay alive until then; the caller's vector does.
        zip_source_t *source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // zip_file_add refuses a name that is already in the archive, so duplicate names fail
        // here; writeRawZip covers that case.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Writes a zip archive entry by entry, stored and with the names exactly as given, as libzip would not write them
// (the same name twice, a name that is not UTF-8).
inline void writeRawZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries)
{
    // Bitwise CRC-32 over the reflected polynomial, as zip headers need; 0u - (crc & 1u) is all
    // ones when the low bit is set and zero otherwise, so the polynomial is XORed in only when a 1
    // bit shifts out.
    auto crc32 = [](const std::string &data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Appends the low bytes of value in little-endian order; any higher bits are dropped, so
    // counts above 65535 in a two-byte field wrap.
    auto le = [](std::string &out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string body, directory;
    for (const auto &[name, content] : entries) {
        // The offset of the local header is taken before it is written, because the central
        // directory entry must point back to it.
        const auto offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t crc = crc32(content);
        const auto size = static_cast<std::uint32_t>(content.size());
        // Local header with version 20, no flags, method 0 (stored) and a zero time and date; the
        // compressed and uncompressed sizes are equal because nothing is compressed.
        le(body, 0x04034b50, 4), le(body, 20, 2), le(body, 0, 2), le(body, 0, 2), le(body, 0, 4);
        le(body, crc, 4), le(body, size, 4), le(body, size, 4), le(body, static_cast<std::uint32_t>(name.size()), 2);
        le(body, 0, 2);
        body += name + content;
        // The central directory entry repeats the CRC, sizes and name and adds the offset recorded
        // above; extra, comment, disk and attribute fields are all zero.
        le(directory, 0x02014b50, 4), le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 4), le(directory, crc, 4), le(directory, size, 4), le(directory, size, 4);
        le(directory, static_cast<std::uint32_t>(name.size()), 2), le(directory, 0, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4), le(directory, offset, 4);
        directory += name;
    }
    std::string end;
    // End record: disk numbers 0 and the entry count twice (this disk and total), so a single-disk
    // archive is described.
    le(end, 0x06054b50, 4), le(end, 0, 2), le(end, 0, 2), le(end, static_cast<std::uint32_t>(entries.size()), 2);
    le(end, static_cast<std::uint32_t>(entries.size()), 2), le(end, static_cast<std::uint32_t>(directory.size()), 4);
    // The directory offset equals body.size() because the directory is written directly after the
    // last entry's data.
    le(end, static_cast<std::uint32_t>(body.size()), 4), le(end, 0, 2);
    writeBytes(path, body + directory + end);
}

// Namespace of the SpreadsheetML main elements, shared by the workbook, worksheet, style and
// shared-string parts below.
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The parts of a small workbook; tests replace single parts to show one behaviour.
struct WorkbookParts
{
    // Kept as an ordered list rather than a map so that entries are written in the order they were
    // added, and so duplicate names can be built up directly for writeRawZip.
    std::vector<std::pair<std::string, std::string>> entries;

    // Returns the content of the first entry with this name, or appends an empty entry at the end
    // and returns that; a later duplicate is never reached.
    std::string &operator[](const std::string &name)
    {
        for (auto &entry : entries)
            if (entry.first == name)
                return entry.second;
        entries.emplace_back(name, "");
        return entries.back().second;
    }
    void remove(const std::string &name)
    {
        // Erases every entry with this name, duplicates included.
        std::erase_if(entries, [&](const auto &entry) { return entry.first == name; });
    }
    // Goes through writeZip, so a package with duplicate names fails here and must be written with
    // writeRawZip(path, entries).
    void write(const std::string &path) const { writeZip(path, entries); }
};

// The before text goes between the worksheet start tag and sheetData, for elements that must
// precede the cell data in a worksheet.
inline std::string worksheetXml(const std::string &sheetData, const std::string &before = "")
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + kMainNs +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + before +
           "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

// Two sheets ("Data", "Other"), shared strings, a style sheet with a few formats.
inline WorkbookParts smallWorkbook(const std::string &dataSheet, const std::string &sharedStrings = "")
{
    WorkbookParts parts;
    // Only the workbook has an Override; the other parts fall back to the xml Default content
    // type.
    parts["[Content_Types].xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "</Types>";
    parts["_rels/.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "</Relationships>";
    parts["xl/workbook.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMainNs +
                               "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<sheet name=\"Other\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    parts["xl/styles.xml"] =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + kMainNs + "\">"
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
        "<fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/><sz val=\"11\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/></patternFill></fill></fills>"
        "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "<border diagonalUp=\"1\"><left style=\"thin\"><color rgb=\"FF00FF00\"/></left><right/><top/><bottom/><diagonal style=\"thin\"/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\"><alignment horizontal=\"center\"/></xf>"
        "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>"
        "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
        "</styleSheet>";
    // With the default empty argument the shared-string table has no items.
    parts["xl/sharedStrings.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMainNs +
                                    "\">" + sharedStrings + "</sst>";
    parts["xl/worksheets/sheet1.xml"] = worksheetXml(dataSheet);
    // The second sheet always holds the number 7 in A1, independent of dataSheet.
    parts["xl/worksheets/sheet2.xml"] = worksheetXml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    return parts;
}

// VELTRANE_FIXTURES_DIR must be defined when this header is compiled.
inline fs::path corpusFolder() { return fs::path(VELTRANE_FIXTURES_DIR) / "corpus" / "xlsx"; }

inline std::vector<std::string> corpusFiles()
{
    std::vector<std::string> names;
    // directory_iterator throws if the corpus folder does not exist, and it gives no particular
    // order.
    for (const auto &entry : fs::directory_iterator(corpusFolder())) {
        std::string extension = entry.path().extension().string();
        // The extension comparison is case-sensitive, so a file ending in .XLSX is skipped.
        if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xltx" || extension == ".xltm")
            names.push_back(entry.path().filename().string());
    }
    // Sorting gives a stable order for parameterised tests, since the directory listing order
    // varies; only file names are returned, to be joined with corpusFolder().
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace veltrane::xlsx::testing
