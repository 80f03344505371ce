// The main window: start-up sequence and its reports, stored texts, the percentage check, Help, the title rule,
// hover pointers, closing, and "Start Comparing" against a small in-memory host.
#include "ListTestSupport.h"
#include "WindowTestSupport.h"

#include "ui/FileListController.h"
#include "ui/FileListWidget.h"
#include "ui/Form1.h"
#include "ui/Main.h"
#include "ui/WindowMessages.h"

#include "files/Samples.h"
#include "files/Settings.h"
#include "host/IsInstalled.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace veltrane;
using namespace veltrane::testing;
using namespace veltrane::ui;

namespace {

// Tag carried by each report that the start-up sequence raises; reportLines(kLoadTag) picks out
// the line numbers of just those reports, in the order they were shown.
const QString kLoadTag = QStringLiteral("in Veltrane2021/08/31.Form1.Form_Load ");

// A cursor file: one 16 x 16 32-bit image with its hot spot at (3, 2).
QByteArray cursorFileBytes()
{
    // The bytes are laid out little-endian, so the multi-byte header fields read back correctly
    // with the low byte first.
    QByteArray bytes;
    // Appends only the low 16 bits of v, low byte first; any higher bits are masked off.
    auto u16 = [&bytes](int v) {
        bytes.append(char(v & 0xff));
        bytes.append(char((v >> 8) & 0xff));
    };
    // Writes a 32-bit value as two 16-bit halves, low half first, which keeps the little-endian
    // order of u16.
    auto u32 = [&](int v) {
        u16(v & 0xffff);
        u16((v >> 16) & 0xffff);
    };
    // The image takes 16 × 16 pixels at 4 bytes each, which is 1024 bytes. The 1-bit mask takes 16
    // rows of 4 bytes each, because each row is padded to 32 bits, which is 64 bytes.
    const int pixels = 16 * 16 * 4;
    const int mask = 16 * 4;
    // The directory header is 6 bytes: a reserved zero, the resource type and an entry count of
    // one.
    u16(0);
    u16(2); // cursor
    u16(1);
    // The one directory entry begins with width 16, height 16, no palette and a reserved zero; the
    // hot-spot fields follow.
    bytes.append(char(16));
    bytes.append(char(16));
    bytes.append(char(0));
    bytes.append(char(0));
    u16(3); // hot spot x
    u16(2); // hot spot y
    // The entry's data size is 40 + 1024 + 64 = 1128 bytes. Its offset is 22, which is the 6-byte
    // header plus the 16-byte entry, so the image starts right after the directory.
    u32(40 + pixels + mask);
    u32(22);
    u32(40); // BITMAPINFOHEADER
    u32(16);
    u32(32); // twice the height: image and mask
    u16(1);
    u16(32);
    // No compression, then the image size, then four zero fields for resolution and colour counts,
    // which closes the 40-byte header.
    u32(0);
    u32(pixels + mask);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    // Every third pixel is opaque black (alpha 0xff) and the rest are fully transparent, so the
    // picture has visible content.
    for (int i = 0; i < 16 * 16; ++i)
        u32(i % 3 == 0 ? int(0xff000000u) : 0x00000000);
    // An all-zero mask follows the pixels, completing the 1128 bytes the entry announced.
    bytes.append(QByteArray(mask, '\0'));
    return bytes;
}

// Creates any missing parent folders first, so callers can write to nested paths such as
// "Samples/..." or "x/o.cjs" inside a fresh temporary folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Each test builds a Form1 through makeForm, whose services read the fields below. A test
// therefore sets those fields before it creates the form, and init restores them all before the
// next test.
class Form1Test : public QObject
{
    Q_OBJECT

    std::optional<SettingsSandbox> sandbox_;
    // Stands in for the folder the program runs from; samples, the skin and the hand cursor are
    // written here. cleanup drops it, which deletes its contents.
    std::optional<QTemporaryDir> programFolder_;
    // Collects each message the form raises instead of showing it, so tests can check text, title,
    // icon and buttons.
    RecordingMessages messages_;
    // Non-owning pointer to the last factory that makeFactory built; the form owns that factory.
    // Start-up's host check builds one, so after Form_Load this points at it.
    FakeFactory *factory_ = nullptr;
    // Copied into each new factory as it is built, so it must be set before Form_Load runs the
    // host check.
    bool hostUnavailable_ = false;
    // Collects every address the form asks to open, in order; nothing is really opened.
    QList<QUrl> opened_;
    // Counts calls to endProgram; closing the window should make exactly one.
    int ended_ = 0;
    // Counts calls to recordSampleFiles, the step that records the sample files.
    int recorded_ = 0;
    // Optional extra work for each recording call. Tests use it to write a sample or to throw,
    // which shows how start-up reacts to each outcome.
    std::function<void()> recordHook_;
    // Value the form's random source returns; 0.5 keeps the vendor page from opening.
    double draw_ = 0.5;
    std::string productName_{kProductName};
    // Address handed to the form as its vendor page; one test swaps it for a non-web address.
    std::string vendorAddress_ = "https://www.kestrelby.com/veltrane";

    // Each lambda captures this and reads the fields when it is called, not when the form is
    // built. A later change to draw_ or recordHook_ still counts, as long as it happens before the
    // step that uses it.
    std::unique_ptr<Form1> makeForm()
    {
        Form1Services services;
        services.programFolder = programFolder_->path();
        services.config.vendorPageAddress = vendorAddress_;
        services.productName = productName_;
        services.messages = &messages_;
        // Each factory the form asks for gets the current hostUnavailable_ flag and becomes
        // factory_. Ownership passes to the form through the unique_ptr that is returned.
        services.makeFactory = [this](host::RangePrompt *prompt, host::HostObserver *observer) {
            auto factory = std::make_unique<FakeFactory>(prompt, observer);
            factory->unavailable = hostUnavailable_;
            factory_ = factory.get();
            return std::unique_ptr<host::ApplicationFactory>(std::move(factory));
        };
        services.recordSampleFiles = [this] {
            ++recorded_;
            if (recordHook_)
                recordHook_();
        };
        // The form draws its random value from draw_, so a test fixes the outcome of the
        // vendor-page draw.
        services.random = [this] { return draw_; };
        services.openUrl = [this](const QUrl &url) { opened_ << url; };
        services.endProgram = [this] { ++ended_; };
        return std::make_unique<Form1>(services);
    }

    // A loaded, shown and active window.
    std::unique_ptr<Form1> shownForm()
    {
        auto form = makeForm();
        // Returns null if start-up fails, for example without a spreadsheet host, or if the window
        // never becomes active; callers check the result with QVERIFY(form).
        if (!form->Form_Load())
            return nullptr;
        form->showCentred();
        if (!QTest::qWaitForWindowActive(form.get()))
            return nullptr;
        return form;
    }

    // Makes a sample file and records it as the only sample.
    void recordSample(const QString &name)
    {
        // Writes an empty file at Samples/<name> under the program folder. It then stores the
        // scrambled path as the whole Snapshot value, replacing any earlier record, so that sample
        // is the only one recorded.
        const QString path = programFolder_->filePath(QStringLiteral("Samples/") + name);
        writeFile(path, QByteArray());
        files::Settings().write(files::keys::Snapshot, files::ScrambleText(path, files::kScrambleKey));
    }

private slots:
    // Runs before every test. It gives a fresh settings sandbox and program folder and resets each
    // field to its default, so no stored setting, hook or recorded message carries over.
    void init()
    {
        sandbox_.emplace();
        programFolder_.emplace();
        messages_.shown.clear();
        messages_.onShow = nullptr;
        factory_ = nullptr;
        hostUnavailable_ = false;
        opened_.clear();
        ended_ = 0;
        recorded_ = 0;
        recordHook_ = nullptr;
        draw_ = 0.5;
        productName_ = std::string(kProductName);
        vendorAddress_ = "https://www.kestrelby.com/veltrane";
    }

    // Drops the program folder before the settings sandbox, the reverse of the order init creates
    // them.
    void cleanup()
    {
        programFolder_.reset();
        sandbox_.reset();
    }

    void firstStartOnEmptySettings()
    {
        // The hook leaves a sample recorded, so the start-up check that follows finds the Snapshot
        // filled and records only once.
        recordHook_ = [this] { recordSample(QStringLiteral("one.xlsx")); };
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QVERIFY(messages_.shown.isEmpty());
        QCOMPARE(recorded_, 1);
        QCOMPARE(form->windowTitle(), QStringLiteral("Veltrane"));
        QVERIFY(!form->windowIcon().isNull());
        QCOMPARE(form->Combo1->count(), 2);
        QCOMPARE(form->Combo1->itemText(0), kModeOneRange);
        QCOMPARE(form->Combo1->itemText(1), kModeTwoRanges);
        QCOMPARE(form->Combo1->currentText(), kModeOneRange);
        QCOMPARE(form->Text1->text(), QStringLiteral("75"));
        QCOMPARE(form->ListView1->columnCount(), 1);
        QCOMPARE(form->ListView1->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        QCOMPARE(form->ListView1->columnWidth(0), 466);
        QCOMPARE(form->ListView1->toolTip(), kListViewTip);
        QCOMPARE(form->pointer(), Form1::Pointer::Default);
        QVERIFY(!form->hasHandCursor());
        QVERIFY(!form->skinned());
        QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(form->Frame1->palette().color(QPalette::Window), QColor(Qt::white));
        // The host check leaves one instance behind, never shown and never sent a quit.
        QCOMPARE(factory_->created.size(), std::size_t(1)); // the host check made one instance and let it go
        QVERIFY(!factory_->created.front()->visible());
        QVERIFY(!factory_->created.front()->quitted);

        // A second start finds the samples recorded and does not record again.
        form.reset();
        // Created after the first form is gone. The Snapshot written by the hook is still in the
        // sandboxed settings, so recording is skipped and the count stays at 1.
        auto second = makeForm();
        QVERIFY(second->Form_Load());
        QCOMPARE(recorded_, 1);
    }

    // A record none of whose samples is there any more (the samples' folder moved) is made again at the start; one
    // with a sample left is kept.
    void outdatedSampleRecordIsMadeAgain()
    {
        // one.xlsx is recorded and then deleted, so no recorded sample exists any more. The hook
        // then records two.xlsx when start-up records again.
        recordSample(QStringLiteral("one.xlsx"));
        recordHook_ = [this] { recordSample(QStringLiteral("two.xlsx")); };
        QVERIFY(QFile::remove(programFolder_->filePath(QStringLiteral("Samples/one.xlsx"))));
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(recorded_, 1);
        QCOMPARE(files::recordedSampleFiles(files::Settings()),
                 QStringList{programFolder_->filePath(QStringLiteral("Samples/two.xlsx"))});
        QVERIFY(messages_.shown.isEmpty());
    }

    // With no hook, recording leaves the Snapshot empty. Start-up then records a second time
    // within the same load, giving a count of 2 and no message.
    void recordingThatLeavesSnapshotEmptyRunsTwicePerStart()
    {
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(recorded_, 2);
        QVERIFY(messages_.shown.isEmpty());
    }

    // The stored mode is a valid entry, while the stored percentage "abc" is not a number. Both
    // are shown as stored, and loading neither reports them nor writes them back differently.
    void storedTextsRestoredWithoutMessage()
    {
        files::Settings settings;
        settings.write(files::keys::Option, kModeTwoRanges);
        settings.write(files::keys::Percentage, QStringLiteral("abc"));
        recordSample(QStringLiteral("one.xlsx"));
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(form->Combo1->currentText(), kModeTwoRanges);
        QCOMPARE(form->Text1->text(), QStringLiteral("abc"));
        QCOMPARE(form->modeText(), kModeTwoRanges.toStdU16String());
        QCOMPARE(form->percentageText(), std::u16string(u"abc"));
        QVERIFY(messages_.shown.isEmpty()); // a rejected text is only reported when the box loses the focus
        // The sample recorded beforehand keeps start-up from recording at all.
        QCOMPARE(recorded_, 0);
        QCOMPARE(settings.read(files::keys::Option, {}), kModeTwoRanges);
    }

    // A stored mode that matches no entry is reported once, under the line number the test lists.
    // The box keeps its first entry, and start-up goes on to fill the percentage.
    void unknownStoredModeIsReportedAndTheFirstEntryHolds()
    {
        files::Settings().write(files::keys::Option, QStringLiteral("Compare everything"));
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(messages_.reportLines(kLoadTag), QList<int>{136});
        QCOMPARE(form->Combo1->currentText(), kModeOneRange);
        QCOMPARE(form->Text1->text(), QStringLiteral("75")); // the steps after it ran
    }

    // Rects in the table are in design coordinates. The loop shifts those whose parent is the
    // window itself down by the menu bar's height, while widgets inside a frame keep their rect as
    // listed.
    void layoutFollowsTheDesign()
    {
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        // The menu bar spans the top; the controls keep their sizes and places relative to each other below it, and
        // the window is taller by the bar's height and by the strip of the run's progress bar.
        const int bar = form->menuBarHeight();
        QVERIFY(bar > 0);
        QCOMPARE(form->menuBar->geometry(), QRect(0, 0, 536, bar));
        // 431 is the designed client height, 24 is the strip for the run's progress bar, and the
        // menu bar is added on top. Equal minimum and maximum sizes mean the window cannot be
        // resized.
        QCOMPARE(form->size(), QSize(536, 431 + 24 + bar));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QStringList menus;
        for (QAction *menu : form->menuBar->actions())
            menus << menu->text();
        QCOMPARE(menus, (QStringList{QStringLiteral("&Options"), QStringLiteral("&Tools"), QStringLiteral("&Help")}));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(form->font().family(), QStringLiteral("Arial"));
        QVERIFY(form->font().bold());
        QCOMPARE(form->font().pointSize(), 9);

        struct Place
        {
            QWidget *widget;
            QString text;
            QRect rect;
        };
        const QList<Place> places = {
            {form->PushButton4, QStringLiteral("Help"), {8, 8, 520, 27}},
            {form->ListView1, {}, {8, 42, 520, 163}},
            {form->PushButton1, QStringLiteral("Add Excel Files"), {8, 212, 256, 27}},
            {form->PushButton5, QStringLiteral("Add All Excel Files In Folder"), {272, 212, 256, 27}},
            {form->PushButton7, QStringLiteral("Clear List"), {8, 246, 256, 27}},
            {form->PushButton3, QStringLiteral("Load Sample/Example Files"), {272, 246, 256, 27}},
            {form->Frame2, QStringLiteral("Highlight Cells That Match By This Percent Of Cell Content"), {8, 278, 520, 53}},
            {form->Text1, {}, {16, 20, 489, 23}},
            {form->Frame1, QStringLiteral("Option"), {8, 334, 520, 53}},
            {form->Combo1, {}, {16, 20, 488, 23}},
            {form->PushButton2, QStringLiteral("Start Comparing"), {8, 396, 520, 27}},
            {form->runProgress, {}, {8, 427, 520, 20}}, // whole, under Start Comparing, inside the window
        };
        // A widget counts as "in a frame" when its parent is not the window itself. For Text1 and
        // Combo1 that parent is their group box, so their rects are compared unshifted.
        for (const Place &place : places) {
            // Text1 and Combo1 stand inside their frames.
            const bool inFrame = place.widget->parentWidget() != form.get();
            QCOMPARE(place.widget->geometry(), inFrame ? place.rect : place.rect.translated(0, bar));
            // The text check runs only for buttons and the title check only for group boxes; the
            // list, boxes and bar are checked by geometry alone.
            if (auto *button = qobject_cast<QPushButton *>(place.widget))
                QCOMPARE(button->text(), place.text);
            if (auto *frame = qobject_cast<QGroupBox *>(place.widget))
                QCOMPARE(frame->title(), place.text);
        }

        // Tab order from 0: the list, Help, the four list buttons, the percentage, the mode, Start Comparing.
        const QList<QWidget *> order = {form->ListView1,   form->PushButton4, form->PushButton1,
                                        form->PushButton5, form->PushButton7, form->PushButton3,
                                        form->Text1,       form->Combo1,      form->PushButton2};
        // Each pair of neighbours in the list is checked: walking the focus chain from one widget
        // must reach the next.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget *next = order[i]->nextInFocusChain();
            // Widgets that cannot take focus, or that pass it on through a proxy, are skipped, so
            // only the places Tab actually stops at are compared.
            while (next->focusPolicy() == Qt::NoFocus || next->focusProxy())
                next = next->nextInFocusChain();
            QCOMPARE(next->objectName(), order[i + 1]->objectName());
        }
    }

    void windowIsCentredWhenShown()
    {
        auto form = shownForm();
        QVERIFY(form);
        // The frame's centre must lie within 2 pixels of the available screen's centre across, and
        // within 20 pixels down.
        const QRect screen = form->screen()->availableGeometry();
        QVERIFY(qAbs(form->frameGeometry().center().x() - screen.center().x()) <= 2);
        QVERIFY(qAbs(form->frameGeometry().center().y() - screen.center().y()) <= 20);
        // Shown, the list's one column keeps its 7000 twips instead of stretching over the view.
        QCOMPARE(form->ListView1->header()->sectionSize(0), 466);
    }

    // Accepted values lie from 1 to 100 inclusive, fractions included. A leading blank and a
    // trailing percent sign are tolerated. Zero, values just outside the range (0.5, 100.1, 101),
    // non-numbers, empty text and an exponent too large for a double are rejected.
    void percentageCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("100") << "100" << true;
        QTest::newRow("99.5") << "99.5" << true;
        QTest::newRow("leading blank") << " 50" << true;
        QTest::newRow("percent sign") << "50%" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("0.5") << "0.5" << false;
        QTest::newRow("100.1") << "100.1" << false;
        QTest::newRow("101") << "101" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("overflowing exponent") << "1e999" << false;
    }

    // For each row the text is typed into a focused percentage box and Tab is pressed. A rejected
    // text raises exactly one plain OK message and takes the focus back; an accepted one lets the
    // focus move on to the mode box.
    void percentageCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        auto form = shownForm();
        QVERIFY(form);
        form->Text1->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(form->Text1->hasFocus());
        form->Text1->setText(text);
        QTest::keyClick(form->Text1, Qt::Key_Tab); // the focus moves on to the mode box
        if (accepted) {
            QVERIFY(messages_.shown.isEmpty());
            QTRY_VERIFY(form->Combo1->hasFocus());
        } else {
            QCOMPARE(messages_.shown.size(), 1);
            const Shown &m = messages_.shown.front();
            QCOMPARE(m.text, QStringLiteral("Percentage value must be between 1 to 100"));
            QCOMPARE(m.title, QStringLiteral("Veltrane"));
            QCOMPARE(m.icon, MessageIcon::None);
            QCOMPARE(m.buttons, MessageButtons::Ok);
            QTRY_VERIFY(form->Text1->hasFocus());
        }
        // In both outcomes the text stays as typed and is stored as typed; the check never
        // rewrites either.
        QCOMPARE(form->Text1->text(), text); // never corrected
        QCOMPARE(files::Settings().read(files::keys::Percentage, {}), text);
    }

    // "0" is rejected when the click on Help takes the focus away. The message shows, the focus
    // returns to the box, and Help's clicked signal never fires for that click.
    void rejectedPercentageSwallowsTheClickThatTookTheFocus()
    {
        auto form = shownForm();
        QVERIFY(form);
        QSignalSpy helpClicks(form->PushButton4, &QPushButton::clicked);
        form->Text1->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(form->Text1->hasFocus());
        form->Text1->setText(QStringLiteral("0"));
        QTest::mouseClick(form->PushButton4, Qt::LeftButton);
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown.front().text, QStringLiteral("Percentage value must be between 1 to 100"));
        QTRY_VERIFY(form->Text1->hasFocus());
        QCOMPARE(helpClicks.count(), 0);
        // The next click acts as usual.
        form->Text1->setText(QStringLiteral("50"));
        QTest::mouseClick(form->PushButton4, Qt::LeftButton);
        QCOMPARE(helpClicks.count(), 1);
    }

    // The spy collects every settingWritten call. Only those for the Percentage key are kept, and
    // each keystroke should add one with the text as it stands after that key.
    void everyKeystrokeWritesThePercentage()
    {
        auto form = shownForm();
        QVERIFY(form);
        form->Text1->clear();
        QSignalSpy writes(form.get(), &Form1::settingWritten);
        form->Text1->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(form->Text1, QStringLiteral("100"));
        QList<QString> written;
        for (const auto &call : writes)
            if (call.at(0).toString() == files::keys::Percentage)
                written << call.at(1).toString();
        // Typing "100" into the cleared box writes "1", then "10", then "100", so the settings
        // hold the final text.
        QCOMPARE(written, (QList<QString>{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100")}));
        QCOMPARE(files::Settings().read(files::keys::Percentage, {}), QStringLiteral("100"));
    }

    void choosingAModeWritesIt()
    {
        auto form = shownForm();
        QVERIFY(form);
        form->Combo1->setFocus(Qt::OtherFocusReason);
        // Down moves the mode box to its second entry, and that choice is written at once, with no
        // message.
        QTest::keyClick(form->Combo1, Qt::Key_Down);
        QCOMPARE(form->Combo1->currentText(), kModeTwoRanges);
        QCOMPARE(files::Settings().read(files::keys::Option, {}), kModeTwoRanges);
        QVERIFY(messages_.shown.isEmpty());
    }

    // The form is loaded but never shown; the simulated click still reaches Help and raises the
    // tip as a plain OK message.
    void helpShowsTheTip()
    {
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QTest::mouseClick(form->PushButton4, Qt::LeftButton);
        QCOMPARE(messages_.shown.size(), 1);
        const Shown &m = messages_.shown.front();
        QCOMPARE(m.text, QStringLiteral("Cell back color must be white to get a fuzzy match"));
        QCOMPARE(m.title, QStringLiteral("Veltrane"));
        QCOMPARE(m.icon, MessageIcon::None);
        QCOMPARE(m.buttons, MessageButtons::Ok);
    }

    void helpMenuShowsTheTipAndTheVersion()
    {
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        form->tipAction->trigger();
        form->aboutAction->trigger();
        QCOMPARE(messages_.shown.size(), 2);
        QCOMPARE(messages_.shown[0].text, QStringLiteral("Cell back color must be white to get a fuzzy match"));
        QCOMPARE(messages_.shown[1].title, QStringLiteral("About Veltrane"));
        // The about text starts with the product name and the build's version, followed by a CR
        // line break.
        QVERIFY(messages_.shown[1].text.startsWith(QStringLiteral("Veltrane " VELTRANE_VERSION "\r")));
    }

    // The option is off by default, stored under its own key at each change and read back at the next start; a
    // stored value other than "true" leaves it off.
    void reviewOptionIsStoredAndRestored()
    {
        {
            auto form = makeForm();
            QVERIFY(form->Form_Load());
            QVERIFY(form->reviewBeforeSavingAction->isCheckable());
            QVERIFY(!form->reviewBeforeSavingAction->isChecked());
            QVERIFY(!form->workbookWindows().reviewBeforeSaving());
            // The default "unset" can only come back if the key is missing, which proves that
            // loading stored nothing for this option.
            QCOMPARE(files::Settings().read(files::keys::ReviewBeforeSaving, QStringLiteral("unset")),
                     QStringLiteral("unset")); // loading wrote nothing
            form->reviewBeforeSavingAction->trigger();
            QVERIFY(form->workbookWindows().reviewBeforeSaving());
            QCOMPARE(files::Settings().read(files::keys::ReviewBeforeSaving, {}), QStringLiteral("true"));
        }
        auto again = makeForm();
        QVERIFY(again->Form_Load());
        QVERIFY(again->reviewBeforeSavingAction->isChecked());
        QVERIFY(again->workbookWindows().reviewBeforeSaving());
        again->reviewBeforeSavingAction->trigger();
        QCOMPARE(files::Settings().read(files::keys::ReviewBeforeSaving, {}), QStringLiteral("false"));

        // Any stored value other than "true" leaves the option unchecked at the next start, and no
        // message is raised.
        files::Settings().write(files::keys::ReviewBeforeSaving, QStringLiteral("yes please"));
        auto odd = makeForm();
        QVERIFY(odd->Form_Load());
        QVERIFY(!odd->reviewBeforeSavingAction->isChecked());
        QVERIFY(messages_.shown.isEmpty());
    }

    // Removing marks asks nothing of an empty list, and nothing at all while a run or an import holds the window.
    void removeMarksWaitsForAListAndAFreeWindow()
    {
        // The list starts empty, so the action only reports "No files added.", and the
        // last-results action stays disabled because nothing has been compared yet.
        auto form = shownForm();
        QVERIFY(form);
        form->removeMarksAction->trigger();
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown[0].text, QStringLiteral("No files added."));
        QVERIFY(!form->lastResultsAction->isEnabled()); // nothing compared yet

        form->ListView1->addItem(programFolder_->filePath(QStringLiteral("book.xlsx")));
        // The window itself and its import pointer each hold the busy state on their own. While
        // either one holds it, the action is disabled, and calling the method directly raises
        // nothing, so the message count stays at 1.
        for (BusyPointer *hold : {static_cast<BusyPointer *>(form.get()), &form->importPointer()}) {
            hold->setBusy(true);
            QVERIFY(!form->removeMarksAction->isEnabled());
            form->removeMarksFromListedWorkbooks();
            QCOMPARE(messages_.shown.size(), 1);
            hold->setBusy(false);
            QVERIFY(form->removeMarksAction->isEnabled());
        }
    }

    void settingsFolderOpensWhereTheSettingsAre()
    {
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        form->settingsFolderAction->trigger();
        QCOMPARE(opened_.size(), 1);
        const QString folder = opened_.front().toLocalFile();
        // The opened address must be the local folder beside the sandboxed settings, and that
        // folder must exist by the time it is opened.
        QCOMPARE(QFileInfo(folder).absoluteFilePath(),
                 QFileInfo(sandbox_->dir.filePath(QStringLiteral("Kestrelby"))).absoluteFilePath());
        QVERIFY(QFileInfo(folder).isDir());
    }

    // A one-word name keeps its word, so a name is never emptied. Otherwise the last word is
    // dropped, and a long name is first cut to 40 characters. The 57-character row cut at 40 ends
    // partway through a word, and dropping that partial word leaves the expected five words.
    void titleRule_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word") << "Veltrane" << "Veltrane";
        QTest::newRow("short, last word still dropped") << "Veltrane Fuzzy Match" << "Veltrane Fuzzy";
        QTest::newRow("long, cut to 40") << "Veltrane Fuzzy Duplicate Finder For Spreadsheet Workbooks"
                                         << "Veltrane Fuzzy Duplicate Finder For";
    }

    void titleRule()
    {
        QFETCH(QString, product);
        QFETCH(QString, title);
        productName_ = product.toStdString();
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        // Only the message title follows the rule; the window caption shows the whole product
        // name.
        QCOMPARE(form->windowTitle(), product); // the caption keeps the whole name
        form->PushButton4_Click();
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown.front().title, title);
        QVERIFY(title.size() <= 40);
    }

    // Each fault gives the report line numbers that start-up must raise, in order; the failing
    // recording gives two reports.
    void startUpReports_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("skin that is not a style sheet") << "skin" << QList<int>{102};
        QTest::newRow("hand cursor that is not a picture") << "cursor" << QList<int>{106};
        QTest::newRow("vendor page that is not a web address") << "vendor" << QList<int>{108};
        QTest::newRow("sample recording fails") << "samples" << QList<int>{108, 124};
    }

    // A failing step is reported with its line and start-up goes on with the next step to the end.
    void startUpReports()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, lines);
        if (fault == QLatin1String("skin"))
            writeFile(programFolder_->filePath(QStringLiteral("x/o.cjs")), QByteArray("QWidget { color: \xff\xfe"));
        if (fault == QLatin1String("cursor"))
            writeFile(programFolder_->filePath(QStringLiteral("HAND-M.CUR")), QByteArray("not a cursor"));
        if (fault == QLatin1String("vendor")) {
            // The address is a local file path rather than a web address. With draw_ set so the
            // page would open, the address is reported instead and nothing opens.
            vendorAddress_ = "file:///etc/passwd";
            draw_ = 0.06; // the one draw in a hundred that opens the page
        }
        if (fault == QLatin1String("samples"))
            recordHook_ = [] { throw Error(errnum::PathNotFound, "Path not found"); };
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(messages_.reportLines(kLoadTag), lines);
        // One shown message per report line; the first is a warning whose text ends with the
        // support request.
        QCOMPARE(messages_.shown.size(), lines.size());
        const Shown &report = messages_.shown.front();
        QCOMPARE(report.icon, MessageIcon::Warning);
        QVERIFY(report.text.endsWith(QStringLiteral("\r\rPlease email screenshot of this message to support@kestrelby.com")));
        QVERIFY(opened_.isEmpty());
        // Everything after the failing step ran.
        QCOMPARE(form->windowTitle(), QStringLiteral("Veltrane"));
        QCOMPARE(form->ListView1->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        QCOMPARE(form->Combo1->count(), 2);
        QCOMPARE(form->Text1->text(), QStringLiteral("75"));
        QCOMPARE(factory_->created.size(), std::size_t(1));
    }

    // Both files sit where start-up looks for them. The sheet contains a comment holding a brace,
    // yet it is applied whole and nothing is reported.
    void skinAndHandCursorBesideTheProgram()
    {
        writeFile(programFolder_->filePath(QStringLiteral("x/o.cjs")),
                  QByteArray("QPushButton { border: 1px solid #3050a0; /* } */ }"));
        writeFile(programFolder_->filePath(QStringLiteral("HAND-M.CUR")), cursorFileBytes());
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QVERIFY(messages_.shown.isEmpty());
        QVERIFY(form->skinned());
        QVERIFY(form->styleSheet().contains(QStringLiteral("#3050a0")));
        // A skinned window and both its frames take the platform's button colour for their
        // background, where the plain window uses white.
        const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
        QCOMPARE(form->palette().color(QPalette::Window), buttonFace);
        QCOMPARE(form->Frame1->palette().color(QPalette::Window), buttonFace);
        QCOMPARE(form->Frame2->palette().color(QPalette::Window), buttonFace);
        QVERIFY(form->hasHandCursor());
        // The hand cursor is built from the file's picture and keeps the hot spot (3, 2) that
        // cursorFileBytes wrote.
        QCOMPARE(form->customCursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form->customCursor().hotSpot(), QPoint(3, 2));
    }

    // Per the row names, the random value maps to a draw from 1 to 100, and only a draw of 7 opens
    // the vendor page. 0.0699 still draws 7, while 0.07 already draws 8.
    void vendorPageDraw_data()
    {
        QTest::addColumn<double>("r");
        QTest::addColumn<bool>("opens");
        QTest::newRow("0 draws 1") << 0.0 << false;
        QTest::newRow("0.06 draws 7") << 0.06 << true;
        QTest::newRow("0.0699 draws 7") << 0.0699 << true;
        QTest::newRow("0.07 draws 8") << 0.07 << false;
        QTest::newRow("0.999 draws 100") << 0.999 << false;
    }

    void vendorPageDraw()
    {
        QFETCH(double, r);
        QFETCH(bool, opens);
        draw_ = r;
        auto form = makeForm();
        QVERIFY(form->Form_Load());
        QCOMPARE(opened_.size(), opens ? 1 : 0);
        // When the page opens, it is the address from the services, opened once and without any
        // message.
        if (opens)
            QCOMPARE(opened_.front(), QUrl(QStringLiteral("https://www.kestrelby.com/veltrane")));
        QVERIFY(messages_.shown.isEmpty());
    }

    void noSpreadsheetHostEndsBeforeTheWindowShows()
    {
        hostUnavailable_ = true;
        auto form = makeForm();
        // Form_Load returns false and the window stays hidden. The one message raised is the host
        // module's unavailable text under the plain product title.
        QVERIFY(!form->Form_Load());
        QCOMPARE(messages_.shown.size(), 1);
        const Shown &m = messages_.shown.front();
        QCOMPARE(m.text, QString::fromStdString(host::hostUnavailableMessage()));
        QCOMPARE(m.title, QStringLiteral("Veltrane"));
        QCOMPARE(m.icon, MessageIcon::None);
        QVERIFY(!form->isVisible());
    }

    // With the hand cursor present, hovering a button gives the custom pointer, while frames, the
    // bare window and the menu bar give the default one. Once busy, every hover keeps the wait
    // cursor.
    void hoverNeverReplacesTheBusyPointer()
    {
        writeFile(programFolder_->filePath(QStringLiteral("HAND-M.CUR")), cursorFileBytes());
        auto form = shownForm();
        QVERIFY(form);
        // The window's own background starts below the menu bar.
        const int bar = form->menuBarHeight();
        // Sends a synthetic move to (5, 5) in the widget's own coordinates. For the window itself
        // the point is moved below the menu bar, so it lands on the window's background rather
        // than on the bar.
        auto moveOver = [bar](QWidget *widget) {
            const QPointF at(5, 5 + (qobject_cast<Form1 *>(widget) ? bar : 0));
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        };
        moveOver(form->PushButton1);
        QCOMPARE(form->pointer(), Form1::Pointer::Custom);
        QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
        moveOver(form->Frame1);
        QCOMPARE(form->pointer(), Form1::Pointer::Default);
        moveOver(form->PushButton2);
        QCOMPARE(form->pointer(), Form1::Pointer::Custom);
        moveOver(form.get());
        QCOMPARE(form->pointer(), Form1::Pointer::Default);
        // Going from a button straight onto the menu bar must still drop the custom pointer.
        moveOver(form->PushButton2);
        moveOver(form->menuBar);
        QCOMPARE(form->pointer(), Form1::Pointer::Default);

        form->setBusy(true);
        QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
        for (QWidget *w : {static_cast<QWidget *>(form->PushButton4), static_cast<QWidget *>(form->Frame2),
                           static_cast<QWidget *>(form.get()), static_cast<QWidget *>(form->menuBar)}) {
            moveOver(w);
            QCOMPARE(form->pointer(), Form1::Pointer::Busy);
            QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
        }
        form->setBusy(false);
        QVERIFY(!form->isBusy());
    }

    // A run and a folder import hold the busy state each on their own: an import that ends during a run leaves the
    // list locked against removal until the run ends, and the other way round.
    void busyStateHeldWhileARunOrAnImportGoes()
    {
        auto form = shownForm();
        QVERIFY(form);
        const QString folder = programFolder_->filePath(QStringLiteral("books"));
        writeFile(folder + QStringLiteral("/a.xlsx"), QByteArray());
        // Scripted dialogs answer the folder import with the books folder and an "xl*" pattern, so
        // the import adds a.xlsx without any real dialog opening.
        veltrane::testing::ScriptedListDialogs dialogs;
        dialogs.extension = QStringLiteral("xl*");
        dialogs.folder = folder;
        form->fileListController()->setDialogs(&dialogs);

        form->setBusy(true); // a run starts
        // A folder import still adds its file while a run holds the busy state, and the wait
        // cursor stays in place.
        form->fileListController()->PushButton5_Click();
        QCOMPARE(form->ListView1->count(), 1);
        QVERIFY(form->isBusy());
        QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
        // Clearing the list and removing the selected item are both refused while the run holds
        // the window, so the one file stays.
        form->ListView1->clearList();
        form->ListView1->setCurrentItem(form->ListView1->topLevelItem(0));
        form->ListView1->removeSelected();
        QCOMPARE(form->ListView1->count(), 1);
        form->setBusy(false); // the run ends
        QVERIFY(!form->isBusy());

        // The import takes hold before the run starts and lets go after the run ends. The window
        // stays busy until the last holder releases, and only then does the pointer go back to
        // default and clearing work again.
        form->importPointer().setBusy(true); // an import goes on while a run starts and ends
        form->setBusy(true);
        form->setBusy(false);
        QVERIFY(form->isBusy());
        form->importPointer().setBusy(false);
        QVERIFY(!form->isBusy());
        QCOMPARE(form->pointer(), Form1::Pointer::Default);
        form->ListView1->clearList();
        QCOMPARE(form->ListView1->count(), 0);
        // The dialogs object is local to this test, so the controller's pointer to it is cleared
        // before it goes out of scope.
        form->fileListController()->setDialogs(nullptr);
    }

    void closingEndsTheProgramAndClosesTheWorkbookWindows()
    {
        auto form = shownForm();
        QVERIFY(form);
        FakeApplication app(&form->workbookWindows(), &form->workbookWindows());
        app.makeSheets = [](FakeWorkbookView &view) { view.sheets.push_back({u"Sheet1", false, {}}); };
        app.open("/tmp/book.xlsx", false);
        app.setVisible(true);
        // A QPointer reads as null if closing deletes the window, so the visibility check after
        // close covers both a deleted and a hidden window.
        QPointer<WorkbookWindow> window = form->workbookWindows().windowFor(app);
        QVERIFY(window && window->isVisible());
        form->close();
        QCOMPARE(ended_, 1);
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!form->isVisible());
        // Closing ends the program once and closes the workbook windows, but never tells the host
        // application to quit.
        QVERIFY(!app.quitted); // nothing is sent to the host
    }

    void progressShowsFileAndShareOfPairs()
    {
        auto form = shownForm();
        QVERIFY(form);
        // Starting file 2 of 5 shows the bar at 0%, and the status text has no pair figures yet.
        form->fileStarted(2, 5, "/data/b.xlsx");
        QVERIFY(form->runProgress->isVisible());
        QCOMPARE(form->progressText(), QStringLiteral("File 2 of 5"));
        QCOMPARE(form->runProgress->text(), QStringLiteral("File 2 of 5: 0%"));
        // The figures as the command line shows them; the status line of the workbook windows says the same.
        form->pairsDone(250, 1000);
        // 250 of 1000 pairs gives 25%, and the total is shortened to "1.0K"; the bar value and its
        // label show the same share.
        QCOMPARE(form->progressText(), QStringLiteral("File 2 of 5: 25% (250 of 1.0K pairs), 0:00 elapsed"));
        QCOMPARE(form->runProgress->value(), 25);
        QCOMPARE(form->runProgress->text(), QStringLiteral("File 2 of 5: 25%"));
        FakeApplication app(&form->workbookWindows(), &form->workbookWindows());
        app.makeSheets = [](FakeWorkbookView &view) { view.sheets.push_back({u"Sheet1", false, {}}); };
        app.open("/data/b.xlsx", false);
        app.setVisible(true);
        WorkbookWindow *window = form->workbookWindows().windowFor(app);
        QVERIFY(window);
        // An open workbook window's status label carries exactly the form's progress text.
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("progressLabel"))->text(), form->progressText());
        // Within a quarter second only the bar moves; the end always shows.
        form->pairsDone(500, 1000);
        QCOMPARE(form->runProgress->value(), 50);
        QCOMPARE(form->progressText(), QStringLiteral("File 2 of 5: 25% (250 of 1.0K pairs), 0:00 elapsed"));
        // Reaching the total always updates the text, however soon after the previous update it
        // comes.
        form->pairsDone(1000, 1000);
        QVERIFY(form->progressText().startsWith(QStringLiteral("File 2 of 5: 100% (1.0K of 1.0K pairs)")));
        // A call with zero pairs of zero leaves the bar where it was, at 100.
        form->pairsDone(0, 0);
        QCOMPARE(form->runProgress->value(), 100);
    }

    // Enter presses the focused button as Space does; Tab reaches every button.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        auto form = shownForm();
        QVERIFY(form);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->ListView1->setFocus();
        // Tab is pressed from the list onward until Start Comparing holds the focus; the loop ends
        // only if Tab reaches that button.
        while (!form->PushButton2->hasFocus())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The keypad's Enter key arrives with the keypad modifier, so it is sent that way to match
        // a real keypad press.
        const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(form->PushButton2, Qt::Key(key), keypad);
        // With the list empty, pressing Start Comparing only raises "No files added."; Help then
        // gives its tip for the same key.
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown.back().text, QStringLiteral("No files added."));
        form->PushButton4->setFocus();
        QTest::keyClick(form->PushButton4, Qt::Key(key), keypad);
        QCOMPARE(messages_.shown.size(), 2);
        QCOMPARE(messages_.shown.back().text, QStringLiteral("Cell back color must be white to get a fuzzy match"));
    }

    void yieldRunsPendingEventsOncePerSlice()
    {
        auto form = shownForm();
        QVERIFY(form);
        int delivered = 0;
        // A zero-delay timer queued before the first yield runs inside that call.
        QTimer::singleShot(0, form.get(), [&delivered] { ++delivered; });
        form->yield();
        QCOMPARE(delivered, 1);
        QTimer::singleShot(0, form.get(), [&delivered] { ++delivered; });
        // The second yield falls in the same time slice as the first, so it returns without
        // running pending events; the timer fires later from the test's own event loop.
        form->yield(); // within the same slice: nothing runs yet
        QCOMPARE(delivered, 1);
        QTRY_COMPARE(delivered, 2);
    }

    void emptyListGivesNoFilesAdded()
    {
        auto form = shownForm();
        QVERIFY(form);
        // Two clicks each give one "No files added." message, and the pointer never leaves
        // default.
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(form->PushButton2, Qt::LeftButton);
            QCOMPARE(messages_.shown.size(), click + 1);
            const Shown &m = messages_.shown.back();
            QCOMPARE(m.text, QStringLiteral("No files added."));
            QCOMPARE(m.title, QStringLiteral("Veltrane"));
            QCOMPARE(m.icon, MessageIcon::None);
            QCOMPARE(form->pointer(), Form1::Pointer::Default);
        }
        // No run starts, so no host instance is built beyond the one from the start-up check.
        QCOMPARE(factory_->created.size(), std::size_t(1)); // only the start-up check's instance
    }

    void startComparingChecksAStoredPercentageFirst()
    {
        // The stored "0" is checked before a run begins. The rejection message appears, the focus
        // moves to the percentage box, and no host instance is created for a run.
        files::Settings().write(files::keys::Percentage, QStringLiteral("0"));
        auto form = shownForm();
        QVERIFY(form);
        QTest::mouseClick(form->PushButton2, Qt::LeftButton);
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown.front().text, QStringLiteral("Percentage value must be between 1 to 100"));
        QTRY_VERIFY(form->Text1->hasFocus());
        QCOMPARE(factory_->created.size(), std::size_t(1)); // only the start-up check's instance
    }

    void secondClickDuringARunStartsNothing()
    {
        auto form = shownForm();
        QVERIFY(form);
        // factory_ is the factory start-up built, and the run asks that same factory for its
        // instance. Setting makeSheets here gives every application it creates later one sheet.
        factory_->makeSheets = [](FakeWorkbookView &view) { view.sheets.push_back({u"Sheet1", false, {}}); };
        form->ListView1->addItem(programFolder_->filePath(QStringLiteral("book.xlsx")));
        int promptsSeen = 0;
        // The handler runs while the run waits on the range prompt. It clicks Start Comparing
        // again, which must not start a second run, and then cancels the prompt so the run can
        // finish.
        connect(&form->workbookWindows(), &WorkbookWindows::promptShown, this, [&](RangePromptDialog *prompt) {
            ++promptsSeen;
            QVERIFY(form->isBusy() || promptsSeen == 1);
            // While the run waits here, a second click must start nothing.
            QTest::mouseClick(form->PushButton2, Qt::LeftButton);
            QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
        });
        QTest::mouseClick(form->PushButton2, Qt::LeftButton);
        QCOMPARE(promptsSeen, 1);
        // Exactly two instances exist: the start-up check's and the one run's. A second run would
        // have added a third.
        QCOMPARE(factory_->created.size(), std::size_t(2)); // the start-up check's and the run's
        const auto &app = factory_->created.back();
        // The run's instance showed one prompt, quit at the end and saved its book once. The run
        // ends with "Done.", the default pointer and a hidden progress bar.
        QCOMPARE(app->prompts, std::vector<std::string>{"Please select range"});
        QVERIFY(app->quitted);
        QCOMPARE(app->books.front()->saves, 1);
        QCOMPARE(messages_.shown.size(), 1);
        QCOMPARE(messages_.shown.back().text, QStringLiteral("Done."));
        QCOMPARE(form->pointer(), Form1::Pointer::Default);
        QVERIFY(!form->runProgress->isVisible());
    }

    // The real message box: title, icon, buttons, and the report's CR line breaks shown as lines.
    void windowMessagesUseARealMessageBox()
    {
        // A plain owner widget is enough here; WindowMessages shows a real modal box over it.
        QWidget owner;
        WindowMessages boxes(&owner);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton *> buttons;
        // The zero-delay timer fires inside the modal box's own event loop. It records the box's
        // title, text, icon and buttons, then clicks OK so that show returns.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            box->button(QMessageBox::Ok)->click();
        });
        const MessageResult result =
            boxes.show("Disk full\r\nin X at line 4\r\rPlease email", "Application Error", MessageIcon::Warning,
                       MessageButtons::Ok);
        QCOMPARE(result, MessageResult::Ok);
        QCOMPARE(title, QStringLiteral("Application Error"));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons.size(), 1);
        // Both the CR LF pair and each lone CR become a newline in the shown text.
        QCOMPARE(text, QStringLiteral("Disk full\nin X at line 4\n\nPlease email"));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs each private slot, with init
// and cleanup around every test. The moc include is required because Q_OBJECT is declared in this
// .cpp file.
QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
