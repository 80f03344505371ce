// The batch run through the embedded workbook engine on real files: what is saved, what is left byte for byte as it
// was, and the reports of a file that cannot be opened.
#include "batch/BatchRun.h"
#include "engine/FuzzyCompare.h"
#include "host/xlsx/XlsxHost.h"
#include "support/CompareWorkbooks.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <fstream>

namespace veltrane::test {
namespace {

// The harness uses the real xlsx engine with a scripted prompt and writes its workbooks to a
// temporary folder. run is declared last because members are constructed in declaration order, so
// the objects that services() hands it already exist.
struct EngineBatch
{
    TempFolder folder;
    ScriptedPrompt prompt;
    xlsx::XlsxApplicationFactory factory{&prompt};
    FakeMessages messages;
    FakePointer pointer;
    FakeTexts texts;
    FakeYielder yielder;
    batch::BatchRun run{services()};

    EngineBatch() { texts.mode = std::u16string(engine::kModeWithin); }
    batch::BatchRunServices services() { return {factory, messages, pointer, texts, yielder}; }
    // Writes a workbook whose Sheet1 holds the texts in one column starting at row 1, column 1,
    // and returns its path.
    std::string book(const std::string &name, const std::vector<std::u16string> &texts)
    {
        const std::string path = folder.path(name);
        writeWorkbook(path, {columnSheet(u"Sheet1", 1, texts)});
        return path;
    }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        // Reports become "report", as in the in-memory tests, so only the order and kind of
        // messages are compared.
        for (const auto &m : messages.messages)
            out.push_back(m.title == "Application Error" ? "report" : m.text);
        return out;
    }
};

TEST(BatchRunWorkbook, EmptyListOpensNothing)
{
    EngineBatch b;
    FakeFileList files;
    b.run.PushButton2_Click(files);
    EXPECT_EQ(b.shown(), (std::vector<std::string>{"No files added."}));
    EXPECT_TRUE(b.prompt.asked.empty());
}

TEST(BatchRunWorkbook, UnopenableFirstFileIsReportedAndTheSecondIsComparedAndSaved)
{
    EngineBatch b;
    const std::string notAWorkbook = b.folder.path("notes.xlsx");
    {
        // The stream is scoped so it is closed before the run reads the file.
        std::ofstream(notAWorkbook) << "plain text, not a workbook";
    }
    const std::string good = b.book("good.xlsx", {u"Meyer", u"Meier", u"Stone"});
    // Only good.xlsx reaches the prompts, so two answers cover it.
    b.prompt.answers = {u"A1:A3", u"A1:A3"};
    FakeFileList files({notAWorkbook, good});
    b.run.PushButton2_Click(files);

    EXPECT_EQ(b.shown(), (std::vector<std::string>{"report", "Done."}));
    EXPECT_EQ(b.messages.reportLines(), (std::vector<int>{114}));
    EXPECT_NE(b.messages.messages[0].text.find("notes.xlsx"), std::string::npos) << b.messages.messages[0].text;
    // The file that could not be opened is left exactly as it was.
    EXPECT_EQ(fileBytes(notAWorkbook), "plain text, not a workbook");
    // Meyer and Meier get the mark and Stone gets none.
    EXPECT_EQ(savedMark(good, u"Sheet1", 1, 1), (SavedMark{3, 4}));
    EXPECT_EQ(savedMark(good, u"Sheet1", 2, 1), (SavedMark{3, 4}));
    EXPECT_EQ(savedMark(good, u"Sheet1", 3, 1), (SavedMark{host::xl::None, 0}));
}

TEST(BatchRunWorkbook, CancelledFirstPromptLeavesTheFileByteForByte)
{
    EngineBatch b;
    const std::string path = b.book("a.xlsx", {u"twin", u"twin"});
    const std::string before = fileBytes(path);
    // A single answer: a cancel at the first prompt means the second prompt is never asked.
    b.prompt.answers = {std::nullopt};
    FakeFileList files({path});
    b.run.PushButton2_Click(files);
    // Here the file on disk stays byte for byte the same, not merely equal in content.
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(b.shown(), (std::vector<std::string>{"Done."}));
}

TEST(BatchRunWorkbook, SecondStartWhileInThePromptIsIgnored)
{
    EngineBatch b;
    const std::string path = b.book("a.xlsx", {u"twin", u"twin"});
    FakeFileList files({path});
    std::size_t nestedPrompts = 0;
    // onAsk runs as each prompt opens. The click made there must not open another prompt, and the
    // outer run still finishes and saves.
    b.prompt.onAsk = [&] {
        const std::size_t before = b.prompt.asked.size();
        b.run.PushButton2_Click(files); // a click on "Start Comparing" while the prompt is up
        nestedPrompts += b.prompt.asked.size() - before;
    };
    b.prompt.answers = {u"A1:A2", u"A1:A2"};
    b.run.PushButton2_Click(files);
    EXPECT_EQ(nestedPrompts, 0u);
    EXPECT_EQ(b.shown(), (std::vector<std::string>{"Done."}));
    EXPECT_EQ(savedMark(path, u"Sheet1", 2, 1), (SavedMark{3, 4}));
}

TEST(BatchRunWorkbook, SameFileTwiceIsSavedTwiceAndTheSecondRunChangesNothing)
{
    EngineBatch b;
    const std::string path = b.book("a.xlsx", {u"twin", u"twin"});
    // Four answers, two for each listing of the same path.
    b.prompt.answers = {u"A1:A2", u"A1:A2", u"A1:A2", u"A1:A2"};
    FakeFileList files({path, path});
    b.run.PushButton2_Click(files);
    EXPECT_EQ(b.prompt.asked.size(), 4u);
    EXPECT_EQ(savedMark(path, u"Sheet1", 1, 1), (SavedMark{3, 4}));
    EXPECT_EQ(b.shown(), (std::vector<std::string>{"Done."}));
}

} // namespace
} // namespace veltrane::test
