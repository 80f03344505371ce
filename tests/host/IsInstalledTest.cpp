// The start-up check and the opening of a workbook in a fresh instance, over injected factories.
#include "host/IsInstalled.h"

#include "host/AppConfig.h"
#include "host/Error.h"
#include "host/xlsx/WorkbookWriter.h"
#include "host/xlsx/XlsxHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace veltrane;
using namespace veltrane::host;
namespace fs = std::filesystem;

namespace {

struct Shown
{
    std::string text, title;
    MessageIcon icon;
    MessageButtons buttons;
};

class RecordingSink : public MessageSink
{
public:
    std::vector<Shown> shown;
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override
    {
        shown.push_back({text, title, icon, buttons});
        return MessageResult::Ok;
    }
};

// Counts how often the host reports a visibility change or a quit, so the tests can tell whether
// an instance was shown or closed.
class CountingObserver : public HostObserver
{
public:
    int visibility = 0, quits = 0;
    void visibilityChanged(Application &, bool) override { ++visibility; }
    void quitting(Application &) override { ++quits; }
};

// Both this factory and the next stand for a missing spreadsheet application: one throws error
// 429, the other returns a null instance.
class FailingFactory : public ApplicationFactory
{
public:
    ApplicationPtr create() override { throw Error(429, "ActiveX component can't create object"); }
};

class NullFactory : public ApplicationFactory
{
public:
    ApplicationPtr create() override { return nullptr; }
};

// Counts the instances a real factory creates.
class CountingFactory : public ApplicationFactory
{
public:
    // Wraps the real factory so every instance it makes reports to the given observer.
    explicit CountingFactory(HostObserver *observer) : inner_(nullptr, observer) {}
    int created = 0;
    ApplicationPtr create() override
    {
        ++created;
        return inner_.create();
    }

private:
    xlsx::XlsxApplicationFactory inner_;
};

// The exact text CheckExcel must show: five paragraphs separated by blank CRLF lines.
const char *const kMessage =
    "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
    "1. Please make sure Excel is installed on this computer.\r\n\r\n"
    "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any interrupting "
    "window (such as an Excel file recovery window).\r\n\r\n"
    "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally without any "
    "interrupting messages.\r\n\r\n"
    "4. All versions of Excel are supported by this software except for the rare Excel Starter and Student editions.";

TEST(CheckExcelTest, NoInstanceShowsTheFiveParagraphsAndEndsTheProgram)
{
    FailingFactory failing;
    NullFactory empty;
    // A throwing factory and a null result must be handled identically. Each shows one message,
    // returns false, and calls the end callback exactly once.
    for (ApplicationFactory *factory : std::initializer_list<ApplicationFactory *>{&failing, &empty}) {
        RecordingSink sink;
        int ended = 0;
        EXPECT_FALSE(CheckExcel(*factory, sink, [&] { ++ended; }));
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, kMessage);
        // The message uses the application title, no icon and one Ok button.
        EXPECT_EQ(sink.shown[0].title, applicationTitle());
        EXPECT_EQ(sink.shown[0].icon, MessageIcon::None);
        EXPECT_EQ(sink.shown[0].buttons, MessageButtons::Ok);
        EXPECT_EQ(ended, 1);
    }
}

TEST(CheckExcelTest, AnInstanceIsReleasedUntouched)
{
    CountingObserver observer;
    CountingFactory factory(&observer);
    RecordingSink sink;
    int ended = 0;
    // On success no message is shown and the end callback is never called.
    EXPECT_TRUE(CheckExcel(factory, sink, [&] { ++ended; }));
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(observer.visibility, 0); // never shown
    EXPECT_EQ(observer.quits, 0);      // never told to quit
}

class OpenWorkbookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A random suffix keeps concurrent runs from sharing a folder. SetUp writes a one-sheet
        // workbook holding the text "apple".
        folder_ = fs::temp_directory_path() / ("veltrane-open-" + std::to_string(std::random_device()()));
        fs::create_directories(folder_);
        path_ = (folder_ / "book.xlsx").string();
        xlsx::NewCell apple;
        apple.text = u"apple";
        xlsx::writeNewWorkbook(path_, {{u"Sheet1", {apple}}});
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    std::string path_;
};

TEST_F(OpenWorkbookTest, EveryCallGivesItsOwnInvisibleInstance)
{
    CountingObserver observer;
    CountingFactory factory(&observer);
    ApplicationPtr first = OpenWorkbook(factory, path_);
    // While the first holds the file for a change, a second can only read it.
    EXPECT_THROW(OpenWorkbook(factory, path_), Error);
    ApplicationPtr second = OpenWorkbook(factory, path_, true);
    EXPECT_EQ(factory.created, 3);
    ASSERT_NE(first, second);
    // Both instances stay invisible, and each holds exactly one workbook whose full name is the
    // opened path.
    for (const ApplicationPtr &app : {first, second}) {
        EXPECT_FALSE(app->visible());
        ASSERT_EQ(app->workbooks().count(), 1);
        EXPECT_EQ(app->workbooks().item(1)->fullName(), path_);
    }
    first->quit();
    // Quitting the first instance leaves the second one's workbook open.
    EXPECT_EQ(second->workbooks().count(), 1); // the other instance lives on
}

TEST_F(OpenWorkbookTest, AFailedOpenPropagatesAndReleasesTheInstanceWithoutAQuit)
{
    CountingObserver observer;
    CountingFactory factory(&observer);
    try {
        OpenWorkbook(factory, (folder_ / "missing.xlsx").string());
        FAIL() << "no error";
    } catch (const Error &error) {
        // A missing file gives the file-not-found number, and the description names the file.
        EXPECT_EQ(error.number(), errnum::FileNotFound);
        EXPECT_NE(error.description().find("missing.xlsx"), std::string::npos);
    }
    // Exactly one instance was created for the failed open, and it was released without being told
    // to quit.
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(observer.quits, 0);

    // Factory failures, thrown or null, also reach the caller as an Error.
    FailingFactory failing;
    EXPECT_THROW(OpenWorkbook(failing, path_), Error);
    NullFactory empty;
    EXPECT_THROW(OpenWorkbook(empty, path_), Error);
}

} // namespace
