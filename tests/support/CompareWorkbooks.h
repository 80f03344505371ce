// Real workbook files for comparison tests: a temporary folder, fixture workbooks written by the engine's writer,
// scripted answers to the range prompt, and the look of a cell read back from the saved file.
#pragma once

#include "host/Host.h"
#include "host/xlsx/WorkbookWriter.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string path(const std::string &name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

// One column of text cells from row 1 down; a fill per cell when given (host::xl::None for none).
xlsx::NewSheet columnSheet(const std::u16string &name, std::int32_t column, const std::vector<std::u16string> &texts,
                           const std::vector<int> &fills = {});

// Writes a fixture workbook: the cells with the new-workbook writer, then their fills through the engine itself,
// so a fill reads back as the colour index it was given.
void writeWorkbook(const std::string &path, std::vector<xlsx::NewSheet> sheets);

// Answers the range prompt from a list: a reference, or nothing for a cancel; cancels when the list runs out.
class ScriptedPrompt : public host::RangePrompt
{
public:
    std::deque<std::optional<std::u16string>> answers;
    std::vector<std::string> asked;
    std::function<void()> onAsk; // runs while the prompt is up, before it is answered
    host::RangePtr askRange(host::Application &app, const std::string &prompt) override;
};

// What a saved cell shows: its fill colour index and the colour index of its frame (0 when it has no thick frame
// on all four edges in one colour).
struct SavedMark
{
    int fill = host::xl::None;
    int border = 0;
    bool operator==(const SavedMark &) const = default;
};
SavedMark savedMark(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column);

std::string fileBytes(const std::string &path);

// Every entry's name and content, for comparing two saved workbooks. What follows the clock or chance is left out:
// the zip's own time stamps, and in the record of marks its item id, the run's time and its duration.
std::string packageContents(const std::string &path);

} // namespace veltrane::test
