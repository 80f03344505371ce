// The longest stretch the window waits for a turn during a comparison: the batch run on a generated workbook of long
// texts, with a yielder that notes the time of every turn, as the window's would.
//
//   YieldGapBench [--count N --length L]... [--jobs N] [--interval MS]
//
// Without --count it measures the two standard cases: 3,000 texts of 150 characters and 400 of 2,000. Texts are
// random words (seed 7), a tenth of them near-copies of others, so the run has matches to apply. Prints, per case,
// the comparison's time, the number of turns and the longest gap between two turns (from the range's answer to the
// end of the comparison).
#include "batch/BatchRun.h"
#include "engine/FuzzyCompare.h"
#include "host/Messages.h"
#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

struct GapMeter : MessageSink, BusyPointer, ComparisonTexts, Yielder, host::RangePrompt, ProgressSink
{
    std::u16string reference;
    bool measuring = false;
    Clock::time_point last, start;
    double longest = 0;
    long turns = 0;
    long longestEndsAt = 0; // the turn that ended the longest gap (the number of turns before it)

    void mark()
    {
        const auto now = Clock::now();
        if (measuring) {
            const double gap = std::chrono::duration<double>(now - last).count();
            if (gap > longest) {
                longest = gap;
                longestEndsAt = turns;
            }
        }
        last = now;
    }
    MessageResult show(const std::string &, const std::string &, MessageIcon, MessageButtons) override
    {
        return MessageResult::Ok;
    }
    void setBusy(bool) override {}
    bool isBusy() const override { return false; }
    std::u16string modeText() override { return std::u16string(engine::kModeWithin); }
    std::u16string percentageText() override { return u"75"; }
    void yield() override
    {
        mark();
        ++turns;
    }
    host::RangePtr askRange(host::Application &app, const std::string &) override
    {
        start = last = Clock::now();
        measuring = true;
        return app.parseReference(reference);
    }
    void fileStarted(int, int, const std::string &) override {}
    void pairsDone(std::uint64_t, std::uint64_t) override {}
    void fileFinished(int, int) override
    {
        mark();
        measuring = false;
    }
};

struct FileOfOne : batch::FileList
{
    std::string path;
    int count() override { return 1; }
    std::string item(int) override { return path; }
};

std::u16string randomText(std::mt19937 &random, std::size_t length)
{
    static const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyz";
    std::u16string text;
    while (text.size() < length) {
        const std::size_t word = 2 + random() % 9;
        for (std::size_t k = 0; k < word && text.size() < length; ++k)
            text.push_back(letters[random() % 26]);
        if (text.size() < length)
            text.push_back(u' ');
    }
    return text;
}

void measure(std::size_t count, std::size_t length, unsigned jobs, int intervalMs)
{
    std::mt19937 random(7);
    xlsx::NewSheet sheet{u"Sheet1", {}};
    std::vector<std::u16string> texts;
    for (std::size_t k = 0; k < count; ++k) {
        std::u16string text = randomText(random, length);
        if (k > 0 && random() % 10 == 0) {
            text = texts[random() % texts.size()];
            text[random() % text.size()] = u'x'; // a near-copy
        }
        texts.push_back(text);
        sheet.cells.push_back({std::int32_t(k + 1), 1, text, std::nullopt, host::xl::None});
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "veltrane-yield-gap.xlsx";
    xlsx::writeNewWorkbook(path.string(), {sheet});

    GapMeter meter;
    const std::string last = std::to_string(count);
    meter.reference = u"A1:A" + std::u16string(last.begin(), last.end());
    xlsx::XlsxApplicationFactory factory(&meter);
    batch::BatchRunServices services{factory, meter, meter, meter, meter};
    services.jobs = jobs;
    services.progress = &meter;
    services.yieldInterval = std::chrono::milliseconds(intervalMs);
    batch::BatchRun run(services);
    FileOfOne files;
    files.path = path.string();
    run.PushButton2_Click(files);
    const double seconds = std::chrono::duration<double>(meter.last - meter.start).count();
    std::printf("%zu texts of %zu characters, %u job(s): %.2f s, %ld turns, longest gap %.1f ms (before turn %ld)\n",
                count, length, jobs, seconds, meter.turns, meter.longest * 1000, meter.longestEndsAt + 1);
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::pair<std::size_t, std::size_t>> cases;
    unsigned jobs = 0;
    int interval = 20;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (!std::strcmp(argv[k], "--count"))
            cases.push_back({std::strtoul(argv[k + 1], nullptr, 10), 150});
        else if (!std::strcmp(argv[k], "--length") && !cases.empty())
            cases.back().second = std::strtoul(argv[k + 1], nullptr, 10);
        else if (!std::strcmp(argv[k], "--jobs"))
            jobs = unsigned(std::strtoul(argv[k + 1], nullptr, 10));
        else if (!std::strcmp(argv[k], "--interval"))
            interval = std::atoi(argv[k + 1]);
    }
    if (cases.empty())
        cases = {{3000, 150}, {400, 2000}};
    for (const auto &[count, length] : cases)
        measure(count, length, jobs, interval);
    return 0;
}
