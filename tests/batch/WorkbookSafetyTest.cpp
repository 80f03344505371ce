// What a run does to the files around it: workbooks that may not be changed are refused before any prompt, saving
// follows links and keeps owner, mode and hard links, a file changed on disk is not written over, and a report never
// replaces a workbook. Every case runs through the real veltrane-cli (as the unprivileged user nobody where the
// case is about permissions) and, where it can, through the batch run in-process; afterwards every file in the
// case's folder is compared with what it was.
#include "batch/BatchRun.h"
#include "engine/FuzzyCompare.h"
#include "host/xlsx/Package.h"
#include "host/xlsx/WorkbookLock.h"
#include "host/xlsx/XlsxHost.h"
#include "support/CompareWorkbooks.h"
#include "support/FakeHost.h"
#include "xlsx/XlsxFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace veltrane::test {
namespace {

namespace fs = std::filesystem;

// The uid and gid of nobody and nogroup, the same numbers that run() passes to setpriv.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// VELTRANE_BINARY_DIR comes from the build, so the tests run the command-line program that was
// just built.
const std::string kCli = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane-cli";

// Only root can give files to nobody and switch users through setpriv; without root, the asNobody
// cases run as the current user.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

struct Command
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs a program with its arguments (as nobody when asked and possible), stdout and stderr captured.
Command run(std::vector<std::string> args, bool asNobody = false)
{
    // setpriv sets the real and effective uid and gid to nobody and drops supplementary groups
    // before running the command; without root the prefix is left off.
    if (asNobody && runningAsRoot())
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    int pipeFds[2];
    // If the pipe cannot be made, the result is a default Command: exit code -1 and no output.
    if (::pipe(pipeFds) != 0)
        return {};
    // The child sends both stdout and stderr into the pipe's write end and closes its copies of
    // both pipe descriptors, so the parent sees end of file once the child's descriptors 1 and 2
    // close.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        // The argument vector must end in a null pointer. execvp searches PATH, which lets
        // "setpriv" be found; if exec fails, the child exits with 127.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Command result;
    char buffer[4096];
    ssize_t got;
    // Reading to end of file before waitpid keeps the child from blocking on a full pipe; end of
    // file comes only after the parent's write end is closed and the child has exited.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit gives its status; a killed child gives 128 plus the signal number, as shells
    // report it, so SIGKILL reads as 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Everything in a folder tree as it stands: each entry's kind, bytes or link target, owner, mode and inode.
struct Entry
{
    // content is the file's bytes or a link's target, and stays empty for folders.
    std::string kind, content;
    uid_t owner = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    // The defaulted equality compares every field, so a changed owner, mode or inode makes two
    // snapshots differ even when the bytes match.
    bool operator==(const Entry &) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const fs::path &root)
{
    Snapshot entries;
    // recursive_directory_iterator does not descend through directory symlinks by default, so each
    // link is recorded as itself.
    for (const auto &item : fs::recursive_directory_iterator(root)) {
        // lstat rather than stat, so a symlink's own owner and inode are recorded, not its
        // target's.
        struct stat info
        {
        };
        ::lstat(item.path().c_str(), &info);
        // The mask keeps the permission bits, including the setuid, setgid and sticky bits, and
        // drops the file type.
        Entry entry{"file", "", info.st_uid, static_cast<mode_t>(info.st_mode & 07777), info.st_ino};
        if (S_ISLNK(info.st_mode))
            entry = {"link", fs::read_symlink(item.path()).string(), info.st_uid, 0, info.st_ino};
        else if (S_ISDIR(info.st_mode))
            entry.kind = "folder";
        else
            entry.content = fileBytes(item.path().string());
        // Entries are keyed by their path relative to the root, so Case::changed and Case::gone
        // can name entries such as "real/book.xlsx".
        entries[item.path().lexically_relative(root).string()] = entry;
    }
    return entries;
}

// A workbook whose first two cells match, so a run marks them; the rest of the sheet is given as XML.
std::string sheetXml(const std::string &extraCells = "", const std::string &afterData = "")
{
    // A1, A2 and A4 hold "twin" and A3 holds "solo". extraCells go into row 1 after A1, and
    // afterData goes directly after the closing sheetData tag, where elements such as
    // sheetProtection belong.
    std::string xml =
        xlsx::testing::worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>twin</t></is></c>" + extraCells +
                                    "</row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>twin</t></is></c></row>"
                                    "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>solo</t></is></c></row>"
                                    "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>twin</t></is></c></row>");
    xml.insert(xml.find("</sheetData>") + std::string("</sheetData>").size(), afterData);
    return xml;
}

void writeBook(const fs::path &path, const std::string &sheet = sheetXml())
{
    xlsx::testing::WorkbookParts parts = xlsx::testing::smallWorkbook("");
    parts["xl/worksheets/sheet1.xml"] = sheet;
    parts.write(path.string());
}

// lchown changes a symlink itself rather than its target; the root folder is changed first, then
// everything below it.
void chownTree(const fs::path &root, uid_t uid, gid_t gid)
{
    ::lchown(root.c_str(), uid, gid);
    for (const auto &item : fs::recursive_directory_iterator(root))
        ::lchown(item.path().c_str(), uid, gid);
}

// Forks a child that exits at once and reaps it, so the returned pid names a process that has
// ended; it is used to write a lock that should read as stale.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// One byte of the buffer is held back, so the name stays null-terminated even when gethostname
// truncates it.
std::string thisHost()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// One situation around a workbook. setup makes the folder and returns the path to list; afterwards the folder must
// equal what it was, except the workbook at `changed` (relative; marked A1 and A2) and the entries in `gone`.
struct Case
{
    std::string name;
    bool asNobody; // about permissions: run as an ordinary user
    std::function<std::string(const fs::path &folder)> setup;
    // The exit code expected from the command-line program.
    int exitCode;
    std::string message; // a part of what the run says
    std::string changed; // the workbook file that gets the marks, or empty when nothing may change
    // Entries the run may remove, such as a stale lock.
    std::vector<std::string> gone = {};
    // An extra check on the before and after snapshots, run in addition to the general comparison.
    std::function<void(const Snapshot &before, const Snapshot &after)> check = nullptr;
    // Passed to --range on the command line, and given as both prompt answers in process.
    std::string range = "A1:A4";
};

const std::vector<Case> &cases()
{
    // Built once and shared by both the command-line and the in-process tests.
    static const std::vector<Case> all{
        {"plain", false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             return (d / "book.xlsx").string();
         },
         0, "", "book.xlsx"},
        {"read-only file", true,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // The folder and file go to nobody, and the file becomes 0444, so even its owner
             // cannot write it.
             chownTree(d, kNobody, kNogroup);
             fs::permissions(d / "book.xlsx", fs::perms(0444));
             return (d / "book.xlsx").string();
         },
         1, "cannot be changed: it is read-only", ""},
        {"read-only folder", true,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             chownTree(d, kNobody, kNogroup);
             // The folder becomes 0555, so the workbook stays writable but no new file can be made
             // beside it, and the run refuses.
             fs::permissions(d, fs::perms(0555));
             return (d / "book.xlsx").string();
         },
         1, "no file can be created in its folder", ""},
        {"relative link", false,
         [](const fs::path &d) {
             fs::create_directory(d / "real");
             writeBook(d / "real" / "book.xlsx");
             // A relative target resolves from the link's folder. The marks must land in
             // real/book.xlsx, and the link must still point the same way.
             fs::create_symlink("real/book.xlsx", d / "link.xlsx");
             return (d / "link.xlsx").string();
         },
         0, "", "real/book.xlsx"},
        {"absolute link", false,
         [](const fs::path &d) {
             fs::create_directory(d / "real");
             writeBook(d / "real" / "book.xlsx");
             fs::create_symlink(d / "real" / "book.xlsx", d / "link.xlsx");
             return (d / "link.xlsx").string();
         },
         0, "", "real/book.xlsx"},
        {"hard link",
         false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // Both names share one inode. The check requires the inode to be unchanged and both
             // names to read the same afterwards, so the save may not replace the file with a new
             // one.
             fs::create_hard_link(d / "book.xlsx", d / "second name.xlsx");
             return (d / "book.xlsx").string();
         },
         0,
         "",
         "book.xlsx",
         {},
         [](const Snapshot &before, const Snapshot &after) {
             EXPECT_EQ(after.at("book.xlsx").inode, before.at("book.xlsx").inode);
             EXPECT_EQ(after.at("second name.xlsx"), after.at("book.xlsx")); // still one file
         }},
        {"another user's file in a shared folder",
         true,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             fs::permissions(d / "book.xlsx", fs::perms(0666));
             // The file is 0666 and owned by the user who ran the setup, inside a sticky 01777
             // folder. nobody may write the file but may not rename or remove another user's entry
             // there, so the save must keep owner, mode and inode.
             fs::permissions(d, fs::perms(01777));
             return (d / "book.xlsx").string();
         },
         0,
         "",
         "book.xlsx",
         {},
         [](const Snapshot &before, const Snapshot &after) {
             const Entry &old = before.at("book.xlsx"), &now = after.at("book.xlsx");
             EXPECT_EQ(now.owner, old.owner);
             EXPECT_EQ(now.mode, 0666u);
             EXPECT_EQ(now.inode, old.inode);
         }},
        {"LibreOffice lock file", false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // A lock file in the delimited format beside the workbook; the run refuses, and the
             // expected message quotes the user, host and time taken from the file.
             std::ofstream(d / ".~lock.book.xlsx#")
                 << ",jane,pc1,01.12.2026 10:00,file:///home/jane/.config/libreoffice/4;";
             return (d / "book.xlsx").string();
         },
         1, "the lock file '.~lock.book.xlsx#' beside it names jane on pc1, since 01.12.2026 10:00", ""},
        {"owner file", false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // An owner file beside the workbook names a user, and the run refuses.
             std::ofstream(d / "~$book.xlsx", std::ios::binary) << std::string("\x04jane") + std::string(50, ' ');
             return (d / "book.xlsx").string();
         },
         1, "the owner file '~$book.xlsx' beside it names jane", ""},
        {"stale lock of an ended run",
         false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // The lock names an ended process on this host, so it is stale: the run goes ahead,
             // marks the workbook and removes the lock, which is why it is listed in gone.
             std::ofstream(d / ".~lock.book.xlsx#")
                 << "Veltrane (process " << endedProcess() << "),someone," << thisHost() << ",01.12.2026 10:00,;";
             return (d / "book.xlsx").string();
         },
         0,
         "",
         "book.xlsx",
         {".~lock.book.xlsx#"}},
        {"lock of a running Veltrane", false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             // The lock names this test's own process on this host, so it reads as a Veltrane run
             // still in progress and the run refuses.
             std::ofstream(d / ".~lock.book.xlsx#")
                 << "Veltrane (process " << ::getpid() << "),someone," << thisHost() << ",01.12.2026 10:00,;";
             return (d / "book.xlsx").string();
         },
         1, "another Veltrane run is changing it", ""},
        {"sheet protected against formatting", false,
         [](const fs::path &d) {
             // Protection with no formatCells attribute; the run refuses and names the sheet.
             writeBook(d / "book.xlsx", sheetXml("", "<sheetProtection sheet=\"1\" objects=\"1\"/>"));
             return (d / "book.xlsx").string();
         },
         1, "Sheet 'Data' is protected against formatting cells", ""},
        {"sheet protected with formatting allowed", false,
         [](const fs::path &d) {
             // With formatCells="0", formatting is allowed on the protected sheet, so the run
             // marks and saves as usual.
             writeBook(d / "book.xlsx", sheetXml("", "<sheetProtection sheet=\"1\" formatCells=\"0\"/>"));
             return (d / "book.xlsx").string();
         },
         0, "", "book.xlsx"},
        {"formulas without results", false,
         [](const fs::path &d) {
             // D1 stores a value and F1 an inline string, while C1 and E1 carry only a formula.
             // The expected message counts two such cells with C1 first, and the run still marks
             // and saves.
             writeBook(d / "book.xlsx", sheetXml("<c r=\"C1\"><f>1+1</f></c><c r=\"D1\"><f>A1</f><v>twin</v></c>"
                                                 "<c r=\"E1\"><f>A2</f></c>"
                                                 "<c r=\"F1\" t=\"inlineStr\"><f>A9</f><is><t/></is></c>"));
             return (d / "book.xlsx").string();
         },
         0, "2 formula cells have no stored result (the first is C1 on sheet 'Data'), so they compare as empty",
         "book.xlsx"},
        {"overlapping areas list a cell once",
         false,
         [](const fs::path &d) {
             writeBook(d / "book.xlsx");
             return (d / "book.xlsx").string();
         },
         0,
         "",
         "book.xlsx",
         {},
         [](const Snapshot &, const Snapshot &) {},
         "A1:A3,A2:A4"},
    };
    return all;
}

// A fresh folder for a case, open to nobody when the case runs as nobody.
struct CaseFolder
{
    TempFolder temp;
    fs::path folder;
    // The case folder sits inside the temporary folder, whose parent is opened to 0755 so nobody
    // can reach it.
    explicit CaseFolder(bool asNobody) : folder(temp.path("case"))
    {
        fs::create_directories(folder);
        fs::permissions(folder.parent_path(), fs::perms(0755));
        if (asNobody)
            chownTree(folder, kNobody, kNogroup);
    }
    // The destructor restores 0755, so cleanup can remove the folder even after the read-only
    // folder case.
    ~CaseFolder() { fs::permissions(folder, fs::perms(0755)); }
};

void expectOutcome(const Case &c, const fs::path &folder, const Snapshot &before, const std::string &said)
{
    const Snapshot after = snapshot(folder);
    Snapshot expected = before;
    for (const std::string &name : c.gone)
        expected.erase(name);
    if (!c.changed.empty()) {
        ASSERT_TRUE(after.count(c.changed)) << c.changed;
        // The content must differ from before; otherwise the workbook was never saved.
        EXPECT_NE(after.at(c.changed).content, before.at(c.changed).content) << "not saved";
        const std::string book = (folder / c.changed).string();
        EXPECT_EQ(savedMark(book, u"Data", 1, 1), (SavedMark{3, 4}));
        EXPECT_EQ(savedMark(book, u"Data", 4, 1), (SavedMark{3, 4}));
        EXPECT_EQ(savedMark(book, u"Data", 2, 1), (SavedMark{3, 4}));
        EXPECT_EQ(savedMark(book, u"Data", 3, 1), SavedMark{}); // "solo", and never its own duplicate
        expected[c.changed] = after.at(c.changed);
        // Every other name for the old inode, such as a hard link, must now show the new content
        // too.
        for (auto &[name, entry] : expected) // other names of the same file
            if (entry.kind == "file" && entry.inode == before.at(c.changed).inode)
                entry = after.at(c.changed);
    }
    if (c.check)
        c.check(before, after);
    // Nothing else changed, nothing was left behind (no lock file, no temporary file).
    EXPECT_EQ(after, expected) << said;
    // message is a substring of the output, since the full output also carries other lines.
    if (!c.message.empty()) {
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST(WorkbookSafety, ThroughTheCommandLine)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // The other-user case is skipped without root; the other asNobody cases still run, as the
        // current user.
        if (c.asNobody && !runningAsRoot() && c.name.find("another user") != std::string::npos) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root to make a file of another user\n";
            continue;
        }
        CaseFolder where(c.asNobody);
        const std::string listed = c.setup(where.folder);
        const Snapshot before = snapshot(where.folder);
        // --quiet is passed, and the exit code and combined output are checked against the case.
        const Command result = run({kCli, "compare", "--range", c.range, "--quiet", listed}, c.asNobody);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        expectOutcome(c, where.folder, before, result.output);
    }
}

struct InProcessBatch
{
    ScriptedPrompt prompt;
    xlsx::XlsxApplicationFactory factory{&prompt};
    FakeMessages messages;
    FakePointer pointer;
    FakeTexts texts;
    FakeYielder yielder;
    batch::BatchRun run{batch::BatchRunServices{factory, messages, pointer, texts, yielder}};

    InProcessBatch() { texts.mode = std::u16string(engine::kModeWithin); }
    std::string runOn(const std::string &path, const std::string &range)
    {
        // The range answers both prompts of the single workbook.
        prompt.answers = {std::u16string(range.begin(), range.end()), std::u16string(range.begin(), range.end())};
        FakeFileList files({path});
        run.PushButton2_Click(files);
        std::string said;
        for (const auto &m : messages.messages)
            said += m.text + "\n";
        return said;
    }
};

TEST(WorkbookSafety, ThroughTheBatchRun)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // This process cannot act as nobody, so as root the permission cases would not be refused
        // here; the command-line test covers them.
        if (c.asNobody && runningAsRoot())
            continue; // this process cannot give up root; the command-line test covers these as nobody
        CaseFolder where(false);
        const std::string listed = c.setup(where.folder);
        const Snapshot before = snapshot(where.folder);
        InProcessBatch batch;
        const std::string said = batch.runOn(listed, c.range);
        // A refusal must come before any prompt; the protected-sheet cases are exempt from this
        // check.
        if (c.exitCode != 0 && c.name.find("protected") == std::string::npos) {
            EXPECT_TRUE(batch.prompt.asked.empty()) << "a refused workbook is refused before its range is asked for";
        }
        expectOutcome(c, where.folder, before, said);
    }
}

TEST(WorkbookSafety, AWorkbookReplacedWhileThePromptWaitsIsNotWrittenOver)
{
    TempFolder folder;
    const fs::path book = folder.path("book.xlsx");
    writeBook(book);
    const fs::path newer = folder.path("newer.xlsx");
    writeBook(newer, sheetXml("<c r=\"B1\" t=\"inlineStr\"><is><t>added later</t></is></c>"));
    const std::string newerBytes = fileBytes(newer.string());

    InProcessBatch batch;
    // While the first prompt waits, a newer workbook is moved over the listed one. The exists
    // check makes the swap happen only once.
    batch.prompt.onAsk = [&] {
        if (fs::exists(newer))
            fs::rename(newer, book); // another program saves a newer version meanwhile
    };
    const std::string said = batch.runOn(book.string(), "A1:A4");
    // The run reports the change, keeps the newer bytes, removes its lock and leaves only the
    // workbook in the folder: no temporary file is left.
    EXPECT_NE(said.find("changed on disk since it was opened"), std::string::npos) << said;
    EXPECT_EQ(fileBytes(book.string()), newerBytes);
    EXPECT_FALSE(fs::exists(xlsx::lockFilePath(book.string())));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("")), fs::directory_iterator()), 1);
}

TEST(WorkbookSafety, TheLockFileIsThereWhileTheWorkbookIsHeldAndReadsAsLibreOfficeWritesIt)
{
    TempFolder folder;
    const std::string book = folder.path("book.xlsx");
    writeBook(book);
    InProcessBatch batch;
    std::optional<xlsx::LockHolder> seen;
    // The lock is read while the prompt waits, when the workbook is held.
    batch.prompt.onAsk = [&] { seen = xlsx::readLockFile(xlsx::lockFilePath(book)); };
    batch.runOn(book, "A1:A4");
    ASSERT_TRUE(seen);
    // The lock names the running process by its pid and this host, and readLockFile parses the
    // same pid back out.
    EXPECT_EQ(seen->name, "Veltrane (process " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(seen->host, thisHost());
    EXPECT_EQ(seen->veltranePid, ::getpid());
    EXPECT_FALSE(fs::exists(xlsx::lockFilePath(book))); // removed once the workbook is let go
}

TEST(WorkbookSafety, AReportNeverReplacesAWorkbook)
{
    TempFolder folder;
    const std::string book = folder.path("m4.xlsx");
    writeBook(book);
    fs::create_symlink(book, folder.path("report-link.csv"));
    fs::create_directory(folder.path("reports"));
    const std::string bytes = fileBytes(book);
    struct ReportCase
    {
        std::string report, message;
    };
    for (const ReportCase &r : std::vector<ReportCase>{{book, "is the workbook"},
                                                       {folder.path("report-link.csv"), "is the workbook"},
                                                       {folder.path("reports"), "is a folder"}}) {
        const Command result = run({kCli, "compare", "--range", "A1:A4", "--report", r.report, book});
        EXPECT_EQ(result.exitCode, 2) << r.report;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_EQ(fileBytes(book), bytes);
    }
    // A folder argument that holds the report's target counts too.
    const Command viaFolder = run({kCli, "compare", "--range", "A1:A4", "--report", book, folder.path("")});
    EXPECT_EQ(viaFolder.exitCode, 2) << viaFolder.output;
    EXPECT_EQ(fileBytes(book), bytes);
}

// A run killed at any moment of its save leaves the old workbook or the new one, never a damaged file; the lock it
// leaves is recognised as stale by the next run.
TEST(WorkbookSafety, AKilledSaveLeavesTheOldOrTheNewWorkbook)
{
    TempFolder folder;
    const std::string book = folder.path("big.xlsx");
    // Sixty thousand rows make the save long enough to be killed in the middle of it.
    xlsx::NewSheet sheet{u"Data", {}};
    for (std::int32_t row = 1; row <= 60000; ++row) {
        xlsx::NewCell cell;
        cell.row = row;
        // The texts repeat by row: row 1 gives "row b" followed by four x's (1 % 26 picks 'b', 1 %
        // 7 + 3 gives 4), so the sheet holds many duplicates.
        cell.text = u"row " + std::u16string(1, char16_t(u'a' + row % 26)) + std::u16string(row % 7 + 3, u'x');
        sheet.cells.push_back(cell);
    }
    writeWorkbook(book, {sheet});
    const std::string original = fileBytes(book);

    // One whole run: its length sets the window for the kills, its result is "the new workbook".
    const std::string reference = folder.path("reference.xlsx");
    // A full run on a copy measures how long a run takes and produces the expected new workbook.
    fs::copy_file(book, reference);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run({kCli, "compare", "--range", "A:A", "--percent", "100", "--quiet", reference}).exitCode, 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    const std::string marked = fileBytes(reference);
    // Results are compared by package contents rather than raw bytes, both for the reference and
    // for a killed round that left the new workbook.
    auto contents = [](const std::string &path) { return packageContents(path); };
    const std::string newContents = contents(reference);

    // The fixed seed makes the kill times the same from run to run.
    std::mt19937 random(7);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        std::string path = book;
        const pid_t child = ::fork();
        if (child == 0) {
            // The child's output goes to /dev/null so it does not mix with the test's output.
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            std::string percent = "100";
            const char *argv[] = {kCli.c_str(),    "compare", "--range",    "A:A",  "--percent",
                                  percent.c_str(), "--quiet", path.c_str(), nullptr};
            ::execv(argv[0], const_cast<char *const *>(argv));
            ::_exit(127);
        }
        // Kills spread over the second half of the run, where the save happens.
        const auto wait = whole / 2 + whole * std::uniform_int_distribution<int>(0, 60)(random) / 100;
        // The wait is half of a whole run plus 0 to 60 percent of it. With a 2 s run and a draw of
        // 30, that is 1 s + 0.6 s = 1.6 s.
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const std::string now = fileBytes(book);
        // Each round must leave either the original bytes or the reference contents; anything else
        // fails at once.
        if (now == original) {
            ++sawOld;
        } else {
            ASSERT_EQ(contents(book), newContents) << "round " << round << ": neither the old nor the new workbook";
            ++sawNew;
            // The original is written back so the next round starts from the old workbook.
            std::ofstream(book, std::ios::binary | std::ios::trunc) << original; // start again from the old one
        }
        // rfind with position 0 tests for the prefix, so only the killed saves' leftover temporary
        // files are removed.
        for (const auto &entry : fs::directory_iterator(folder.path("")))
            if (entry.path().filename().string().rfind(".big.xlsx.saving-", 0) == 0)
                fs::remove(entry.path()); // a killed save cannot remove its temporary file
    }
    std::cout << "killed runs that left the old workbook: " << sawOld << ", the new one: " << sawNew << "\n";
    // A lock left by a killed run does not stand in the way of the next one.
    const Command after = run({kCli, "compare", "--range", "A:A", "--percent", "100", "--quiet", book});
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(contents(book), newContents);
    EXPECT_FALSE(fs::exists(xlsx::lockFilePath(book)));
    // The marked reference differs from the original, so "old" and "new" really are different
    // workbooks in the rounds above.
    EXPECT_NE(marked, original);
}

} // namespace
} // namespace veltrane::test
