// veltrane-cli compare stopped by SIGTERM or SIGINT, as the real program: every workbook stays whole (as it was, or
// saved complete), no lock file is left, and the exit status tells the signal.
#include "host/xlsx/Package.h"
#include "host/xlsx/WorkbookLock.h"
#include "support/CompareWorkbooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace veltrane::test {
namespace {

// Long texts: comparing them takes seconds, so the signal comes while a workbook is in hand.
std::vector<std::u16string> longTexts(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::u16string> texts;
    for (int k = 0; k < 300; ++k) {
        std::u16string text;
        for (int c = 0; c < 1500; ++c)
            text.push_back(char16_t(u'a' + random() % 5));
        texts.push_back(text);
    }
    return texts;
}

struct Stopped
{
    int status = -1;
    bool exited = false;
};

Stopped compareAndStop(const std::vector<std::string> &books, int signal, std::chrono::milliseconds after)
{
    std::vector<std::string> args{VELTRANE_BINARY_DIR "/bin/veltrane-cli", "compare", "--range", "A:A", "--quiet"};
    args.insert(args.end(), books.begin(), books.end());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    // The signal comes once the first workbook is held (its lock file is there), so the run is surely under way
    // however slowly the program starts (a sanitizer build, a loaded machine), and then a little later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(xlsx::lockFilePath(books.front())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(after);
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFEXITED(status)};
}

// A workbook is whole when it is byte for byte what it was or a package the engine reads completely.
bool whole(const std::string &path, const std::string &before)
{
    if (fileBytes(path) == before)
        return true;
    try {
        const xlsx::Package package(path);
        for (const std::string &name : package.entryNames())
            package.read(name);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(StopSignal, StopLeavesEveryWorkbookWholeAndNoLock)
{
    struct Case
    {
        int signal;
        int status;
        std::chrono::milliseconds after;
    };
    for (const Case &c : {Case{SIGTERM, 143, std::chrono::milliseconds(400)},
                          Case{SIGINT, 130, std::chrono::milliseconds(0)}}) {
        TempFolder folder;
        std::vector<std::string> books, before;
        for (int k = 0; k < 3; ++k) {
            books.push_back(folder.path("book" + std::to_string(k) + ".xlsx"));
            writeWorkbook(books.back(), {columnSheet(u"Sheet1", 1, longTexts(unsigned(k)))});
            before.push_back(fileBytes(books.back()));
        }
        const Stopped stopped = compareAndStop(books, c.signal, c.after);
        EXPECT_TRUE(stopped.exited) << "killed by the signal instead of stopping";
        EXPECT_EQ(stopped.status, c.status);
        for (std::size_t k = 0; k < books.size(); ++k) {
            EXPECT_TRUE(whole(books[k], before[k])) << books[k];
            EXPECT_FALSE(std::filesystem::exists(xlsx::lockFilePath(books[k]))) << books[k];
        }
        EXPECT_EQ(fileBytes(books.back()), before.back()); // the run ended before the last one
        for (const auto &entry : std::filesystem::directory_iterator(folder.path("")))
            EXPECT_EQ(entry.path().extension(), ".xlsx") << entry.path(); // no temporary file left
    }
}

} // namespace veltrane::test
