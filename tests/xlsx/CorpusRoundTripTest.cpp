// Round trip over the corpus of real workbooks made by other programs: open, read every text, highlight a few cells,
// save; then the untouched parts must be byte for byte as they were, the engine must read the same texts back, and
// an independent reader (openpyxl) must see the new fills and borders on exactly those cells and the same values
// everywhere.
#include "XlsxFixtures.h"

#include "host/Error.h"
#include "host/xlsx/CellReference.h"
#include "host/xlsx/Package.h"
#include "host/xlsx/Utf.h"
#include "host/xlsx/Workbook.h"
#include "host/xlsx/XlsxHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

using namespace veltrane;
using namespace veltrane::xlsx;
using namespace veltrane::xlsx::testing;

namespace {

// One fixed interpreter path serves both the openpyxl probe and the checker run.
constexpr const char *kPython = "/usr/bin/python3";

// fill and border are colour indexes, in the order that highlightCell takes them swapped.
struct Highlight
{
    std::u16string sheet;
    std::int32_t row, column;
    int fill, border;
};

// original is an untouched copy of the fixture, and saved is the copy that is opened, highlighted
// and saved in place. texts maps (sheet index, row, column) to every non-empty text read before
// highlighting.
struct RoundTrip
{
    std::string name, original, saved;
    std::vector<Highlight> highlights;
    std::string highlightedPart; // the worksheet part the highlights went to
    std::map<std::tuple<int, std::int32_t, std::int32_t>, std::u16string> texts;
};

// quoted doubles each inner quote and always wraps the name, so It's becomes 'It''s'. The
// reference parser reads that back as the same name, even when the name needs no quotes.
std::u16string quoted(const std::u16string &sheet)
{
    std::u16string out = u"'";
    for (char16_t c : sheet) {
        out.push_back(c);
        if (c == u'\'')
            out.push_back(c);
    }
    return out + u"'";
}

// allTexts walks every cell of each sheet through the range A:XFD and keeps only non-empty texts.
// Blank cells, such as the new highlighted one, therefore never enter the map.
std::map<std::tuple<int, std::int32_t, std::int32_t>, std::u16string> allTexts(host::Application &app,
                                                                               host::WorkbookView &view)
{
    std::map<std::tuple<int, std::int32_t, std::int32_t>, std::u16string> texts;
    for (int sheet = 0; sheet < view.sheetCount(); ++sheet) {
        // A sheet whose first extent value is 0 has nothing to read and is skipped.
        if (view.extent(sheet).first == 0)
            continue;
        host::RangePtr range = app.parseReference(quoted(view.sheetName(sheet)) + u"!A:XFD");
        range->forEachCell([&](host::Range &cell) {
            std::u16string text = cell.text();
            if (!text.empty())
                texts[{sheet, cell.row(), cell.column()}] = text;
        });
    }
    return texts;
}

void highlightCell(host::Range &cell, int border, int fill)
{
    cell.setBorderLineStyle(host::xl::DiagonalDown, host::xl::None);
    cell.setBorderLineStyle(host::xl::DiagonalUp, host::xl::None);
    for (int edge : {host::xl::EdgeLeft, host::xl::EdgeTop, host::xl::EdgeBottom, host::xl::EdgeRight}) {
        cell.setBorderLineStyle(edge, host::xl::Continuous);
        cell.setBorderWeight(edge, host::xl::Thick);
        cell.setBorderColorIndex(edge, border);
    }
    cell.setInteriorColorIndex(fill);
}

// Copies the fixture, reads it, highlights up to three unfilled non-empty cells and one new cell of the first sheet
// that holds text, and saves the copy in place.
RoundTrip roundTrip(const std::string &name, const TempFolder &folder)
{
    RoundTrip result;
    result.name = name;
    result.original = folder.file("original-" + name);
    result.saved = folder.file(name);
    fs::copy_file(corpusFolder() / name, result.original);
    fs::copy_file(corpusFolder() / name, result.saved);

    XlsxApplicationFactory factory;
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr workbook = app->workbooks().open(result.saved, false);
    host::WorkbookView &view = *workbook->view();
    result.texts = allTexts(*app, view);

    // The map is ordered by sheet index first, so its first key is the lowest sheet that holds
    // text. target stays -1 when no sheet has text, and then nothing is highlighted.
    int target = -1;
    for (const auto &[key, text] : result.texts) {
        target = std::get<0>(key);
        break;
    }
    if (target >= 0) {
        // The anchor is A1, so cells(row, column) on it reaches the same row and column as the map
        // keys.
        host::RangePtr sheet = app->parseReference(quoted(view.sheetName(target)) + u"!A1");
        int fill = 3;
        for (const auto &[key, text] : result.texts) {
            // After three highlights the loop still runs but skips every remaining key.
            if (std::get<0>(key) != target || result.highlights.size() == 3)
                continue;
            auto [index, row, column] = key;
            host::RangePtr cell = sheet->cells(row, column);
            // Cells that already have a fill are skipped, so each highlight changes the cell's
            // style.
            if (cell->interiorColorIndex() != host::xl::None)
                continue;
            highlightCell(*cell, 4, fill);
            result.highlights.push_back({view.sheetName(target), row, column, fill, 4});
            // Fills run 3, 5, 6: after 3 the index jumps to 5, then counts up, and the new cell
            // below also takes 6.
            fill = fill == 3 ? 5 : fill + 1;
        }
        // Two rows past the first extent value in column B, the new cell holds no text, so its
        // highlight adds content rather than restyling.
        std::int32_t newRow = view.extent(target).first + 2;
        highlightCell(*sheet->cells(newRow, 2), 4, 6);
        result.highlights.push_back({view.sheetName(target), newRow, 2, 6, 4});
        // The part name comes from the original copy, which the save does not touch. It names the
        // one worksheet whose bytes may differ.
        result.highlightedPart = Workbook(result.original).sheet(target).partName;
    }
    workbook->save();
    app->quit();
    return result;
}

class CorpusRoundTripTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(CorpusRoundTripTest, SavedCopyKeepsEverythingButTheHighlights)
{
    TempFolder folder;
    RoundTrip trip = roundTrip(GetParam(), folder);

    // The engine reads the same texts back, and the highlights.
    XlsxApplicationFactory factory;
    host::ApplicationPtr app = factory.create();
    host::WorkbookPtr workbook = app->workbooks().open(trip.saved, false);
    // Comparing whole maps catches texts that were lost, added or altered by the save.
    EXPECT_TRUE(allTexts(*app, *workbook->view()) == trip.texts) << "texts changed";
    for (const Highlight &mark : trip.highlights) {
        host::RangePtr cell = app->parseReference(quoted(mark.sheet) + u"!A1")->cells(mark.row, mark.column);
        // Only fills are read back here; the openpyxl check covers borders.
        EXPECT_EQ(cell->interiorColorIndex(), mark.fill) << cell->address();
    }

    // Every entry but the style sheet and the highlighted worksheet is as it was, stored the same way.
    Package before(trip.original), after(trip.saved);
    // Entry names must match exactly, so the save may neither add nor drop a part.
    ASSERT_EQ(before.entryNames(), after.entryNames());
    std::set<std::string> changed;
    for (const std::string &entry : before.entryNames())
        if (before.read(entry) != after.read(entry))
            changed.insert(entry);
    // With no highlights, no entry at all may differ.
    if (!trip.highlights.empty()) {
        EXPECT_TRUE(changed.count(trip.highlightedPart)) << "the highlighted sheet was not written";
        changed.erase(trip.highlightedPart);
        // Entries whose names contain "styles" may change, because new fills and borders add style
        // records.
        std::erase_if(changed, [](const std::string &entry) { return entry.find("styles") != std::string::npos; });
    }
    // gtest builds the message only on failure, so *changed.begin() is read only when the set has
    // an entry.
    EXPECT_TRUE(changed.empty()) << "untouched part changed: " << *changed.begin();

    // Beyond equal bytes, the zip directories must agree. The same CRC, compressed size and method
    // show that an entry was carried over as stored rather than compressed again.
    int error = 0;
    zip_t *oldZip = zip_open(trip.original.c_str(), ZIP_RDONLY, &error);
    zip_t *newZip = zip_open(trip.saved.c_str(), ZIP_RDONLY, &error);
    ASSERT_TRUE(oldZip && newZip);
    for (zip_int64_t i = 0; i < zip_get_num_entries(oldZip, 0); ++i) {
        zip_stat_t oldStat, newStat;
        zip_stat_index(oldZip, static_cast<zip_uint64_t>(i), 0, &oldStat);
        if (oldStat.name == trip.highlightedPart || std::string(oldStat.name).find("styles") != std::string::npos)
            continue;
        // ASSERT ends the test if the saved zip lacks an entry of the original.
        ASSERT_EQ(zip_stat(newZip, oldStat.name, 0, &newStat), 0) << oldStat.name;
        EXPECT_EQ(oldStat.crc, newStat.crc) << oldStat.name;
        EXPECT_EQ(oldStat.comp_size, newStat.comp_size) << oldStat.name << " was stored anew";
        EXPECT_EQ(oldStat.comp_method, newStat.comp_method) << oldStat.name;
    }
    // Both archives were opened read-only, and zip_discard closes them without writing.
    zip_discard(oldZip);
    zip_discard(newZip);
}

// Test names may hold only letters, digits and underscores, so "a-b.xlsx" becomes "a_b_xlsx".
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTripTest, ::testing::ValuesIn(corpusFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// One JSON manifest lists every round trip with its highlights as A1 addresses, and the Python
// checker reads it. Each output line must begin with OK or SKIP, and the lines must total one per
// corpus file.
TEST(CorpusIndependentReaderTest, OpenpyxlSeesTheHighlightsAndTheSameValues)
{
    // VELTRANE_KEEP_SAVED names a folder that receives the saved copies and their originals (for the LibreOffice
    // check), whether or not openpyxl is there.
    const char *keep = std::getenv("VELTRANE_KEEP_SAVED");
    TempFolder folder;
    std::string manifest = "[";
    for (const std::string &name : corpusFiles()) {
        RoundTrip trip = roundTrip(name, folder);
        if (keep) {
            fs::create_directories(keep);
            fs::copy_file(trip.saved, fs::path(keep) / name, fs::copy_options::overwrite_existing);
            fs::copy_file(trip.original, fs::path(keep) / ("original-" + name), fs::copy_options::overwrite_existing);
        }
        // A manifest longer than "[" already holds an entry, so a separator is needed.
        if (manifest.size() > 1)
            manifest += ",\n";
        manifest += "{\"name\": " + jsonString(name) + ", \"original\": " + jsonString(trip.original) +
                    ", \"saved\": " + jsonString(trip.saved) + ", \"highlights\": [";
        for (std::size_t i = 0; i < trip.highlights.size(); ++i) {
            const Highlight &mark = trip.highlights[i];
            manifest += (i ? ", " : "") + std::string("{\"sheet\": ") + jsonString(utf16ToUtf8(mark.sheet)) +
                        ", \"cell\": " + jsonString(cellAddress(mark.row, mark.column)) +
                        ", \"fill\": " + std::to_string(mark.fill) + ", \"border\": " + std::to_string(mark.border) + "}";
        }
        manifest += "]}";
    }
    manifest += "]";
    // The probe runs only after all round trips, so the kept copies are written even without
    // openpyxl.
    if (std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed";
    writeBytes(folder.file("manifest.json"), manifest);

    std::string command = std::string(kPython) + " " + VELTRANE_SOURCE_DIR + "/tests/xlsx/openpyxl_check.py " +
                          folder.file("manifest.json") + " > " + folder.file("verdicts.txt") + " 2>&1";
    // A nonzero exit fails the test and shows the captured output.
    ASSERT_EQ(std::system(command.c_str()), 0) << readBytes(folder.file("verdicts.txt"));
    std::string verdicts = readBytes(folder.file("verdicts.txt"));
    int ok = 0, skipped = 0;
    std::istringstream lines(verdicts);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests only whether the line starts with the prefix.
        if (line.rfind("OK ", 0) == 0)
            ++ok;
        else if (line.rfind("SKIP ", 0) == 0) {
            ++skipped;
            std::printf("%s\n", line.c_str());
        } else
            ADD_FAILURE() << line;
    }
    // The count check catches files for which the checker printed nothing.
    EXPECT_EQ(ok + skipped, static_cast<int>(corpusFiles().size())) << verdicts;
    std::printf("openpyxl: %d workbooks agree, %d it cannot read\n", ok, skipped);
}

} // namespace
