// The folder walk, the file listing and the path operations, on real folder trees in a temporary folder.
#include "files/AddFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane;
using namespace veltrane::files;

namespace {

struct RecordedMessages : MessageSink
{
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    MessageResult show(const std::string &text, const std::string &title, MessageIcon, MessageButtons) override
    {
        texts.push_back(text);
        titles.push_back(title);
        return MessageResult::Ok;
    }
};

struct CountingYielder : Yielder
{
    int calls = 0;
    int throwOnCall = 0; // 1-based; 0 never
    void yield() override
    {
        if (++calls == throwOnCall)
            throw std::runtime_error("window gone");
    }
};

class FolderTree : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // The root of the tree, ending in a separator as folder list entries do.
    QString root() const { return temp.path() + "/"; }

    QString mkdir(const QString &relative)
    {
        const QString path = temp.path() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path + "/";
    }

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
        ASSERT_TRUE(QFile::link(target, temp.path() + "/" + relative));
    }

    QStringList walk(QStringList folders, bool recursive = true)
    {
        WalkServices services{messages, yielder};
        GetSubDirectories2016(folders, recursive, services);
        return folders;
    }

    // The subfolder names of a folder in the order the directory listing gives them.
    static QStringList listingOrder(const QString &folder)
    {
        QStringList names;
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            names.append(it.fileName());
        }
        return names;
    }

    QTemporaryDir temp;
    RecordedMessages messages;
    CountingYielder yielder;
};

TEST_F(FolderTree, WalkGoesLevelByLevelInListingOrder)
{
    const QString c = root();
    mkdir("A/A1/A11");
    mkdir("A/A2");
    mkdir("B/B1");
    mkdir("D");
    touch("A/file.xlsx");

    const QStringList walked = walk({c});

    // Each level follows its parents' order, each parent's subfolders in listing order.
    QStringList expected{c};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        for (const QString &name : listingOrder(expected[i]))
            expected.append(expected[i] + name + "/");
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(walked.size(), 8);
    EXPECT_TRUE(messages.texts.empty());

    // Without the recursive flag only the first level is added.
    QStringList firstLevel{c};
    for (const QString &name : listingOrder(c))
        firstLevel.append(c + name + "/");
    EXPECT_EQ(walk({c}, false), firstLevel);
}

TEST_F(FolderTree, WalkSkipsUnrepresentableNamesWithEverythingBelowThem)
{
    const QString c = root();
    mkdir(".hidden/inner");
    mkdir(QString::fromUtf8("café/inner"));
    mkdir(QString::fromUtf8("Дом/inner"));
    mkdir("why?/inner");
    mkdir(QString::fromUtf8("price €/inner")); // 0x80 in the 8-bit code page: a control-range code
    mkdir(QString::fromUtf8("tab\tname/inner"));

    const QStringList walked = walk({c});
    const std::set<QString> got(walked.begin(), walked.end());
    const std::set<QString> expected{c, c + ".hidden/", c + ".hidden/inner/", c + QString::fromUtf8("café/"),
                                     c + QString::fromUtf8("café/inner/")};
    EXPECT_EQ(got, expected);
}

TEST_F(FolderTree, LinkBackUpTheTreeIsListedButNotFollowed)
{
    const QString c = root();
    mkdir("A/A1");
    link(temp.path(), "A/up");         // a loop back to the top
    link(temp.path() + "/A", "A/A1/a"); // a loop two levels up
    link(temp.path() + "/missing", "dangling");

    const QStringList walked = walk({c});
    const std::set<QString> got(walked.begin(), walked.end());
    const std::set<QString> expected{c, c + "A/", c + "A/A1/", c + "A/up/", c + "A/A1/a/"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(walked.size(), 5);
    EXPECT_EQ(fileAttributes(c + "A/up/"), 16 | 1024);
}

TEST_F(FolderTree, LengthLimitStopsTheSearchButNotTheListing)
{
    // Two sibling folders whose paths (with the closing separator) are 259 and 260 characters long.
    const QString c = root();
    const qsizetype base = c.size();
    ASSERT_GE(259 - base - 201, 1) << "temporary folder path too long for this test";
    const QString deep = mkdir(QString(259 - base - 201, u'p') + "/" + QString(199, u'q'));
    const QString prefix = deep.left(deep.size() - 200);
    const QString at259 = deep;
    const QString at260 = prefix + QString(200, u'r') + "/";
    ASSERT_EQ(at259.size(), 259);
    ASSERT_TRUE(QDir().mkpath(at260 + "child"));
    ASSERT_TRUE(QDir().mkpath(at259 + "child"));
    ASSERT_EQ(at260.size(), 260);

    const QStringList walked = walk({c});
    EXPECT_TRUE(walked.contains(at259 + "child/"));
    EXPECT_TRUE(walked.contains(at260));
    EXPECT_FALSE(walked.contains(at260 + "child/"));
    // A starting folder at the limit is kept but not searched.
    EXPECT_EQ(walk({at260}), QStringList{at260});
}

TEST_F(FolderTree, StartingEntriesThatAreNotFoldersStayAndGiveNothing)
{
    const QString file = touch("plain.txt");
    const QStringList given{file + "/", root() + "gone/", root()};
    const QStringList walked = walk(given);
    EXPECT_EQ(walked, given);
}

TEST_F(FolderTree, RootIsSearchedAndKeepsItsDoubledSeparator)
{
    // A root chosen in the folder dialog arrives as "/" with a separator appended.
    const QStringList walked = walk({"//"}, false);
    ASSERT_GT(walked.size(), 1);
    EXPECT_EQ(walked.front(), "//");
    for (qsizetype i = 1; i < walked.size(); ++i)
        EXPECT_TRUE(walked[i].startsWith("//") && walked[i].endsWith("/")) << walked[i].toStdString();
    EXPECT_EQ(NormalizePath(walked[1]).left(2).count(u'/'), 1);
}

TEST_F(FolderTree, UnreadableFolderIsRemovedQuietlyAndTheRestIsWalked)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from reading a folder";
    const QString c = root();
    const QString locked = mkdir("locked/below");
    mkdir("open/below");
    ASSERT_EQ(::chmod(QFile::encodeName(c + "locked").constData(), 0), 0);

    const QStringList walked = walk({c});
    ::chmod(QFile::encodeName(c + "locked").constData(), 0700);
    const std::set<QString> got(walked.begin(), walked.end());
    EXPECT_EQ(got, (std::set<QString>{c, c + "open/", c + "open/below/"}));
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(FolderTree, FailingStepIsReportedWithTheWalkTagAndTheWalkGoesOn)
{
    const QString c = root();
    mkdir("A/A1");
    mkdir("B");
    yielder.throwOnCall = 1;
    WalkServices services{messages, yielder};
    services.yieldInterval = std::chrono::milliseconds(0);
    QStringList folders{c};
    GetSubDirectories2016(folders, true, services);

    EXPECT_EQ(folders.size(), 4);
    EXPECT_GT(yielder.calls, 4);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "window gone\r\nin CorvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 at line "
                                 "104\r\rPlease email screenshot of this message to support@kestrelby.com");
    EXPECT_EQ(messages.titles[0], "Application Error");
}

TEST_F(FolderTree, AttributesFollowThePlatformMapping)
{
    if (::geteuid() != 0) {
        const QString readOnly = touch("ro.txt");
        ::chmod(QFile::encodeName(readOnly).constData(), 0444);
        EXPECT_EQ(fileAttributes(readOnly), 1);
    }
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
        {root() + ".hid/", 18},
        {file, 0},
        {root() + ".f.txt", 2},
        {root() + "filelink", 1024},
        {root() + "dirlink/", 1040},
        {root() + "dangling", 1024},
        {root() + "none", -1},
        {"", -1},
        {"/", 16 | (::access("/", W_OK) == 0 ? 0 : 1)},
    };
    for (const auto &row : cases)
        EXPECT_EQ(fileAttributes(row.path), row.attributes) << row.path.toStdString();

    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(IsFolder(root() + "dirlink"));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_FALSE(IsFolder(root() + "none/"));
}

TEST_F(FolderTree, FileExistsOnlyForOpenableFiles)
{
    const QString file = touch("book.xlsx");
    link(file, "link.xlsx");
    link(temp.path() + "/nothing", "dangling.xlsx");
    const QString fifo = temp.path() + "/pipe.xlsx";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(root() + "link.xlsx"));
    EXPECT_FALSE(FileExists(root() + "dangling.xlsx"));
    EXPECT_FALSE(FileExists(fifo)); // and does not block on it
    EXPECT_FALSE(FileExists(temp.path()));
    EXPECT_FALSE(FileExists(root() + "missing.xlsx"));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FolderTree, GetFilesInFolderMatchesPatternsAndKeepsListingOrder)
{
    for (const char *name : {"Book.XLSX", "b.xls", "c.xlsm", "notes.txt", "README", ".hidden.xlsx", "~$lock.xlsx"})
        touch(name);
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
        {"*.*",
         {"Book.XLSX", "b.xls", "c.xlsm", "notes.txt", "README", ".hidden.xlsx", "~$lock.xlsx", "link.xlsx"}},
        {"*.doc", {}},
    };
    for (const auto &row : cases) {
        const QStringList names = GetFilesInFolder(temp.path(), row.pattern);
        EXPECT_EQ(std::set<QString>(names.begin(), names.end()), row.names) << row.pattern;
        EXPECT_EQ(names.size(), static_cast<qsizetype>(row.names.size())) << row.pattern;
    }

    // Listing order, not sorted; the trailing separator makes no difference.
    QStringList listed;
    QDirIterator it(temp.path(), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != "pipe.xlsx" && it.fileName() != "dangling.xlsx")
            listed.append(it.fileName());
    }
    EXPECT_EQ(GetFilesInFolder(root(), "*.*"), listed);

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
        {"a.XLSX", "*.xl*", true},    {"A.xlsx", "*.XL*", true},  {"xlsx", "*.xl*", false},
        {"a.b.xlsx", "*.xl*", true},  {"a.txt.bak", "*.txt", false}, {"a.txtx", "*.txt", false},
        {"README", "*.*", true},      {"README", "*", true},       {"", "*", true},
        {"foo", "foo.*", true},       {"foo.bar", "foo.*", true},  {"food", "foo.*", false},
        {"a.txt", "?.txt", true},     {"ab.txt", "?.txt", false},  {".txt", "?.txt", false},
        {"aXbXc", "a*b*c", true},     {"aXbX", "a*b*c", false},   {"été.xlsx", "ÉTÉ.*", true},
    };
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
        {"/a///b", "/a//b"},   // pairs, left to right, without overlap
        {"/a////b", "/a//b"},
        {"rel//x", "rel/x"},
        {"/", "/"},
        {"", ""},
    };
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
        {QString::fromUtf8("Дом"), true}, // no code: counts as "?"
        {QString::fromUtf8("€"), true},   // 0x80
        {QString::fromUtf8("œuvre"), true}, // 0x9C
        {QString(QChar(0x81)), true},       // undefined in the code page
        {QString(QChar(0x7F)), true},
        {"a\tb", true},
        {QString::fromUtf8("😀"), true},
    };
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
    touch("sub/inner.XLSM");
    touch("sub/deeper/deep.xls");
    touch("sub/deeper/deep.csv");

    WalkServices services{messages, yielder};
    // The folder arrives with a separator appended, so the items must come out with single separators.
    const QStringList items = collectFolderItems(temp.path() + "/", "*.xl*", services);
    const QStringList topLevel = items.mid(0, 2);
    EXPECT_EQ(std::set<QString>(topLevel.begin(), topLevel.end()),
              (std::set<QString>{c + "top.xlsx", c + ".hidden.xlsx"}));
    EXPECT_EQ(items.mid(2), (QStringList{c + "sub/inner.XLSM", c + "sub/deeper/deep.xls"}));

    const QStringList everything = collectFolderItems(temp.path(), "*.*", services);
    EXPECT_EQ(everything.size(), 6);
    EXPECT_FALSE(everything.contains(c + "~$top.xlsx"));
}

TEST_F(FolderTree, ExpandListPathsTakesFilesAsTheyAreAndReportsMissingOnes)
{
    const QString c = root();
    touch("a.xlsx");
    touch("b.txt");
    mkdir("sub");
    touch("sub/c.xlsx");
    const QString fileWithDoubledSeparator = temp.path() + "//b.txt";

    WalkServices services{messages, yielder};
    QStringList missing;
    const QStringList items = expandListPaths({fileWithDoubledSeparator, temp.path(), c + "gone.xlsx"}, "xl*",
                                              services, &missing);
    EXPECT_EQ(items, (QStringList{fileWithDoubledSeparator, c + "a.xlsx", c + "sub/c.xlsx"}));
    EXPECT_EQ(missing, QStringList{c + "gone.xlsx"});
}

} // namespace
