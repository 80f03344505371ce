// The contract every spreadsheet host keeps, as one typed suite; each host supplies a fixture that creates its
// factory and a workbook with known content. The embedded engine runs it now.
#include "XlsxFixtures.h"

#include "host/Error.h"
#include "host/Host.h"
#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::host;

namespace {

// Answers the range prompt with scripted references; an empty answer cancels.
class ScriptedPrompt : public RangePrompt
{
public:
    // Scripted answers, taken from the front one per askRange call; once the list runs out, every
    // further call is treated as cancelled.
    std::vector<std::u16string> answers;
    // Every prompt text received, in order, so a test can check what the host passed through.
    std::vector<std::string> prompts;
    RangePtr askRange(Application &app, const std::string &prompt) override
    {
        prompts.push_back(prompt);
        // With no answers left the answer is empty, which falls into the cancel branch below; the
        // prompt is still recorded first.
        std::u16string answer = answers.empty() ? u"" : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        // An empty answer returns nullptr without calling parseReference; any other text is parsed
        // by the application, so a bad reference would throw from here.
        return answer.empty() ? nullptr : app.parseReference(answer);
    }
};

// Tallies the observer callbacks so tests can assert exactly how many notifications a host sent,
// such as the fifteen cell writes in the fill and border test.
class RecordingObserver : public HostObserver
{
public:
    // One entry per visibility change, holding the new state.
    std::vector<bool> visibility;
    int cellWrites = 0, quits = 0;
    void visibilityChanged(Application &, bool visible) override { visibility.push_back(visible); }
    void cellChanged(Workbook &, int, std::int32_t, std::int32_t) override { ++cellWrites; }
    void quitting(Application &) override { ++quits; }
};

// The workbook every host is tested on: sheet "Data" (active, first) and sheet "Other".
//   Data: A1 apple, B1 x, A2 pear, C3 3 (a number), D4 filled with palette colour 6 and text "filled",
//         A100000 far
//   Other: A1 other
std::vector<xlsx::NewSheet> contractSheets()
{
    // Builds a text cell at a one-based row and column; the number and fill fields keep their
    // defaults unless set afterwards.
    auto text = [](std::int32_t row, std::int32_t column, std::u16string value) {
        xlsx::NewCell cell;
        cell.row = row;
        cell.column = column;
        cell.text = std::move(value);
        return cell;
    };
    xlsx::NewCell filled = text(4, 4, u"filled");
    filled.fillColorIndex = 6;
    // C3 is made from an empty text cell given the number 3, so the visit in the area test reads
    // it back as "C3=3".
    xlsx::NewCell number = text(3, 3, u"");
    number.number = 3;
    // A100000 stretches Data to 100000 rows, which the whole-column walk must not visit row by row
    // and which the view's extent reports.
    return {{u"Data", {text(1, 1, u"apple"), text(1, 2, u"x"), text(2, 1, u"pear"), number, filled, text(100000, 1, u"far")}},
            {u"Other", {text(1, 1, u"other")}}};
}

// The Host parameter of the typed suite: any host type must give these two static functions with
// these signatures, since SetUp and the input box test call them.
struct EmbeddedEngineHost
{
    static std::unique_ptr<ApplicationFactory> factory(RangePrompt *prompt, HostObserver *observer)
    {
        return std::make_unique<xlsx::XlsxApplicationFactory>(prompt, observer);
    }
    static void writeWorkbook(const std::string &path) { xlsx::writeNewWorkbook(path, contractSheets()); }
};

template <typename Host> class HostContractTest : public ::testing::Test
{
protected:
    // Runs before each test: a fresh contract workbook in a new temporary folder, and a factory
    // wired to this fixture's prompt and observer, so answers and counts start empty.
    void SetUp() override
    {
        path = folder.file("contract.xlsx");
        Host::writeWorkbook(path);
        factory = Host::factory(&prompt, &observer);
    }
    // Each call makes a new application and opens the contract workbook with false as the second
    // argument, whereas the copy test opens with true.
    std::pair<ApplicationPtr, WorkbookPtr> open()
    {
        ApplicationPtr app = factory->create();
        WorkbookPtr workbook = app->workbooks().open(path, false);
        return {app, workbook};
    }
    // Lists "address=text" for each visited cell with non-empty text, in visit order, so walks
    // over sparse ranges compare short lists; each UTF-16 unit is narrowed to one char, which the
    // ASCII texts here survive.
    static std::vector<std::string> visit(Range &range)
    {
        std::vector<std::string> seen;
        range.forEachCell([&](Range &cell) {
            std::u16string text = cell.text();
            if (!text.empty())
                seen.push_back(cell.address() + "=" + std::string(text.begin(), text.end()));
        });
        return seen;
    }

    // Members are destroyed in reverse order, so factory, declared last, goes before the prompt
    // and observer whose addresses it was given.
    xlsx::testing::TempFolder folder;
    std::string path;
    ScriptedPrompt prompt;
    RecordingObserver observer;
    std::unique_ptr<ApplicationFactory> factory;
};

using Hosts = ::testing::Types<EmbeddedEngineHost>;
// Every TYPED_TEST below runs once for each type in Hosts.
TYPED_TEST_SUITE(HostContractTest, Hosts);

TYPED_TEST(HostContractTest, InstancesAreSeparateAndStartInvisible)
{
    ApplicationPtr first = this->factory->create();
    ApplicationPtr second = this->factory->create();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->visible());
    first->setVisible(true);
    EXPECT_TRUE(first->visible());
    EXPECT_FALSE(second->visible());
    // Only first changed visibility, so the shared observer saw exactly one change, to true.
    EXPECT_EQ(this->observer.visibility, std::vector<bool>{true});
    first->workbooks().open(this->path, false);
    // Opening in one instance leaves the other's collection empty.
    EXPECT_EQ(first->workbooks().count(), 1);
    EXPECT_EQ(second->workbooks().count(), 0);
}

TYPED_TEST(HostContractTest, OpenAddsTheNewestMember)
{
    ApplicationPtr app = this->factory->create();
    WorkbookPtr opened = app->workbooks().open(this->path, false);
    ASSERT_EQ(app->workbooks().count(), 1);
    // Collection indices start at 1, so item(count()) is the newest member; with one member,
    // item(2) throws.
    EXPECT_EQ(app->workbooks().item(app->workbooks().count()), opened);
    EXPECT_EQ(opened->fullName(), this->path);
    EXPECT_THROW(app->workbooks().item(2), Error);
    try {
        // A failed open must throw FileNotFound and, as checked after the catch, add nothing to
        // the collection.
        app->workbooks().open(this->folder.file("missing.xlsx"), false);
        FAIL() << "opened a missing file";
    } catch (const Error &error) {
        EXPECT_EQ(error.number(), errnum::FileNotFound);
    }
    EXPECT_EQ(app->workbooks().count(), 1);
}

TYPED_TEST(HostContractTest, InputBoxAsksThePromptAndGivesItsRangeOrNothing)
{
    auto [app, workbook] = this->open();
    // The first call gets "B2"; the second gets the empty answer and so counts as cancelled.
    this->prompt.answers = {u"B2", u""};
    RangePtr range = app->inputBox("Please select range", xl::InputBoxRange);
    ASSERT_TRUE(range);
    // B2 is row 2, column 2, both one-based.
    EXPECT_EQ(range->row(), 2);
    EXPECT_EQ(range->column(), 2);
    EXPECT_EQ(app->inputBox("Please select range", xl::InputBoxRange), nullptr); // cancelled
    // The host passes the prompt text through unchanged on each call.
    EXPECT_EQ(this->prompt.prompts, (std::vector<std::string>{"Please select range", "Please select range"}));

    // A factory given no prompt and no observer still opens workbooks; inputBox then returns
    // nullptr instead of asking.
    auto noPrompt = TypeParam::factory(nullptr, nullptr)->create();
    noPrompt->workbooks().open(this->path, true);
    EXPECT_EQ(noPrompt->inputBox("Please select range", xl::InputBoxRange), nullptr);
}

TYPED_TEST(HostContractTest, CellsAreVisitedAreaByAreaRowByRowAndWholeColumnsCheaply)
{
    auto [app, workbook] = this->open();
    RangePtr range = app->parseReference(u"C1:D4,$A$1:$B$2");
    // Areas are visited in the order written, C1:D4 before $A$1:$B$2, each row by row; only filled
    // cells appear, so C3 and D4 come first.
    EXPECT_EQ(this->visit(*range), (std::vector<std::string>{"C3=3", "D4=filled", "A1=apple", "B1=x", "A2=pear"}));
    // row() and column() come from the first area's top-left, C1: row 1, column 3.
    EXPECT_EQ(range->row(), 1);
    EXPECT_EQ(range->column(), 3);

    int visited = 0;
    // Only the number of callbacks matters here: a whole column may yield its filled cells but not
    // one callback per row.
    app->parseReference(u"A:A")->forEachCell([&](Range &) { ++visited; });
    EXPECT_LE(visited, 10) << "a whole column must not be walked cell by cell";
    EXPECT_EQ(this->visit(*app->parseReference(u"A:A")),
              (std::vector<std::string>{"A1=apple", "A2=pear", "A100000=far"}));
    // The sheet is named in quotes and lowercase yet resolves to Other, where row 1 holds only A1.
    EXPECT_EQ(this->visit(*app->parseReference(u"'other'!1:1")), std::vector<std::string>{"A1=other"});
    // sheetName gives the name as stored, "Other", not as typed.
    EXPECT_EQ(app->parseReference(u"other!A1")->sheetName(), u"Other");
}

TYPED_TEST(HostContractTest, BadReferencesFailClearly)
{
    auto [app, workbook] = this->open();
    // An unknown sheet, a dangling colon, an empty text, areas on two sheets and a column past the
    // last each must throw ApplicationDefined with a description.
    for (const char16_t *reference : {u"Nope!A1", u"A1:", u"", u"Data!A1,Other!A1", u"XFE1"}) {
        try {
            app->parseReference(reference);
            ADD_FAILURE() << "accepted a bad reference";
        } catch (const Error &error) {
            EXPECT_EQ(error.number(), errnum::ApplicationDefined);
            EXPECT_FALSE(error.description().empty());
        }
    }
}

TYPED_TEST(HostContractTest, CellsCountFromTheFirstCell)
{
    auto [app, workbook] = this->open();
    // cells(r, c) counts from the range's first cell as (1, 1): from B2, (2, 3) is one row down
    // and two columns right, D3; (0, 0) is A1, one up and one left; (3, 3) is D4, "filled".
    RangePtr range = app->parseReference(u"B2:D4");
    EXPECT_EQ(range->cells(1, 1)->address(), "B2");
    EXPECT_EQ(range->cells(2, 3)->address(), "D3");
    EXPECT_EQ(range->cells(0, 0)->address(), "A1"); // may lie outside the range
    EXPECT_EQ(range->cells(3, 3)->text(), u"filled");
    // Row -5 counted from B2 would lie above row 1, so it throws.
    EXPECT_THROW(range->cells(-5, 1), Error);
}

TYPED_TEST(HostContractTest, FillsAndBordersAreReadWrittenAndSaved)
{
    {
        // The first block edits, saves and quits; the code after it opens a new application on the
        // same file to show the changes reached disk.
        auto [app, workbook] = this->open();
        RangePtr data = app->parseReference(u"A1");
        EXPECT_EQ(data->interiorColorIndex(), xl::None);
        // cells(4, 4) from A1 is D4, whose fill the workbook writer put there.
        EXPECT_NE(data->cells(4, 4)->interiorColorIndex(), xl::None); // a fill written by another program
        RangePtr cell = data->cells(2, 1); // pear
        cell->setBorderLineStyle(xl::DiagonalDown, xl::None);
        cell->setBorderLineStyle(xl::DiagonalUp, xl::None);
        for (int edge : {xl::EdgeLeft, xl::EdgeTop, xl::EdgeBottom, xl::EdgeRight}) {
            cell->setBorderLineStyle(edge, xl::Continuous);
            cell->setBorderWeight(edge, xl::Thick);
            cell->setBorderColorIndex(edge, 4);
        }
        cell->setInteriorColorIndex(3);
        // Two diagonals, four edges times three settings and one fill make 15 writes; the G7 fill
        // and the refused call come after the count.
        EXPECT_EQ(this->observer.cellWrites, 15);
        EXPECT_EQ(cell->interiorColorIndex(), 3);
        // cells(7, 7) from A1 is G7; filling it widens the sheet to seven columns, which the
        // extent check below expects.
        data->cells(7, 7)->setInteriorColorIndex(5); // an empty cell
        // Index 99 is refused; A2 still reads 3 after reopening.
        EXPECT_THROW(cell->setInteriorColorIndex(99), Error);
        workbook->save();
        app->quit();
    }
    auto [app, workbook] = this->open();
    RangePtr data = app->parseReference(u"A1");
    EXPECT_EQ(data->cells(2, 1)->interiorColorIndex(), 3);
    EXPECT_EQ(data->cells(2, 1)->text(), u"pear");
    EXPECT_EQ(data->cells(7, 7)->interiorColorIndex(), 5);
    EXPECT_EQ(data->cells(1, 1)->interiorColorIndex(), xl::None);
    // view() may return null; the look checks run only for a host that offers a view.
    if (WorkbookView *view = workbook->view()) {
        // Sheet indices here are zero-based (Data is 0, Other is 1) while row and column stay
        // one-based.
        CellLook look = view->cellLook(0, 2, 1);
        EXPECT_EQ(look.text, u"pear");
        // The test expects palette index 3 to appear as 0xFF0000 and index 4 as 0x00FF00.
        EXPECT_EQ(look.fillRgb, 0xFF0000u);
        for (const BorderLook &edge : {look.left, look.top, look.bottom, look.right}) {
            EXPECT_TRUE(edge.visible);
            EXPECT_EQ(edge.weight, xl::Thick);
            EXPECT_EQ(edge.rgb, 0x00FF00u);
        }
        EXPECT_EQ(view->sheetCount(), 2);
        EXPECT_EQ(view->sheetName(1), u"Other");
        EXPECT_EQ(view->activeSheet(), 0);
        // The pair is (rows, columns): 100000 from A100000, 7 from the G7 fill.
        EXPECT_EQ(view->extent(0), std::make_pair(100000, 7));
    }
}

// A copy carries the changes; the workbook it was read from (read only, as for copies into a folder) stays as it was,
// and a file already at the copy's path is never written over.
TYPED_TEST(HostContractTest, CopiesCarryTheChangesAndLeaveTheWorkbook)
{
    // Byte snapshot of the source, compared after the copy to show it was never written.
    const std::string before = xlsx::testing::readBytes(this->path);
    const std::string copy = this->folder.file("copy.xlsx"), taken = this->folder.file("taken.xlsx");
    // A file already at taken.xlsx, which saveCopyAs must refuse to replace.
    xlsx::testing::writeBytes(taken, "mine");
    {
        ApplicationPtr app = this->factory->create();
        WorkbookPtr workbook = app->workbooks().open(this->path, true);
        app->parseReference(u"A2")->setInteriorColorIndex(3);
        WorkbookMarks marks;
        // One marked cell, Data!A2 paired with Data!A1, recorded in memory so the copy carries a
        // record.
        marks.cells.push_back(MarkedCell{u"Data", "A2", 2, 1, u"pear", 1, u"Data", "A1", 80, 3, 4, false});
        workbook->recordMarks(marks);
        // The refused copy throws and, as checked below, taken.xlsx still holds "mine".
        EXPECT_THROW(workbook->saveCopyAs(taken), Error);
        workbook->saveCopyAs(copy);
        app->quit();
    }
    EXPECT_EQ(xlsx::testing::readBytes(this->path), before);
    EXPECT_EQ(xlsx::testing::readBytes(taken), "mine");
    // A new application opens the copy, so what it shows comes from the file on disk.
    ApplicationPtr app = this->factory->create();
    app->workbooks().open(copy, true);
    EXPECT_EQ(app->parseReference(u"A2")->interiorColorIndex(), 3);
    EXPECT_EQ(app->parseReference(u"A2")->text(), u"pear");
}

TYPED_TEST(HostContractTest, AfterQuitEveryObjectFails)
{
    auto [app, workbook] = this->open();
    RangePtr range = app->parseReference(u"A1:B2");
    RangePtr cell = range->cells(1, 1);
    app->quit();
    // The single quit call must produce exactly one quitting notice.
    EXPECT_EQ(this->observer.quits, 1);
    // Each entry uses an object obtained before quit: the application, the workbook, a range and a
    // single cell.
    const std::vector<std::function<void()>> uses = {
        [&] { app->visible(); },
        [&] { app->setVisible(true); },
        [&] { app->workbooks(); },
        [&] { app->inputBox("Please select range", xl::InputBoxRange); },
        [&] { app->parseReference(u"A1"); },
        [&] { workbook->save(); },
        [&] { range->forEachCell([](Range &) {}); },
        [&] { cell->text(); },
        [&] { cell->row(); },
        [&] { cell->cells(1, 1); },
        [&] { cell->interiorColorIndex(); },
        [&] { cell->setInteriorColorIndex(3); },
        [&] { cell->setBorderWeight(xl::EdgeLeft, xl::Thick); },
    };
    // The index in each message tells which use in the list failed to throw.
    for (std::size_t i = 0; i < uses.size(); ++i) {
        try {
            uses[i]();
            ADD_FAILURE() << "use " << i << " did not fail";
        } catch (const Error &error) {
            EXPECT_EQ(error.number(), errnum::HostUnavailable) << "use " << i;
        }
    }
}

} // namespace
