// A workbook in the in-memory host and the services the comparison needs, ready to run CreateFuzzyCompare on it and
// to read the writes back.
#pragma once

#include "FakeHost.h"
#include "engine/FuzzyCompare.h"

#include <vector>

namespace veltrane::test {

struct CompareHarness
{
    static constexpr const char *kBook = "book.xlsx";

    FakeWorld world;
    FakeMessages messages;
    FakePointer pointer;
    FakeTexts texts;
    FakeYielder yielder;
    engine::CompareAlgorithm algorithm = engine::CompareAlgorithm::Fast;
    unsigned jobs = 1;
    std::chrono::milliseconds yieldInterval{0};
    engine::CompareObserver *observer = nullptr;
    engine::MatchOptions matchOptions{};

    engine::CompareServices services();
    // Opens the book in a fresh instance, answers the prompts with the given references, runs the comparison and
    // saves the book.
    void run(std::vector<std::optional<std::u16string>> answers);
    // Within mode: the same reference at both prompts. Between mode: the first reference at the first two prompts.
    void runWithin(const std::u16string &reference);
    void runBetween(const std::u16string &reference1, const std::u16string &reference2);

    FakeCell *cell(const std::u16string &sheet, std::int32_t row, std::int32_t column)
    {
        return world.cell(kBook, sheet, row, column);
    }
};

// The 15 writes of one highlight, in order.
std::vector<FakeCall> highlightWrites(const std::u16string &sheet, std::int32_t row, std::int32_t column, int border,
                                      int fill);

} // namespace veltrane::test
