// The folder walk, the file listing and the path operations, on real folder trees in a temporary folder.
#include "files/AddFolder.h"

#include "support/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace veltrane;
using namespace veltrane::files;
using veltrane::testing::asOrdinaryUser;

namespace {

// Stores each message text and title and always answers Ok, so a test can check exactly what the
// walk reported.
struct RecordedMessages : MessageSink
{
    // Message texts in the order they were shown; titles has the matching entry at the same index.
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    MessageResult show(const std::string &text, const std::string &title, MessageIcon, MessageButtons) override
    {
        texts.push_back(text);
        titles.push_back(title);
        return MessageResult::Ok;
    }
};

// Counts yield calls. throwOnCall lets one chosen call throw, which stands for a step that fails
// mid-walk.
struct CountingYielder : Yielder
{
    int calls = 0;
    int throwOnCall = 0; // 1-based; 0 never
    void yield() override
    {
        // calls is incremented before the comparison, so throwOnCall = 1 makes the very first
        // yield throw.
        if (++calls == throwOnCall)
            throw std::runtime_error("window gone");
    }
};

// Each test gets a fresh QTemporaryDir, removed when the fixture is destroyed. The helpers build
// folders, files and links inside it by relative path.
class FolderTree : public ::testing::Test
{
protected:
    // Without a valid temporary folder every helper would write to a meaningless path, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // The root of the tree, ending in a separator as folder list entries do.
    QString root() const { return temp.path() + "/"; }

    // mkpath also creates any missing parents. The trailing separator on the result matches the
    // form the walk gives folder entries.
    QString mkdir(const QString &relative)
    {
        const QString path = temp.path() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path + "/";
    }

    // Writing one byte gives the file a nonzero size.
    QString touch(const QString &relative)
    {
        const QString path = temp.path() + "/" + relative;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
        return path;
    }

    void link(const QString &target, const QString &relative)
    {
        // A relative name is resolved inside the temporary folder, while target is passed as
        // given. A target that does not exist yields a dangling link.
        ASSERT_TRUE(QFile::link(target, temp.path() + "/" + relative));
    }

    // folders is taken by value, so the caller's list stays unchanged. GetSubDirectories2016
    // extends this copy in place, and the copy is returned.
    QStringList walk(QStringList folders, bool recursive = true)
    {
        WalkServices services{messages, yielder};
        GetSubDirectories2016(folders, recursive, services);
        return folders;
    }

    QTemporaryDir temp;
    RecordedMessages messages;
    CountingYielder yielder;
};

TEST_F(FolderTree, WalkGoesLevelByLevelInListingOrder)
{
    const QString c = root();
    mkdir("b/B1");
    mkdir("A/A1/A11");
    mkdir("A/A2");
    mkdir("a");
    mkdir("D");
    // A file does not appear in the walk result, which holds only folders.
    touch("A/file.xlsx");

    // Each level follows its parents' order; names as Windows lists them: without regard to case, then by case.
    const QStringList expected{c,           c + "A/",    c + "a/",    c + "b/",       c + "D/",
                               c + "A/A1/", c + "A/A2/", c + "b/B1/", c + "A/A1/A11/"};
    // The walk adds the whole first level before any second-level folder, and A/A1/A11 comes last
    // as the only third-level folder.
    EXPECT_EQ(walk({c}), expected);
    // A clean walk shows no messages.
    EXPECT_TRUE(messages.texts.empty());

    // Without the recursive flag only the first level is added.
    EXPECT_EQ(walk({c}, false), expected.mid(0, 5));
}

TEST_F(FolderTree, WalkSkipsDotFoldersControlCharactersAndQuestionMarks)
{
    const QString c = root();
    // Dot folders, a name with '?' and a name with a tab are skipped, along with the folders below
    // them. Names in other scripts, with spaces, or outside the Basic Multilingual Plane are
    // walked.
    for (const char *name : {".git/inner", ".cache/inner", "café/inner", "Дом/inner", "Отчёты 2024/inner",
                             "日本語/inner", "price €/inner", "😀/inner", "why?/inner", "tab\tname/inner"})
        mkdir(QString::fromUtf8(name));
    // A name that is not UTF-8 cannot become a text of the program: skipped, and said so.
    ASSERT_EQ(::mkdir((QFile::encodeName(c) + "bad\xff").constData(), 0755), 0);

    // The comparison uses a set because this test checks membership, not order.
    const QStringList walked = walk({c});
    const std::set<QString> got(walked.begin(), walked.end());
    std::set<QString> expected{c};
    for (const char *name : {"café", "Дом", "Отчёты 2024", "日本語", "price €", "😀"}) {
        expected.insert(c + QString::fromUtf8(name) + "/");
        expected.insert(c + QString::fromUtf8(name) + "/inner/");
    }
    EXPECT_EQ(got, expected);
    // Exactly one message: only the name that is not UTF-8 is reported, while the other skipped
    // names are dropped silently.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("The folder " + c.toStdString() + " holds a folder whose name is not valid UTF-8"),
              std::string::npos)
        << messages.texts[0];
}

TEST_F(FolderTree, AFolderIsListedOnceHoweverManyLinksLeadToIt)
{
    const QString c = root();
    mkdir("A/A1");
    mkdir("B");
    // Two of these links form loops back up the tree, one gives a second way to B, and the last
    // points nowhere.
    link(temp.path(), "A/up");          // a loop back to the top
    link(temp.path() + "/A", "A/A1/a"); // a loop two levels up
    link(temp.path() + "/B", "A/toB");  // a second way to a sibling
    link(temp.path() + "/missing", "dangling");

    const QStringList walked = walk({c});
    // Every real folder appears once, in level order. None of the four links is added as an entry
    // of its own.
    EXPECT_EQ(walked, (QStringList{c, c + "A/", c + "B/", c + "A/A1/"}));
    // Every link row in these tests carries 1024. Here it is combined with the folder bit 16,
    // because the target is a folder.
    EXPECT_EQ(fileAttributes(c + "A/up/"), 16 | 1024);
}

TEST_F(FolderTree, LongPathsAreSearchedUpToThePlatformBound)
{
    // Windows stops at 260 characters; Linux paths reach 4096.
    const QString c = root();
    // Each component is 200 units long, so the path exceeds 400 characters, well past 260.
    const QString deep = mkdir(QString(200, u'p') + "/" + QString(200, u'q'));
    ASSERT_GT(deep.size(), 400);
    // deep.mid(c.size()) turns the absolute path back into one relative to the temporary folder,
    // as mkdir expects.
    mkdir(deep.mid(c.size()) + "child");
    EXPECT_TRUE(walk({c}).contains(deep + "child/"));
}

TEST_F(FolderTree, StartingEntriesThatAreNotFoldersStayAndGiveNothing)
{
    const QString file = touch("plain.txt");
    // These are a file written as a folder, a folder that does not exist, and the empty root.
    const QStringList given{file + "/", root() + "gone/", root()};
    const QStringList walked = walk(given);
    // The first two entries stay where they are, and the empty root contributes no subfolders, so
    // the list is unchanged.
    EXPECT_EQ(walked, given);
}

TEST_F(FolderTree, RootIsSearchedAndKeepsItsDoubledSeparator)
{
    // A root chosen in the folder dialog arrives as "/" with a separator appended.
    const QStringList walked = walk({"//"}, false);
    // The root is expected to hold at least one subfolder.
    ASSERT_GT(walked.size(), 1);
    EXPECT_EQ(walked.front(), "//");
    for (qsizetype i = 1; i < walked.size(); ++i)
        EXPECT_TRUE(walked[i].startsWith("//") && walked[i].endsWith("/")) << walked[i].toStdString();
    // NormalizePath collapses the leading pair into one separator.
    EXPECT_EQ(NormalizePath(walked[1]).left(2).count(u'/'), 1);
}

TEST_F(FolderTree, UnreadableFolderIsRemovedQuietlyAndTheRestIsWalked)
{
    const QString c = root();
    const QString locked = mkdir("locked/below");
    mkdir("open/below");
    // The temporary folder gets mode 0755 so a non-root user can reach the entries inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
    // Mode 0 makes locked unlistable, so its subfolder below cannot be reached.
    ASSERT_EQ(::chmod(QFile::encodeName(c + "locked").constData(), 0), 0);

    // A process running as root reads folders whatever their mode bits, so the walk runs through
    // asOrdinaryUser.
    EXPECT_TRUE(asOrdinaryUser([&] {
        const QStringList walked = walk({c});
        const std::set<QString> got(walked.begin(), walked.end());
        // The set holds neither locked nor locked/below, and the check requires that no message
        // was shown.
        return got == std::set<QString>{c, c + "open/", c + "open/below/"} && messages.texts.empty();
    }));
    ::chmod(QFile::encodeName(c + "locked").constData(), 0700);
}

TEST_F(FolderTree, FailingStepIsReportedWithTheWalkTagAndTheWalkGoesOn)
{
    const QString c = root();
    mkdir("A/A1");
    mkdir("B");
    // The first yield throws, so the failure comes at the very start of the walk.
    yielder.throwOnCall = 1;
    WalkServices services{messages, yielder};
    // A zero interval makes the walk yield at every step, so the throwing call is certain to be
    // reached.
    services.yieldInterval = std::chrono::milliseconds(0);
    QStringList folders{c};
    GetSubDirectories2016(folders, true, services);

    // All four folders are still listed, so the exception did not end the walk.
    EXPECT_EQ(folders.size(), 4);
    // More than four yields show that yielding kept going after the throw.
    EXPECT_GT(yielder.calls, 4);
    ASSERT_EQ(messages.texts.size(), 1u);
    // The message is the exception text followed by the walk's tag and fixed wording. The
    // comparison is exact, so any change to that wording must be made here too.
    EXPECT_EQ(messages.texts[0], "window gone\r\nin CorvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 at line "
                                 "104\r\rPlease email screenshot of this message to support@kestrelby.com");
    EXPECT_EQ(messages.titles[0], "Application Error");
}

TEST_F(FolderTree, AttributesFollowThePlatformMapping)
{
    const QString readOnly = touch("ro.txt");
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    // Mode 0444 adds 1 to the archive bit 32.
    EXPECT_EQ(fileAttributes(readOnly), 32 | 1); // by its permissions, whoever asks
    const QString folder = mkdir("dir");
    mkdir(".hid");
    const QString file = touch("f.txt");
    touch(".f.txt");
    link(file, "filelink");
    link(temp.path() + "/dir", "dirlink");
    link(temp.path() + "/nothing", "dangling");

    const struct
    {
        QString path;
        int attributes;
    } cases[] = {
        {folder, 16},
        {root() + "dir", 16},
        {root() + ".hid/", 22},  // a dot-folder is hidden + system: neither searched nor listed
        {file, 32},              // a file carries the archive bit
        {root() + ".f.txt", 34}, // hidden + archive: the import leaves it out
        {root() + "filelink", 1056},
        {root() + "dirlink/", 1040},
        {root() + "dangling", 1056},
        {root() + "none", -1},
        {"", -1},
        {"/", 16},
    };
    // Each path is checked with and without a trailing separator where the table lists both forms.
    // A missing path and the empty path both give -1.
    for (const auto &row : cases)
        EXPECT_EQ(fileAttributes(row.path), row.attributes) << row.path.toStdString();

    // IsFolder follows a link whose target is a folder.
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(IsFolder(root() + "dirlink"));
    EXPECT_FALSE(IsFolder(file));
    // A missing path is not a folder, even when it ends in a separator.
    EXPECT_FALSE(IsFolder(root() + "none/"));
}

TEST_F(FolderTree, FileExistsOnlyForOpenableFiles)
{
    const QString file = touch("book.xlsx");
    link(file, "link.xlsx");
    link(temp.path() + "/nothing", "dangling.xlsx");
    const QString fifo = temp.path() + "/pipe.xlsx";
    // A named pipe passes as existing on the file system but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_TRUE(FileExists(file));
    const QString unreadable = touch("unreadable.xlsx");
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);
    // Mode 0 removes every permission, and FileExists still returns true for the file.
    EXPECT_TRUE(FileExists(unreadable)); // it exists; the run says why it cannot be opened
    EXPECT_TRUE(FileExists(root() + "link.xlsx"));
    EXPECT_FALSE(FileExists(root() + "dangling.xlsx"));
    // The fifo gives false, and the call returns without blocking on it.
    EXPECT_FALSE(FileExists(fifo)); // and does not block on it
    // A folder is not a file.
    EXPECT_FALSE(FileExists(temp.path()));
    EXPECT_FALSE(FileExists(root() + "missing.xlsx"));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FolderTree, GetFilesInFolderMatchesPatternsAndKeepsListingOrder)
{
    // The hidden name and the "~$" name still match the patterns here; the rules that drop them
    // apply elsewhere.
    for (const char *name : {"Book.XLSX", "b.xls", "c.xlsm", "notes.txt", "README", ".hidden.xlsx", "~$lock.xlsx"})
        touch(name);
    // The folder, the dangling link and the pipe match "*.xl*" by name but are excluded because
    // they are not regular files.
    mkdir("folder.xlsx");
    link(root() + "b.xls", "link.xlsx");
    link(root() + "nothing", "dangling.xlsx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root() + "pipe.xlsx").constData(), 0600), 0);

    const struct
    {
        const char *pattern;
        std::set<QString> names;
    } cases[] = {
        {"*.xl*", {"Book.XLSX", "b.xls", "c.xlsm", ".hidden.xlsx", "~$lock.xlsx", "link.xlsx"}},
        {"*.XLS", {"b.xls"}},
        {"*.txt", {"notes.txt"}},
        {"?.xls*", {"b.xls", "c.xlsm"}},
        {"*.*", {"Book.XLSX", "b.xls", "c.xlsm", "notes.txt", "README", ".hidden.xlsx", "~$lock.xlsx", "link.xlsx"}},
        {"*.doc", {}},
    };
    // The set comparison checks which names come back, and the size comparison adds that no name
    // is returned twice.
    for (const auto &row : cases) {
        const QStringList names = GetFilesInFolder(temp.path(), row.pattern);
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()), row.names) << row.pattern;
        EXPECT_EQ(names.size(), static_cast<qsizetype>(row.names.size())) << row.pattern;
    }

    // Listing order as Windows lists names; the trailing separator makes no difference.
    EXPECT_EQ(GetFilesInFolder(root(), "*.*"), (QStringList{".hidden.xlsx", "b.xls", "Book.XLSX", "c.xlsm", "link.xlsx",
                                                            "notes.txt", "README", "~$lock.xlsx"}));

    // An empty folder and a missing folder both give an empty list.
    EXPECT_TRUE(GetFilesInFolder(mkdir("empty"), "*.*").isEmpty());
    EXPECT_TRUE(GetFilesInFolder(root() + "missing", "*.*").isEmpty());
}

TEST(FilePattern, WildcardsLikeThePlatformFileNames)
{
    const struct
    {
        const char *name;
        const char *pattern;
        bool matches;
    } cases[] = {
        {"a.XLSX", "*.xl*", true},   {"A.xlsx", "*.XL*", true},     {"xlsx", "*.xl*", false},
        {"a.b.xlsx", "*.xl*", true}, {"a.txt.bak", "*.txt", false}, {"a.txtx", "*.txt", false},
        {"README", "*.*", true},     {"README", "*", true},         {"", "*", true},
        {"foo", "foo.*", true},      {"foo.bar", "foo.*", true},    {"food", "foo.*", false},
        {"a.txt", "?.txt", true},    {"ab.txt", "?.txt", false},    {".txt", "?.txt", false},
        {"aXbXc", "a*b*c", true},    {"aXbX", "a*b*c", false},      {"été.xlsx", "ÉTÉ.*", true},
    };
    // Matching ignores case, including for non-ASCII letters. "*.*" also accepts a name with no
    // dot, and "foo.*" accepts "foo" itself.
    for (const auto &row : cases)
        EXPECT_EQ(matchesFilePattern(QString::fromUtf8(row.name), QString::fromUtf8(row.pattern)), row.matches)
            << row.name << " vs " << row.pattern;
}

TEST(PathOperations, NormalizePathReplacesSeparatorPairs)
{
    const struct
    {
        const char *path;
        const char *normalized;
    } cases[] = {
        {"/home/u/book.xlsx", "/home/u/book.xlsx"},
        {"//book.xlsx", "/book.xlsx"}, // the root's own separator doubled by the folder import
        {"/data//sub//book.xlsx", "/data/sub/book.xlsx"},
        {"/a///b", "/a//b"}, // pairs, left to right, without overlap
        {"/a////b", "/a//b"},
        {"rel//x", "rel/x"},
        {"/", "/"},
        {"", ""},
    };
    // Separators are replaced two at a time, left to right, without overlap. Three in a row become
    // two, and four become two.
    for (const auto &row : cases)
        EXPECT_EQ(NormalizePath(row.path), row.normalized) << row.path;
}

TEST(PathOperations, HasNonAnsiCharactersFollowsTheEightBitCodePage)
{
    const struct
    {
        QString name;
        bool nonAnsi;
    } cases[] = {
        {"", false},
        {"Reports 2021", false},
        {QString::fromUtf8("café ÿ"), false},
        {QString(QChar(0xA0)), false}, // 160, just past the control range
        {"what?", true},
        // UTF-8 has a code for every character: only control characters remain.
        {QString::fromUtf8("Дом"), false},
        {QString::fromUtf8("€"), false},
        {QString::fromUtf8("œuvre"), false},
        {QString::fromUtf8("日本語"), false},
        {QString::fromUtf8("😀"), false},
        {QString(QChar(0x81)), true}, // a C1 control character
        {QString(QChar(0x9F)), true},
        {QString(QChar(0x7F)), true},
        {"a\tb", true},
    };
    // '?' counts as non-ANSI, as do tab, 0x7F and the C1 range 0x81 to 0x9F. Letters in any script
    // and 0xA0 do not.
    for (const auto &row : cases)
        EXPECT_EQ(HasNonAnsiCharacters(row.name), row.nonAnsi) << row.name.toStdString();
}

TEST_F(FolderTree, CollectFolderItemsAppliesTheListRules)
{
    const QString c = root();
    mkdir("sub/deeper");
    touch("top.xlsx");
    touch("~$top.xlsx");
    touch("notes.txt");
    touch(".hidden.xlsx");
    // Both this name and ".hidden.xlsx" match "*.xl*", but the dot makes them hidden, so neither
    // is collected.
    touch(".~lock.top.xlsx#");
    touch("sub/inner.XLSM");
    touch("sub/deeper/deep.xls");
    touch("sub/deeper/deep.csv");

    WalkServices services{messages, yielder};
    // The folder arrives with a separator appended, so the items must come out with single separators.
    const QStringList items = collectFolderItems(temp.path() + "/", "*.xl*", services);
    // The "~$" file and the hidden files are dropped. Top-level files come first, then each
    // subfolder level in walk order.
    EXPECT_EQ(items, (QStringList{c + "top.xlsx", c + "sub/inner.XLSM", c + "sub/deeper/deep.xls"}));

    // Within one folder, files keep the listing order, so deep.csv comes before deep.xls. The
    // folder given without a separator yields the same single-separator paths.
    const QStringList everything = collectFolderItems(temp.path(), "*.*", services);
    EXPECT_EQ(everything, (QStringList{c + "notes.txt", c + "top.xlsx", c + "sub/inner.XLSM", c + "sub/deeper/deep.csv",
                                       c + "sub/deeper/deep.xls"}));
}

TEST_F(FolderTree, ExpandListPathsTakesFilesAsTheyAreAndReportsMissingOnes)
{
    const QString c = root();
    touch("a.xlsx");
    touch("b.txt");
    mkdir("sub");
    touch("sub/c.xlsx");
    // The path is built with a doubled separator, to check that a listed file is kept exactly as
    // written.
    const QString fileWithDoubledSeparator = temp.path() + "//b.txt";

    WalkServices services{messages, yielder};
    QStringList missing;
    // A file named in the list is taken whatever its extension, a folder is expanded with the
    // pattern, and a missing entry goes only to missing.
    const QStringList items =
        expandListPaths({fileWithDoubledSeparator, temp.path(), c + "gone.xlsx"}, "xl*", services, &missing);
    // The listed file keeps its doubled separator. Only the items found by expanding the folder
    // get single separators.
    EXPECT_EQ(items, (QStringList{fileWithDoubledSeparator, c + "a.xlsx", c + "sub/c.xlsx"}));
    EXPECT_EQ(missing, QStringList{c + "gone.xlsx"});
}

} // namespace
