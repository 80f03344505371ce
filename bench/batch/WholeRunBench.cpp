// The whole run on a generated workbook: the mixed texts (seed 42) in one column, written as a new workbook, then
// opened, compared within the column, highlighted and saved through the batch run, as "Start Comparing" does.
//
//   WholeRunBench [--count 10000|50000|100000|200000|400000|1048576] [--kind mixed|names] [--between] [--jobs N]
//                 [--percent P] [--ignore LIST] [--keep FILE [--write-only]] [--check] [--estimate]
//
// --write-only writes the workbook (to --keep's file) and stops. --kind names takes the names-only texts (short texts of similar lengths). --between puts the first half of the
// texts in column A and the second half in column B and compares the two columns.
// Prints the time of each step. --check runs again with one thread and requires the same cells, colours and write
// order. --keep leaves the workbook at FILE (before the run), for measuring `veltrane-cli compare` on it. --ignore
// turns on matching options (case,accents,spaces,punctuation,order or all). --estimate prints, at each tenth of the
// pairs, the share of the comparison's time gone (wall clock and processor time, which the load of other programs
// leaves alone) and the time left the progress line showed (or would have shown, unsettled) against the time the
// comparison then still took.
#include "batch/BatchRun.h"
#include "batch/ProgressReadout.h"
#include "engine/FuzzyCompare.h"
#include "host/Messages.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Quiet : MessageSink,
               BusyPointer,
               ComparisonTexts,
               Yielder,
               host::RangePrompt,
               engine::CompareObserver,
               ProgressSink
{
    // The progress readout's time left as the run reported its pairs: (time, pairs done, time left shown or -1).
    struct Reading
    {
        Clock::time_point at;
        double share;
        double left;
        double raw;
        double cpu; // processor seconds of the process
    };
    std::vector<Reading> readings;
    batch::ProgressReadout readout;
    void fileStarted(int, int, const std::string &) override { readout.start(Clock::now()); }
    void pairsDone(std::uint64_t done, std::uint64_t total) override
    {
        const auto now = Clock::now();
        readout.update(done, total, now);
        readings.push_back({now, total ? double(done) / double(total) : 0,
                            readout.timeLeftSettled() ? readout.secondsLeft() : -1, readout.secondsLeft(),
                            processorSeconds()});
    }
    void fileFinished(int, int) override {}

    std::u16string percent = u"75";
    std::u16string reference, reference2;
    int asked = 0;
    int reports = 0;
    std::vector<std::pair<std::string, int>> marks; // cell address and fill, in order
    MessageResult show(const std::string &, const std::string &title, MessageIcon, MessageButtons) override
    {
        reports += title == "Application Error";
        return MessageResult::Ok;
    }
    void setBusy(bool) override {}
    bool isBusy() const override { return false; }
    bool between = false;
    std::u16string modeText() override { return std::u16string(between ? engine::kModeBetween : engine::kModeWithin); }
    std::u16string percentageText() override { return percent; }
    void yield() override {}
    host::RangePtr askRange(host::Application &app, const std::string &) override
    {
        return app.parseReference(between && asked++ % 2 == 1 ? reference2 : reference);
    }
    void cellMarked(const engine::CellMark &mark) override { marks.emplace_back(mark.cell.address(), mark.fillColor); }
};

struct FileOfOne : batch::FileList
{
    std::string path;
    int count() override { return 1; }
    std::string item(int) override { return path; }
};

engine::MatchOptions matchOptions;

// Opens, compares, highlights and saves the workbook; returns the seconds taken.
double wholeRun(const std::string &path, unsigned jobs, Quiet &ui)
{
    xlsx::XlsxApplicationFactory factory(&ui);
    batch::BatchRunServices services{factory, ui, ui, ui, ui};
    services.jobs = jobs;
    services.observer = &ui;
    services.progress = &ui;
    services.matchOptions = matchOptions;
    batch::BatchRun run(services);
    FileOfOne files;
    files.path = path;
    const auto start = Clock::now();
    run.PushButton2_Click(files);
    return since(start);
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t count = 10000;
    unsigned jobs = 0;
    std::string percent = "75", keep, kind = "mixed";
    bool check = false, estimate = false, between = false, writeOnly = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const char *value = k + 1 < argc ? argv[k + 1] : nullptr;
        if (arg == "--count" && value) {
            count = std::strtoul(value, nullptr, 10);
            ++k;
        } else if (arg == "--jobs" && value) {
            jobs = unsigned(std::strtoul(value, nullptr, 10));
            ++k;
        } else if (arg == "--percent" && value) {
            percent = value;
            ++k;
        } else if (arg == "--ignore" && value && engine::MatchOptions::parse(value)) {
            matchOptions = *engine::MatchOptions::parse(value);
            ++k;
        } else if (arg == "--keep" && value) {
            keep = value;
            ++k;
        } else if (arg == "--kind" && value && (std::string(value) == "mixed" || std::string(value) == "names")) {
            kind = value;
            ++k;
        } else if (arg == "--write-only") {
            writeOnly = true;
        } else if (arg == "--between") {
            between = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--estimate") {
            estimate = true;
        } else {
            std::fprintf(stderr, "usage: WholeRunBench [--count N] [--kind mixed|names] [--between] [--jobs N] [--percent P] "
                                 "[--ignore LIST] [--keep FILE [--write-only]] [--check] [--estimate]\n");
            return 2;
        }
    }

    const std::string textsPath =
        std::string(VELTRANE_BENCH_TEXTS_DIR) + "/" + kind + "-seed42-" + std::to_string(count) + ".txt";
    std::ifstream textsFile(textsPath);
    if (!textsFile) {
        std::fprintf(stderr, "no generated texts at %s (counts 10000, 50000, 100000, 200000, 400000 and 1048576 are "
                     "generated)\n",
                     textsPath.c_str());
        return 1;
    }
    xlsx::NewSheet sheet{u"Sheet1", {}};
    std::vector<std::u16string> texts;
    for (std::string line; std::getline(textsFile, line);)
        texts.push_back(xlsx::utf8ToUtf16(line));
    const std::size_t rows = between ? texts.size() / 2 : texts.size();
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (!between || k < 2 * rows)
            sheet.cells.push_back({std::int32_t(k % rows + 1), std::int32_t(k / rows + 1), std::move(texts[k]),
                                   std::nullopt, host::xl::None});
    std::vector<std::u16string>().swap(texts);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "veltrane-whole-run";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (kind + "-" + std::to_string(count) + ".xlsx")).string();
    auto start = Clock::now();
    xlsx::writeNewWorkbook(path, {sheet});
    const double writeSeconds = since(start);
    if (!keep.empty())
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    if (writeOnly) {
        std::filesystem::remove(path);
        return 0;
    }
    const std::string original = path + ".original";
    std::filesystem::copy_file(path, original, std::filesystem::copy_options::overwrite_existing);

    Quiet ui;
    ui.percent = xlsx::utf8ToUtf16(percent);
    ui.between = between;
    ui.reference = u"A1:A" + xlsx::utf8ToUtf16(std::to_string(rows));
    ui.reference2 = u"B1:B" + xlsx::utf8ToUtf16(std::to_string(rows));
    const double seconds = wholeRun(path, jobs, ui);
    std::printf("%s cells %zu%s, jobs %u, percent %s, ignore '%s': workbook written in %.2f s; open + compare + highlight + save in "
                "%.2f s; %zu cells marked, %d reports\n",
                kind.c_str(), sheet.cells.size(), between ? " (two columns, between)" : "", jobs, percent.c_str(),
                matchOptions.names().c_str(), writeSeconds, seconds, ui.marks.size(), ui.reports);

    if (estimate && !ui.readings.empty()) {
        // The time left the progress line showed at each tenth of the pairs, against the time the scoring took.
        // The share of the comparison's time gone at each tenth of the progress tells whether the progress counts
        // in units of time.
        const Clock::time_point end = ui.readings.back().at;
        Clock::time_point begin = end;
        double cpuBegin = ui.readings.back().cpu;
        for (const Quiet::Reading &r : ui.readings)
            if (r.share > 0) {
                begin = r.at;
                cpuBegin = r.cpu;
                break;
            }
        const double span = std::chrono::duration<double>(end - begin).count();
        const double cpuSpan = ui.readings.back().cpu - cpuBegin;
        std::size_t next = 0;
        for (int tenth = 1; tenth <= 9; ++tenth) {
            while (next < ui.readings.size() && ui.readings[next].share < tenth / 10.0)
                ++next;
            if (next == ui.readings.size())
                break;
            const Quiet::Reading &r = ui.readings[next];
            const double actual = std::chrono::duration<double>(end - r.at).count();
            const double timeShare = span > 0 ? 100 * (1 - actual / span) : 0;
            const double cpuShare = cpuSpan > 0 ? 100 * (r.cpu - cpuBegin) / cpuSpan : 0;
            if (r.left < 0)
                std::printf("  at %d0%% (%2.0f%% of the time, %2.0f%% of the processor time): no time left shown (%.1f s "
                            "unsettled); %.1f s to go\n",
                            tenth, timeShare, cpuShare, r.raw, actual);
            else
                std::printf("  at %d0%% (%2.0f%% of the time, %2.0f%% of the processor time): %.1f s left shown, %.1f s "
                            "to go (%+.0f%%)\n",
                            tenth, timeShare, cpuShare, r.left, actual,
                            actual > 0 ? 100 * (r.left - actual) / actual : 0.0);
        }
    }

    int status = ui.reports == 0 ? 0 : 1;
    if (check) {
        std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
        Quiet one;
        one.percent = ui.percent;
        one.between = ui.between;
        one.reference = ui.reference;
        one.reference2 = ui.reference2;
        const double oneSeconds = wholeRun(path, 1, one);
        const bool same = one.marks == ui.marks;
        std::printf("jobs 1: %.2f s; same cells, colours and order as jobs %u: %s\n", oneSeconds, jobs,
                    same ? "yes" : "NO");
        if (!same)
            status = 1;
    }
    std::filesystem::remove(original);
    std::filesystem::remove(path);
    return status;
}
