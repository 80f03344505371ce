// The error report convention: text layout, going on after a failure, failing tests of conditional steps.
#include "host/AppConfig.h"
#include "host/Error.h"
#include "host/ErrorTrap.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

struct RecordedMessage
{
    std::string text, title;
    MessageIcon icon;
    MessageButtons buttons;
};

// Records every message instead of showing a dialog, and always answers Ok.
class RecordingSink : public MessageSink
{
public:
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override
    {
        messages.push_back({text, title, icon, buttons});
        return MessageResult::Ok;
    }
    std::vector<RecordedMessage> messages;
};

TEST(ErrorReport, TextHasDescriptionTagLineAndSupportAddress)
{
    // The report joins the description, CRLF, the location tag followed by "at line N", two bare
    // CRs, and the support sentence. The tag's trailing space is what separates it from "at".
    EXPECT_EQ(errorReportText("Overflow", "in Veltrane2021/08/31.Excel.CreateFuzzyCompare ", 138, "help@example.org"),
              "Overflow\r\nin Veltrane2021/08/31.Excel.CreateFuzzyCompare at line 138\r\r"
              "Please email screenshot of this message to help@example.org");
    // locationTag puts a fixed prefix before the form and procedure names, joined by dots, and
    // ends with a space.
    EXPECT_EQ(locationTag("Form1", "Form_Load"), "in Veltrane2021/08/31.Form1.Form_Load ");
}

TEST(ErrorTrap, ReportsEachFailingStepAndGoesOn)
{
    RecordingSink sink;
    AppConfig config;
    config.supportAddress = "s@x";
    ErrorTrap trap(locationTag("Form1", "PushButton2_Click"), sink, config);
    std::vector<int> ran;
    // A failing step is reported and the next step still runs. Steps 100 and 104 run while 102
    // only produces a message.
    trap.step(100, [&] { ran.push_back(100); });
    trap.step(102, [&] { throw Error(53, "File not found"); });
    trap.step(104, [&] { ran.push_back(104); });
    // A failing test counts as true, so the step it guards runs.
    if (trap.test(106, []() -> bool { throw overflowError(); }))
        trap.step(108, [&] { ran.push_back(108); });
    if (trap.test(110, [] { return false; }))
        trap.step(112, [&] { ran.push_back(112); });

    EXPECT_EQ(ran, (std::vector<int>{100, 104, 108}));
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "File not found\r\nin Veltrane2021/08/31.Form1.PushButton2_Click at line 102\r\r"
                                     "Please email screenshot of this message to s@x");
    // Every report uses the same title, a warning icon and a single Ok button.
    EXPECT_EQ(sink.messages[0].title, "Application Error");
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(sink.messages[0].buttons, MessageButtons::Ok);
    EXPECT_NE(sink.messages[1].text.find("at line 106"), std::string::npos);
}

// An error inside a callee without a trap skips the rest of the callee and is reported at the caller's line.
TEST(ErrorTrap, UntrappedCalleeIsReportedAtCallersLine)
{
    RecordingSink sink;
    AppConfig config;
    // A bare tag is enough here, because only the layout around it is checked.
    ErrorTrap trap("in T.M.P ", sink, config);
    bool restOfCalleeRan = false;
    auto callee = [&] {
        throw std::bad_alloc();
        // This assignment is never reached once the throw leaves the callee. The flag proves that
        // nothing after the failure ran.
        restOfCalleeRan = true;
    };
    trap.step(124, callee);
    EXPECT_FALSE(restOfCalleeRan);
    ASSERT_EQ(sink.messages.size(), 1u);
    // A std::bad_alloc is reported as "Out of memory". rfind with position 0 checks only that the
    // text starts this way, ignoring the support sentence.
    EXPECT_EQ(sink.messages[0].text.rfind("Out of memory\r\nin T.M.P at line 124\r\r", 0), 0u);
}

TEST(ApplicationTitle, DropsTheLastWordAtLeastOnce)
{
    EXPECT_EQ(applicationTitle("Veltrane"), "Veltrane"); // no blank: kept whole
    EXPECT_EQ(applicationTitle("Veltrane Fuzzy Finder"), "Veltrane Fuzzy");
    // Nine words give seven, so a long title loses more than its last word.
    EXPECT_EQ(applicationTitle("Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"), "Alpha Beta Gamma Delta Epsilon Zeta Eta");
}

} // namespace
} // namespace veltrane
