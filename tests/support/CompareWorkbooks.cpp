// Real workbook files for comparison tests.
#include "CompareWorkbooks.h"

#include "host/xlsx/Package.h"

#include "host/xlsx/Palette.h"
#include "host/xlsx/XlsxHost.h"

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace veltrane::test {

TempFolder::TempFolder()
{
    std::random_device random;
    // A random suffix keeps separate runs from sharing a folder. create_directories without an
    // error_code throws if it fails.
    root_ = std::filesystem::temp_directory_path() / ("veltrane-compare-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing when removal fails or the folder
    // is already gone.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

xlsx::NewSheet columnSheet(const std::u16string &name, std::int32_t column, const std::vector<std::u16string> &texts,
                           const std::vector<int> &fills)
{
    // Text k goes to row k + 1. Cells past the end of fills get None, so texts {a, b, c} with
    // fills {3} fill only row 1.
    xlsx::NewSheet sheet{name, {}};
    for (std::size_t k = 0; k < texts.size(); ++k)
        sheet.cells.push_back({static_cast<std::int32_t>(k + 1), column, texts[k], std::nullopt,
                               k < fills.size() ? fills[k] : host::xl::None});
    return sheet;
}

void writeWorkbook(const std::string &path, std::vector<xlsx::NewSheet> sheets)
{
    struct Fill
    {
        std::u16string sheet;
        std::int32_t row, column;
        int colorIndex;
    };
    std::vector<Fill> fills;
    // Fills are taken out and cleared before the first write, so the new-workbook writer never
    // sees them.
    for (xlsx::NewSheet &sheet : sheets)
        for (xlsx::NewCell &cell : sheet.cells)
            if (cell.fillColorIndex != host::xl::None) {
                fills.push_back({sheet.name, cell.row, cell.column, cell.fillColorIndex});
                cell.fillColorIndex = host::xl::None;
            }
    xlsx::writeNewWorkbook(path, sheets);
    // With no fills the file is exactly the writer's output, and no host instance is started.
    if (fills.empty())
        return;
    xlsx::XlsxApplicationFactory factory;
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr book = app->workbooks().open(path, false);
    for (const Fill &f : fills)
        app->parseReference(u"'" + f.sheet + u"'!A1")->cells(f.row, f.column)->setInteriorColorIndex(f.colorIndex);
    book->save();
    // Quit after saving, so the instance ends only once the fills are on disk.
    app->quit();
}

host::RangePtr ScriptedPrompt::askRange(host::Application &app, const std::string &prompt)
{
    asked.push_back(prompt);
    if (onAsk) {
        // The hook is moved out and cleared before it runs, so it runs once only, even if it
        // prompts again itself.
        auto hook = std::move(onAsk); // once
        onAsk = nullptr;
        hook();
    }
    // Running out of answers cancels the same way an empty answer does: the caller gets a null
    // range.
    if (answers.empty())
        return nullptr;
    const std::optional<std::u16string> answer = answers.front();
    answers.pop_front();
    return answer ? app.parseReference(*answer) : nullptr;
}

SavedMark savedMark(const std::string &path, const std::u16string &sheet, std::int32_t row, std::int32_t column)
{
    xlsx::XlsxApplicationFactory factory;
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr book = app->workbooks().open(path, false);
    host::WorkbookView *view = book->view();
    int index = -1;
    // If two sheets share the name, the last one wins. With no view, the index stays -1 and the
    // border stays 0.
    for (int s = 0; view && s < view->sheetCount(); ++s)
        if (view->sheetName(s) == sheet)
            index = s;
    SavedMark mark;
    std::u16string quoted = u"'" + sheet + u"'!";
    host::RangePtr range = app->parseReference(quoted + u"A1");
    // The fill is read through a range, so it is reported even when the sheet has no view.
    mark.fill = range->cells(row, column)->interiorColorIndex();
    if (index >= 0) {
        const host::CellLook look = view->cellLook(index, row, column);
        const xlsx::Palette palette;
        // The loop stops at the first index in 1..56 whose palette colour matches all four edges,
        // each visible and thick.
        for (int candidate = 1; candidate <= 56 && mark.border == 0; ++candidate) {
            const std::uint32_t rgb = palette.colorIndexRgb(candidate);
            bool all = true;
            for (const host::BorderLook *edge : {&look.left, &look.top, &look.bottom, &look.right})
                all = all && edge->visible && edge->weight == host::xl::Thick && edge->rgb == rgb;
            if (all)
                mark.border = candidate;
        }
    }
    app->quit();
    return mark;
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string packageContents(const std::string &path)
{
    // The value is blanked but the name is kept, so at="x" becomes at="" and the text still shows
    // the attribute was there.
    static const std::regex volatileAttributes(R"re(\b(ds:itemID|at|seconds)="[^"]*")re");
    const xlsx::Package package(path);
    std::string contents;
    for (const std::string &name : package.entryNames()) {
        std::string content = package.read(name);
        // rfind from position 0 tests for a prefix, so only entries under customXml/ are
        // rewritten.
        if (name.rfind("customXml/", 0) == 0)
            content = std::regex_replace(content, volatileAttributes, "$1=\"\"");
        // Entries are joined in the order entryNames gives them, each as its name, a newline, its
        // content and a newline.
        contents += name + "\n" + content + "\n";
    }
    return contents;
}

} // namespace veltrane::test
