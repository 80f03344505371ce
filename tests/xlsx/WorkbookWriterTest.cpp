// The new-workbook writer, checked by reading its files back with an independent reader (openpyxl).
#include "host/Error.h"
#include "host/xlsx/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace veltrane;
using namespace veltrane::xlsx;
namespace fs = std::filesystem;

namespace {

// Debian's interpreter: the one that has openpyxl.
constexpr const char *kPython = "/usr/bin/python3";

// Prints every sheet (name, state) and every cell (address, value type, value, fill colour index) in a stable form.
constexpr const char *kDumpScript = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("active|" + wb.active.title)
for ws in wb.worksheets:
    print("sheet|%s|%s|%s" % (ws.title, ws.sheet_state, ws.dimensions))
    for row in ws.iter_rows():
        for c in row:
            fill = c.fill.fgColor.indexed if c.fill.fill_type == "solid" else "-"
            if c.value is None and fill == "-":
                continue
            print("cell|%s|%s|%r|%s" % (c.coordinate, c.data_type, c.value, fill))
)PY";

// Prints the raw text of one package entry.
constexpr const char *kEntryScript = R"PY(
import sys, zipfile
sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode("utf-8"))
)PY";

// Each test writes into its own folder under the system temporary directory, and several tests end
// by checking that this folder holds exactly one entry. That check passes only because the helper
// scripts in run() are written beside the folder, not inside it.
class WorkbookWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device seed;
        // The random number in the folder name keeps tests from sharing a folder.
        dir_ = fs::temp_directory_path() / ("veltrane-writer-" + std::to_string(seed()));
        fs::create_directories(dir_);
    }
    // Removing the whole tree also discards the files of a test that failed an expectation.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // Writes the script to its own temporary .py file, runs it with the given shell arguments, and
    // returns stdout and stderr merged, so a Python traceback appears in the failing expectation.
    // PYTHONIOENCODING makes non-ASCII values such as "Grüße 🍣" print as UTF-8 whatever the
    // locale.
    static std::string run(const std::string &script, const std::string &args)
    {
        std::string scriptPath = (fs::temp_directory_path() / ("veltrane-writer-" + std::to_string(std::random_device()()) + ".py")).string();
        std::ofstream(scriptPath) << script;
        std::string command = std::string("PYTHONIOENCODING=utf-8 ") + kPython + " " + scriptPath + " " + args + " 2>&1";
        std::string output;
        // If popen fails, the output stays empty and the test's comparison reports it.
        if (std::FILE *pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer;
            std::size_t n;
            // Reads in 4096-byte chunks until fread returns 0 at the end of the stream.
            while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                output.append(buffer.data(), n);
            pclose(pipe);
        }
        fs::remove(scriptPath);
        return output;
    }
    // The path is single-quoted so the shell passes it as one argument.
    static std::string dump(const std::string &file) { return run(kDumpScript, "'" + file + "'"); }
    static std::string entry(const std::string &file, const std::string &name)
    {
        return run(kEntryScript, "'" + file + "' '" + name + "'");
    }

    fs::path dir_;
};

TEST_F(WorkbookWriterTest, ReadsBackSheetsTextsNumbersAndFills)
{
    // The sheet is given as a name, its cells and a hidden flag. Each cell is given as row,
    // column, text, optional number and fill colour index.
    NewSheet data{u"Data & more", {}, false};
    // Given out of order on purpose; the writer sorts by row, then column.
    data.cells = {
        {3, 2, u"", 1234.5, host::xl::None},
        {1, 1, u"apple", std::nullopt, 3},
        {1, 2, u"  padded <b>\"x\"</b>  ", std::nullopt, host::xl::None},
        {2, 1, u"apple", std::nullopt, 5},
        {2, 3, u"", -0.1, 3},
        {3, 1, u"Grüße 🍣\nzweite Zeile", std::nullopt, host::xl::None},
        {1, 28, u"", 1e21, host::xl::None},
        {4, 4, u"", std::nullopt, 56},
    };
    // The hidden sheet comes first, so the expected active sheet is the first visible one, "Data &
    // more". A sheet without cells still reports the dimension A1:A1.
    NewSheet hidden{u"O'Brien's", {{1, 1, u"secret", std::nullopt, host::xl::None}}, true};
    NewSheet empty{u"Empty", {}, false};
    std::string file = path("book.xlsx");
    // Sheet order is kept, so "Data & more" becomes sheet2.xml. Fill colours appear in openpyxl
    // shifted by 7: 3 reads back as 10, 5 as 12 and 56 as 63.
    writeNewWorkbook(file, {hidden, data, empty});

    EXPECT_EQ(dump(file), "active|Data & more\n"
                          "sheet|O'Brien's|hidden|A1:A1\n"
                          "cell|A1|s|'secret'|-\n"
                          "sheet|Data & more|visible|A1:AB4\n"
                          "cell|A1|s|'apple'|10\n"
                          "cell|B1|s|'  padded <b>\"x\"</b>  '|-\n"
                          "cell|AB1|n|1e+21|-\n"
                          "cell|A2|s|'apple'|12\n"
                          "cell|C2|n|-0.1|10\n"
                          "cell|A3|s|'Grüße 🍣\\nzweite Zeile'|-\n"
                          "cell|B3|n|1234.5|-\n"
                          "cell|D4|n|None|63\n"
                          "sheet|Empty|visible|A1:A1\n");

    // AB is column 28 and 4 is the last row, so the written dimension matches what openpyxl
    // computes.
    EXPECT_NE(entry(file, "xl/worksheets/sheet2.xml").find("<dimension ref=\"A1:AB4\"/>"), std::string::npos);
    // One shared string per distinct text, one cell format per distinct colour.
    std::string sst = entry(file, "xl/sharedStrings.xml");
    // There are five text cells in all: four on "Data & more" and "secret" on the hidden sheet.
    // "apple" occurs twice, giving four distinct strings.
    EXPECT_NE(sst.find("count=\"5\" uniqueCount=\"4\""), std::string::npos) << sst;
    std::string styles = entry(file, "xl/styles.xml");
    // The four formats are the default plus one each for colours 3, 5 and 56. The five fills are
    // the two the format always requires plus the three solid ones.
    EXPECT_NE(styles.find("<cellXfs count=\"4\">"), std::string::npos) << styles;
    EXPECT_NE(styles.find("<fills count=\"5\">"), std::string::npos) << styles;
    // Nothing is left beside the workbook.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WorkbookWriterTest, TextsThatXmlCannotCarryAreEscapedTheWayTheFormatDoes)
{
    std::u16string control = u"a";
    control += char16_t(0x01);
    control += u"b\r\nc";
    std::u16string loneSurrogate = u"x";
    loneSurrogate += char16_t(0xD800);
    std::string file = path("escaped.xlsx");
    writeNewWorkbook(file, {{u"S", {{1, 1, control, std::nullopt, host::xl::None},
                                    {2, 1, u"_x0041_ and _x12_", std::nullopt, host::xl::None},
                                    {3, 1, loneSurrogate, std::nullopt, host::xl::None},
                                    {4, 1, u"\ttab", std::nullopt, host::xl::None}}}});
    std::string sst = entry(file, "xl/sharedStrings.xml");
    // 0x01 and \r become _x0001_ and _x000D_ while \n stays literal. The underscore of a text that
    // already looks like _x0041_ is written as _x005F_ so a reader does not decode it. _x12_ lacks
    // four hex digits and is left as is. The lone surrogate becomes _xD800_, and the leading tab
    // needs xml:space="preserve".
    for (const char *expected : {"<si><t>a_x0001_b_x000D_\nc</t></si>", "<si><t>_x005F_x0041_ and _x12_</t></si>",
                                 "<si><t>x_xD800_</t></si>", "<si><t xml:space=\"preserve\">\ttab</t></si>"})
        EXPECT_NE(sst.find(expected), std::string::npos) << expected << "\n" << sst;
    // The file is still one that an independent reader accepts.
    EXPECT_NE(dump(file).find("cell|A4|s|'\\ttab'|-"), std::string::npos);
}

// The second write replaces the first file completely, and no temporary file is left beside it.
TEST_F(WorkbookWriterTest, ReplacesAnExistingFile)
{
    std::string file = path("again.xlsx");
    writeNewWorkbook(file, {{u"First", {{1, 1, u"one", std::nullopt, host::xl::None}}}});
    writeNewWorkbook(file, {{u"Second", {{1, 1, u"two", std::nullopt, host::xl::None}}}});
    EXPECT_EQ(dump(file), "active|Second\nsheet|Second|visible|A1:A1\ncell|A1|s|'two'|-\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WorkbookWriterTest, BadInputIsRefusedAndTheOldFileKept)
{
    std::string file = path("kept.xlsx");
    // The file is plain text rather than a workbook; the test only checks that its bytes are
    // unchanged after every refused write.
    std::ofstream(file) << "old contents";
    const NewCell a1{1, 1, u"x", std::nullopt, host::xl::None};
    struct Case
    {
        std::vector<NewSheet> sheets;
        std::string reason;
    };
    // Each input must be refused with exactly this reason. The name limit is 31, so the
    // 32-character name fails. "DATA" clashes with "Data" regardless of case. Column 16385 is one
    // past the last column, and 57 is one past the palette.
    const Case cases[] = {
        {{}, "a workbook needs at least one sheet"},
        {{{u"", {}}}, "a sheet name is empty"},
        {{{u"a/b", {}}}, "the sheet name 'a/b' contains one of [ ] : * ? / \\"},
        {{{u"'quoted'", {}}}, "the sheet name ''quoted'' starts or ends with an apostrophe"},
        {{{u"abcdefghijklmnopqrstuvwxyz123456", {}}},
         "the sheet name 'abcdefghijklmnopqrstuvwxyz123456' is longer than 31 characters"},
        {{{u"Data", {}}, {u"DATA", {}}}, "the sheet name 'DATA' is used twice"},
        {{{u"Data", {}, true}}, "at least one sheet must be visible"},
        {{{u"S", {a1, a1}}}, "cell S!A1 is given twice"},
        {{{u"S", {{0, 1, u"x", std::nullopt, host::xl::None}}}}, "sheet 'S' has a cell outside the sheet (row 0, column 1)"},
        {{{u"S", {{1, 16385, u"x", std::nullopt, host::xl::None}}}},
         "sheet 'S' has a cell outside the sheet (row 1, column 16385)"},
        {{{u"S", {{2, 2, u"", std::nullopt, 57}}}}, "cell S!B2 has the fill colour 57, outside the palette 1 to 56"},
        {{{u"S", {{2, 2, u"", std::nan(""), host::xl::None}}}}, "cell S!B2 holds a number that is not finite"},
    };
    for (const Case &c : cases) {
        try {
            writeNewWorkbook(file, c.sheets);
            ADD_FAILURE() << "no error for: " << c.reason;
        } catch (const Error &e) {
            // Each description starts with the target path, followed by the specific reason.
            EXPECT_EQ(e.description(), "Cannot write the workbook '" + file + "': " + c.reason);
        }
    }
    std::ifstream in(file);
    std::stringstream contents;
    contents << in.rdbuf();
    // No refused input may touch the existing file, so the writer must validate before it writes.
    EXPECT_EQ(contents.str(), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The error number must be PathNotFound. The description ends with the system's message for a
// missing directory rather than a reason of its own.
TEST_F(WorkbookWriterTest, AMissingFolderIsReportedWithTheFileName)
{
    std::string file = path("no-such-folder/book.xlsx");
    try {
        writeNewWorkbook(file, {{u"S", {}}});
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errnum::PathNotFound);
        EXPECT_EQ(e.description(), "Cannot write the workbook '" + file + "': No such file or directory");
    }
}

} // namespace
