// "Load Sample/Example Files": the recorded samples that still exist and are not listed yet come in, and the
// question about opening the sample folder is always asked.
#include "files/Samples.h"

#include "files/Settings.h"
#include "ui/FileListController.h"
#include "ui/FileListWidget.h"
#include "ui/ListDialogs.h"
#include "ListTestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace veltrane;
using namespace veltrane::ui;

namespace {

using veltrane::testing::FlagPointer;
using veltrane::testing::NoYield;
using veltrane::testing::RecordingMessages;
using veltrane::testing::ScriptedListDialogs;
using veltrane::testing::writeFile;

// Collects the text of every listed item in list order. The loop reads items 1 through count(),
// following the one-based indexing the widget's item() is used with here.
QStringList listed(const FileListWidget &list)
{
    QStringList result;
    for (int i = 1; i <= list.count(); ++i)
        result.append(list.item(i));
    return result;
}

} // namespace

class SamplesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir_.isValid());
        // Every user-scope INI settings file of the process goes into the temporary folder from
        // here on, for all test functions of this case.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void init()
    {
        // Clears what the previous test function stored, so samples recorded in one data row are
        // not already present in the next.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrelby", "Kestrelby").clear();
        // A fresh program folder for each data row, with the two sample workbooks written under
        // its Samples subfolder.
        program_ = std::make_unique<QTemporaryDir>();
        one_ = program_->path() + "/Samples/one.xlsx";
        two_ = program_->path() + "/Samples/two.xlsx";
        writeFile(one_);
        writeFile(two_);
        // The list is built on the shared FlagPointer, which the controllers from makeController
        // are given too.
        list_ = std::make_unique<FileListWidget>(pointer_);
        // The scripted dialogs and the message recorder start empty for each row, so the counts of
        // questions and messages are per row.
        question_ = ScriptedListDialogs();
        messages_.shown.clear();
    }

    void cleanup()
    {
        // The list is dropped before the program folder and its sample files are deleted.
        list_.reset();
        program_.reset();
    }

    void recordedSamplesComeInOnce_data()
    {
        QTest::addColumn<bool>("deleteTwo");
        QTest::addColumn<bool>("listOneFirst");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("expected"); // "one" and "two" stand for the sample paths

        // One press brings in both recorded samples.
        QTest::newRow("both") << false << false << 1 << QStringList{"one", "two"};
        // A second press must not add the same two paths again.
        QTest::newRow("pressed twice") << false << false << 2 << QStringList{"one", "two"};
        // The sample is removed after it was recorded, so the check that it still exists happens
        // at the press and not when recording.
        QTest::newRow("a deleted sample is skipped") << true << false << 1 << QStringList{"one"};
        // The sample already listed before the press is not listed twice.
        QTest::newRow("a listed sample is not added again") << false << true << 1 << QStringList{"one", "two"};
    }

    void recordedSamplesComeInOnce()
    {
        QFETCH(bool, deleteTwo);
        QFETCH(bool, listOneFirst);
        QFETCH(int, presses);
        QFETCH(QStringList, expected);

        files::Settings settings;
        // Records the sample paths found in the program folder at this moment; the later deletion
        // and listing steps act on that record.
        files::RecordSampleFiles(settings, program_->path());
        if (deleteTwo)
            QVERIFY(QFile::remove(two_));
        if (listOneFirst)
            list_->addItem(one_);
        const auto controller = makeController(program_->path());
        for (int i = 0; i < presses; ++i)
            controller->PushButton3_Click();

        QStringList items = listed(*list_);
        // Sorted because the order of adding is not checked. The expected list is already in
        // order: after replacement both paths share the same folder and differ only in one.xlsx
        // before two.xlsx.
        items.sort();
        // Turns the placeholders of the data table into the full sample paths of this row.
        expected.replaceInStrings("one", one_).replaceInStrings("two", two_);
        QCOMPARE(items, expected);
        QVERIFY(messages_.shown.isEmpty()); // a missing sample is skipped silently
        // The question is asked once per press, even when the press brings in nothing new; the
        // pressed-twice row expects 2.
        QCOMPARE(question_.questions.size(), presses);
        QCOMPARE(question_.questions[0],
                 QStringLiteral("Veltrane|Would you like this software to open the folder where these sample files "
                                "are stored (so that you can view them before working with them)?"));
    }

    void answerOpensTheSampleFolder_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    void answerOpensTheSampleFolder()
    {
        QFETCH(bool, yes);
        // Scripts the answer the question will get.
        question_.answerYes = yes;
        const auto controller = makeController(program_->path());
        controller->PushButton3_Click();
        // Yes opens the Samples folder of the controller's program folder, as a local-file URL
        // with a trailing slash; No opens nothing.
        const QList<QUrl> expected =
            yes ? QList<QUrl>{QUrl::fromLocalFile(program_->path() + "/Samples/")} : QList<QUrl>{};
        QCOMPARE(question_.opened, expected);
    }

    // After the program folder moved, the recorded paths are gone: nothing comes in, and Yes opens the sample
    // folder at its new place. Without a sample folder nothing is recorded and the question is still asked.
    void samplesThatAreNotThere()
    {
        files::Settings settings;
        // The paths are recorded while the folder is still at its first place.
        files::RecordSampleFiles(settings, program_->path());
        QTemporaryDir elsewhere;
        const QString moved = elsewhere.path() + "/moved";
        // Moves the whole program folder, so every recorded path now points at nothing.
        QVERIFY(QDir().rename(program_->path(), moved));

        question_.answerYes = true;
        const auto controller = makeController(moved);
        controller->PushButton3_Click();
        QCOMPARE(list_->count(), 0);
        // The folder opened follows the program folder handed to the controller, not the recorded
        // paths.
        QCOMPARE(question_.opened, QList<QUrl>{QUrl::fromLocalFile(moved + "/Samples/")});

        QTemporaryDir bare;
        // This folder has no Samples subfolder.
        files::RecordSampleFiles(settings, bare.path());
        // The "<unset>" default comes back only when the key is absent, so an empty result shows
        // the key was written with an empty value.
        QCOMPARE(settings.read(files::keys::Snapshot, QStringLiteral("<unset>")), QString());
        const auto bareController = makeController(bare.path());
        bareController->PushButton3_Click();
        QCOMPARE(list_->count(), 0);
        // Two because question_ is shared by both controllers: one question from each press.
        QCOMPARE(question_.questions.size(), 2);
        QVERIFY(messages_.shown.isEmpty());
        QVERIFY(QDir().rename(moved, program_->path())); // let the temporary folder clean up after itself
    }

private:
    // Each controller is wired to the fixture's list, message recorder, pointer and yielder, so
    // the tests read its effects from those members.
    std::unique_ptr<FileListController> makeController(const QString &programFolder)
    {
        auto controller = std::make_unique<FileListController>(nullptr, list_.get(), messages_, pointer_, yielder_,
                                                               AppConfig{}, programFolder);
        // The question and the folder opening go through the scripted dialogs instead of real
        // ones.
        controller->setDialogs(&question_);
        return controller;
    }

    // Outlives every test function, since initTestCase pointed the settings at it.
    QTemporaryDir settingsDir_;
    // Held by pointer so init can replace the folder for each data row and cleanup can delete it.
    std::unique_ptr<QTemporaryDir> program_;
    QString one_;
    QString two_;
    RecordingMessages messages_;
    FlagPointer pointer_;
    NoYield yielder_;
    ScriptedListDialogs question_;
    // Built on pointer_ and declared after it, so it is destroyed before it.
    std::unique_ptr<FileListWidget> list_;
};

QTEST_MAIN(SamplesTest)
#include "SamplesTest.moc"
