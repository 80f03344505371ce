// veltrane-cli files, run in-process on a small folder tree.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture that builds a small tree of empty files, including a lock file, an upper-case extension
// and text files, and runs the files subcommand in-process.
class FilesCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString();
        ASSERT_TRUE(QDir().mkpath(temp.path() + "/sub"));
        for (const char *name : {"book.xlsx", "~$book.xlsx", "notes.txt", "sub/inner.XLSM", "sub/more.txt"}) {
            QFile file(temp.path() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    int run(std::vector<std::string> args)
    {
        // Both the program name and the subcommand are put in front, so tests pass only the
        // command's own arguments.
        args.insert(args.begin(), {"veltrane-cli", "files"});
        std::vector<const char *> argv;
        for (const std::string &arg : args)
            argv.push_back(arg.c_str());
        out.str("");
        err.str("");
        return veltrane::cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    QTemporaryDir temp;
    std::string root;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(FilesCommand, FolderGivesWorkbooksBreadthFirstAndFilesStayAsGiven)
{
    // A file named directly is printed exactly as typed, double slash and .txt included; a folder
    // with a trailing slash gives clean paths. The lock file is skipped, .XLSM matches regardless
    // of case, and the top-level file comes before the subfolder's.
    EXPECT_EQ(run({root + "//notes.txt", root + "/"}), 0) << err.str();
    EXPECT_EQ(out.str(), root + "//notes.txt\n" + root + "/book.xlsx\n" + root + "/sub/inner.XLSM\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(FilesCommand, ExtensionChoosesTheFilesTakenFromFolders)
{
    // --ext replaces the default extensions for files taken from folders.
    EXPECT_EQ(run({"--ext", "txt", root}), 0);
    EXPECT_EQ(out.str(), root + "/notes.txt\n" + root + "/sub/more.txt\n");

    // "*" takes every file in the folder, here the two in sub.
    EXPECT_EQ(run({"--ext", "*", root + "/sub"}), 0);
    const std::string all = out.str();
    EXPECT_NE(all.find(root + "/sub/inner.XLSM\n"), std::string::npos);
    EXPECT_NE(all.find(root + "/sub/more.txt\n"), std::string::npos);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

TEST_F(FilesCommand, MissingPathIsReportedAndTheRestStillPrinted)
{
    // A missing path makes the exit code 1, but the paths after it are still listed.
    EXPECT_EQ(run({root + "/gone.xlsx", root + "/sub"}), 1);
    EXPECT_EQ(out.str(), root + "/sub/inner.XLSM\n");
    EXPECT_NE(err.str().find("no such file or folder: " + root + "/gone.xlsx"), std::string::npos) << err.str();
}

TEST_F(FilesCommand, UsageErrors)
{
    // No path at all, or an empty extension, is a usage error with exit 2 and nothing printed.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"--ext", "", root}), 2);
    EXPECT_EQ(out.str(), "");
}

} // namespace
