// veltrane-cli cells, run in-process.
#include "cli/Cli.h"
#include "host/xlsx/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {

// Fixture that writes a three-sheet workbook into a fresh temp folder before each test and runs
// the CLI in-process with captured output and error streams.
class CellsCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name takes a random number so separate runs do not share or clobber each
        // other's workbook.
        folder_ = fs::temp_directory_path() / ("veltrane-cells-" + std::to_string(std::random_device()()));
        fs::create_directories(folder_);
        path_ = (folder_ / "book.xlsx").string();
        auto cell = [](std::int32_t row, std::int32_t column, std::u16string text) {
            xlsx::NewCell made;
            made.row = row;
            made.column = column;
            made.text = std::move(text);
            return made;
        };
        // A cell with empty text and a number set; the cells command prints it as the number, 0.5.
        xlsx::NewCell number = cell(2, 2, u"");
        number.number = 0.5;
        // The "Empty" sheet has no cells, so it adds no output lines; the other sheets hold text
        // that needs escaping and text that is not ASCII.
        xlsx::writeNewWorkbook(path_, {{u"First", {cell(1, 1, u"tab\there"), cell(1, 3, u"a\\b"), number,
                                                   cell(3, 1, u"two\r\nlines")}},
                                       {u"Empty", {}},
                                       {u"Zweite Seite", {cell(1, 1, u"Grüße")}}});
    }
    void TearDown() override { fs::remove_all(folder_); }

    int run(std::vector<std::string> args)
    {
        // runCli expects argv[0] to be the program name, as a real command line would give it.
        args.insert(args.begin(), "veltrane-cli");
        std::vector<const char *> argv;
        // The pointers stay valid for the call because args outlives it and is not changed after
        // this loop.
        for (const auto &arg : args)
            argv.push_back(arg.c_str());
        // Both streams are cleared so each call's output can be checked on its own.
        out.str("");
        err.str("");
        return cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    fs::path folder_;
    std::string path_;
    std::ostringstream out, err;
};

TEST_F(CellsCommandTest, PrintsEveryNonEmptyCellWithEscapes)
{
    EXPECT_EQ(run({"cells", path_}), 0);
    // Rows come sheet by sheet in row-major order; tab, backslash, CR and LF are written as
    // two-character escapes, and non-ASCII text is written as its UTF-8 bytes. The literal is
    // split before "e" because a hex escape would otherwise swallow that letter.
    EXPECT_EQ(out.str(), "First\tA1\ttab\\there\n"
                         "First\tC1\ta\\\\b\n"
                         "First\tB2\t0.5\n"
                         "First\tA3\ttwo\\r\\nlines\n"
                         "Zweite Seite\tA1\tGr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(CellsCommandTest, PrintsOneRange)
{
    // Areas print in the order listed: B1:C9 gives C1, then B2, then A1.
    EXPECT_EQ(run({"cells", path_, "--range", "B1:C9,A1"}), 0);
    EXPECT_EQ(out.str(), "First\tC1\ta\\\\b\nFirst\tB2\t0.5\nFirst\tA1\ttab\\there\n");
    // The sheet name matches without regard to case, is quoted because it has a space, and A:A
    // takes the whole column.
    EXPECT_EQ(run({"cells", path_, "--range", "'zweite seite'!A:A"}), 0);
    EXPECT_EQ(out.str(), "Zweite Seite\tA1\tGr\xC3\xBC\xC3\x9F" "e\n");
}

TEST_F(CellsCommandTest, ErrorsGoToStderrWithExitOne)
{
    // A missing file, an unknown sheet and a malformed range each fail with exit 1, nothing on
    // stdout and a prefixed message on stderr.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"cells", (folder_ / "missing.xlsx").string()},
          std::vector<std::string>{"cells", path_, "--range", "Nope!A1"},
          std::vector<std::string>{"cells", path_, "--range", "A1:"}}) {
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("veltrane-cli cells: "), std::string::npos);
    }
    run({"cells", (folder_ / "missing.xlsx").string()});
    EXPECT_NE(err.str().find("missing.xlsx"), std::string::npos);
}

} // namespace
