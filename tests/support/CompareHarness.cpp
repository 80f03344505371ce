// The comparison harness on the in-memory host.
#include "CompareHarness.h"

namespace veltrane::test {

// A fresh set of services is built on each call from the harness fields, so a test can change
// algorithm, jobs, observer and the rest at any point before run.
engine::CompareServices CompareHarness::services()
{
    engine::CompareServices s{messages, pointer, texts, yielder};
    s.jobs = jobs;
    s.algorithm = algorithm;
    s.yieldInterval = yieldInterval;
    s.observer = observer;
    s.matchOptions = matchOptions;
    return s;
}

void CompareHarness::run(std::vector<std::optional<std::u16string>> answers)
{
    // Replaces any answers left over from an earlier run. The fake prompt takes them from the
    // front, one per prompt.
    world.answers.assign(answers.begin(), answers.end());
    // A new factory and instance for each run. The shared world keeps its files, writes and
    // counters across runs.
    FakeApplicationFactory factory(world);
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr book = app->workbooks().open(kBook, false);
    engine::CreateFuzzyCompare(*app, services());
    // Open works on a copy of the file, so the harness's cell() sees the run's results only after
    // this save.
    book->save();
}

void CompareHarness::runWithin(const std::u16string &reference)
{
    texts.mode = std::u16string(engine::kModeWithin);
    // Two answers, one for each of the two prompts of within mode.
    run({reference, reference});
}

void CompareHarness::runBetween(const std::u16string &reference1, const std::u16string &reference2)
{
    texts.mode = std::u16string(engine::kModeBetween);
    // Three answers: the first reference for the first two prompts, then the second reference for
    // the third.
    run({reference1, reference1, reference2});
}

std::vector<FakeCall> highlightWrites(const std::u16string &sheet, std::int32_t row, std::int32_t column, int border,
                                      int fill)
{
    using namespace host::xl;
    // Two diagonals cleared, then style, weight and colour for each of four edges, then the fill:
    // 2 + 4 × 3 + 1 = 15 calls.
    std::vector<FakeCall> w;
    w.push_back({FakeOp::WriteLineStyle, sheet, row, column, DiagonalDown, None});
    w.push_back({FakeOp::WriteLineStyle, sheet, row, column, DiagonalUp, None});
    for (int edge : {EdgeLeft, EdgeTop, EdgeBottom, EdgeRight}) {
        w.push_back({FakeOp::WriteLineStyle, sheet, row, column, edge, Continuous});
        w.push_back({FakeOp::WriteWeight, sheet, row, column, edge, Thick});
        w.push_back({FakeOp::WriteBorderColor, sheet, row, column, edge, border});
    }
    w.push_back({FakeOp::WriteFill, sheet, row, column, 0, fill});
    return w;
}

} // namespace veltrane::test
