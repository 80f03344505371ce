// The batch run over the file list on the in-memory host: messages, the busy pointer, the run-in-progress flag,
// files that cannot be opened, cancelled prompts, the same file twice, runs that save nothing.
#include "batch/BatchRun.h"

#include "engine/FuzzyCompare.h"
#include "host/AppConfig.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

namespace veltrane::test {
namespace {

// Each test builds its own harness, so the world, messages and pointer record only that test's run
// and nothing carries over between tests.
struct BatchHarness
{
    FakeWorld world;
    FakeApplicationFactory factory{world};
    FakeMessages messages;
    FakePointer pointer;
    FakeTexts texts;
    FakeYielder yielder;
    bool save = true;

    // Every run compares in the within mode unless a test replaces the mode text.
    BatchHarness() { texts.mode = std::u16string(engine::kModeWithin); }
    // The run's services are read each time this is called, so a test that changes save must do it
    // before constructing the BatchRun.
    batch::BatchRunServices services()
    {
        batch::BatchRunServices s{factory, messages, pointer, texts, yielder};
        s.jobs = 1;
        s.save = save;
        return s;
    }
    std::vector<std::string> texts_of_messages() const
    {
        std::vector<std::string> out;
        for (const auto &m : messages.messages)
            out.push_back(m.title == "Application Error" ? "report" : m.text);
        return out;
    }
};

// Two clicks on an empty list give the message twice; the pointer is never changed, no instance is
// created, and the run is not left marked as running.
TEST(BatchRun, EmptyListSaysNoFilesAddedEachTimeWithoutTouchingThePointer)
{
    BatchHarness h;
    batch::BatchRun run(h.services());
    FakeFileList files;
    run.PushButton2_Click(files);
    run.PushButton2_Click(files);
    ASSERT_EQ(h.messages.messages.size(), 2u);
    for (const auto &m : h.messages.messages) {
        EXPECT_EQ(m.text, "No files added.");
        EXPECT_EQ(m.title, applicationTitle());
        EXPECT_EQ(m.icon, MessageIcon::None);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }
    EXPECT_TRUE(h.pointer.changes.empty());
    EXPECT_FALSE(run.running());
    EXPECT_EQ(h.world.instancesCreated, 0);
}

// A stored percentage can be anything: one that fails the window's check stops the run before any file is opened.
TEST(BatchRun, APercentageThatFailsTheCheckRunsNothing)
{
    // The stored percentage is tried as zero, empty, non-numeric and a fraction above 100, each
    // with a fresh harness so the messages of one value never mix with another's.
    for (const std::u16string percentage : {u"0", u"", u"abc", u"100.5"}) {
        BatchHarness h;
        h.texts.percentage = percentage;
        h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"apple", u"apple"});
        batch::BatchRun run(h.services());
        FakeFileList files({"a.xlsx"});
        run.PushButton2_Click(files);
        // The check's message is the only one, and no instance was created, so no file was opened.
        EXPECT_EQ(h.texts_of_messages(), (std::vector<std::string>{"Percentage value must be between 1 to 100"}));
        EXPECT_EQ(h.world.instancesCreated, 0);
        EXPECT_FALSE(run.running());
    }
}

TEST(BatchRun, ComparesSavesAndQuitsEachFileThenSaysDone)
{
    BatchHarness h;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"apple", u"aple"});
    h.world.putColumn("b.xlsx", u"Sheet1", 1, 1, {u"pear", u"pears"});
    // Each file takes two prompts, and the answers are consumed in order: the first two go to
    // a.xlsx, the last two to b.xlsx.
    h.world.answers = {u"A1:A2", u"A1:A2", u"A1:A2", u"A1:A2"};
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx", "b.xlsx"});
    run.PushButton2_Click(files);

    EXPECT_EQ(h.texts_of_messages(), (std::vector<std::string>{"Done."}));
    EXPECT_EQ(h.messages.messages[0].title, applicationTitle());
    EXPECT_EQ(h.world.saves, (std::map<std::string, int>{{"a.xlsx", 1}, {"b.xlsx", 1}}));
    EXPECT_EQ(h.world.instancesCreated, 2);
    EXPECT_EQ(h.world.instancesQuit, 2);
    EXPECT_EQ(h.world.cell("a.xlsx", u"Sheet1", 1, 1)->fill, 3);
    EXPECT_EQ(h.world.cell("b.xlsx", u"Sheet1", 2, 1)->fill, 3);
    EXPECT_FALSE(h.pointer.isBusy());
    // The first pointer change set it busy, and isBusy is false at the end, so the busy pointer
    // was restored after the run.
    EXPECT_TRUE(h.pointer.changes.front());
    EXPECT_FALSE(run.running());
}

TEST(BatchRun, SecondStartWhileWaitingInThePromptStartsNothing)
{
    BatchHarness h;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"x"});
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx"});
    int nestedPrompts = -1;
    // The hook only observes. On the first InputBox it clicks Start again from inside the prompt
    // and counts the prompts that nested click added. The nestedPrompts < 0 guard keeps it to one
    // nested click, and returning false lets every call succeed.
    h.world.failWhen = [&](const FakeCall &c) {
        if (c.op == FakeOp::InputBox && nestedPrompts < 0) {
            const std::size_t before = h.world.prompts.size();
            EXPECT_TRUE(run.running());
            run.PushButton2_Click(files);
            nestedPrompts = static_cast<int>(h.world.prompts.size() - before);
        }
        return false;
    };
    run.PushButton2_Click(files);
    // Zero means the nested click started nothing while running() was true.
    EXPECT_EQ(nestedPrompts, 0);
    EXPECT_EQ(h.world.instancesCreated, 1);
    EXPECT_EQ(h.texts_of_messages(), (std::vector<std::string>{"Done."}));
    EXPECT_FALSE(run.running());
}

TEST(BatchRun, FileThatCannotBeOpenedIsReportedOnceAndSkipped)
{
    BatchHarness h;
    h.world.putColumn("good.xlsx", u"Sheet1", 1, 1, {u"twin", u"twin"});
    // Only good.xlsx reaches the prompts, so two answers are enough; missing.xlsx fails when it is
    // opened.
    h.world.answers = {u"A1:A2", u"A1:A2"};
    batch::BatchRun run(h.services());
    FakeFileList files({"missing.xlsx", "good.xlsx"});
    run.PushButton2_Click(files);

    // The run goes on after the failed open: one report for the missing file, then Done for the
    // whole list.
    EXPECT_EQ(h.texts_of_messages(), (std::vector<std::string>{"report", "Done."}));
    EXPECT_EQ(h.messages.reportLines(), (std::vector<int>{114}));
    EXPECT_NE(h.messages.messages[0].text.find("'missing.xlsx' could not be found.\r\n"
                                               "in Veltrane2021/08/31.Form1.PushButton2_Click at line 114"),
              std::string::npos);
    EXPECT_EQ(h.world.saves, (std::map<std::string, int>{{"good.xlsx", 1}}));
    EXPECT_EQ(h.world.cell("good.xlsx", u"Sheet1", 2, 1)->fill, 3);
    EXPECT_EQ(h.world.instancesQuit, 1);
}

TEST(BatchRun, CancelledFirstPromptSavesTheFileUnchangedAndGoesOn)
{
    BatchHarness h;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"twin", u"twin"});
    h.world.putColumn("b.xlsx", u"Sheet1", 1, 1, {u"twin", u"twin"});
    const FakeBook before = h.world.files["a.xlsx"];
    // Cancel answers a.xlsx's first prompt and its second prompt is never asked, so the two
    // remaining answers both go to b.xlsx.
    h.world.answers = {std::nullopt, u"A1:A2", u"A1:A2"};
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx", "b.xlsx"});
    run.PushButton2_Click(files);

    // a.xlsx is saved once, yet its content equals the copy taken before the run: a cancelled file
    // is saved unchanged.
    EXPECT_EQ(h.world.files["a.xlsx"], before);
    EXPECT_EQ(h.world.saves["a.xlsx"], 1);
    EXPECT_EQ(h.world.instancesQuit, 2);
    EXPECT_EQ(h.world.cell("b.xlsx", u"Sheet1", 1, 1)->fill, 3);
    EXPECT_EQ(h.texts_of_messages(), (std::vector<std::string>{"Done."}));
}

TEST(BatchRun, SameFileTwiceIsComparedInTwoInstancesAndSavedTwice)
{
    BatchHarness h;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"twin", u"twin"});
    // Four answers, two for each instance of the same file.
    h.world.answers = {u"A1:A2", u"A1:A2", u"A1:A2", u"A1:A2"};
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx", "a.xlsx"});
    run.PushButton2_Click(files);

    EXPECT_EQ(h.world.instancesCreated, 2);
    EXPECT_EQ(h.world.saves["a.xlsx"], 2);
    EXPECT_EQ(h.world.prompts.size(), 4u);
    EXPECT_EQ(h.world.writes.size(), 30u); // the second run finds both cells filled
}

TEST(BatchRun, RunWithoutSavingComparesButWritesNothingToDisk)
{
    BatchHarness h;
    // Set before the run is built, because services() reads save when it is called.
    h.save = false;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"twin", u"twin"});
    const FakeBook before = h.world.files["a.xlsx"];
    h.world.answers = {u"A1:A2", u"A1:A2"};
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx"});
    run.PushButton2_Click(files);

    // The writes reached the in-memory workbook, but nothing was saved and the stored file still
    // equals its copy from before the run.
    EXPECT_EQ(h.world.writes.size(), 30u);
    EXPECT_TRUE(h.world.saves.empty());
    EXPECT_EQ(h.world.files["a.xlsx"], before);
    EXPECT_EQ(h.world.instancesQuit, 1);
}

TEST(BatchRun, FailingSaveAndQuitAreReportedWithTheirLines)
{
    BatchHarness h;
    h.world.putColumn("a.xlsx", u"Sheet1", 1, 1, {u"x"});
    // Both Save and Quit fail for the only file. Each failure is reported once, with its own line,
    // and the run still ends with Done and clears running().
    h.world.failWhen = [](const FakeCall &c) { return c.op == FakeOp::Save || c.op == FakeOp::Quit; };
    batch::BatchRun run(h.services());
    FakeFileList files({"a.xlsx"});
    run.PushButton2_Click(files);
    EXPECT_EQ(h.messages.reportLines(), (std::vector<int>{124, 126}));
    EXPECT_EQ(h.texts_of_messages().back(), "Done.");
    EXPECT_FALSE(run.running());
}

} // namespace
} // namespace veltrane::test
