// "Add All Excel Files In Folder": the extension prompt and the folder dialog with their stored answers, the wait
// pointer, and the files a folder tree gives by extension, folder by folder breadth first.
#include "files/Settings.h"
#include "host/Error.h"
#include "ui/FileListController.h"
#include "ui/FileListWidget.h"
#include "ui/ListDialogs.h"
#include "ListTestSupport.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace veltrane;
using namespace veltrane::ui;

namespace {

using veltrane::testing::FlagPointer;
using veltrane::testing::NoYield;
using veltrane::testing::RecordingMessages;
using veltrane::testing::ScriptedListDialogs;
using veltrane::testing::writeFile;

using FolderFiles = QMap<QString, QSet<QString>>; // folder -> names of its files in the list

// Reads a key through files::Settings with "<unset>" as the fallback, so a key that was never
// written reads differently from an empty answer.
QString stored(const QString &key)
{
    return files::Settings().read(key, QStringLiteral("<unset>"));
}

} // namespace

// One folder tree is built for the whole run. Each test gets a fresh list, controller, flag
// pointer and scripted dialogs that all share the members below.
class FolderImportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir_.isValid());
        // User-scope INI settings go to a temporary folder, so stored answers stay out of the real
        // user settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());

        // C holds A and B, A holds A1; "Q?x" is a folder the walk skips.
        c_ = tree_.path() + "/C";
        // The tree mixes letter cases, a name without an extension, a lock file (~$a.xlsx) and a
        // dot-named file (.hidden.xlsx), which no row expects.
        for (const char *name : {"a.xlsx", "B.XLSM", "c.xls", "notes.txt", "README", "~$a.xlsx", ".hidden.xlsx",
                                 "A/a1.xlsb", "A/A1/deep.xlsx", "B/b.txt", "B/b.xlsx", "Q?x/q.xlsx"})
            writeFile(c_ + "/" + name);
        writeFile(c_ + "/.readonly.xlsx");
        // Owner and group may only read this file. Every row whose pattern matches it still lists
        // it.
        QFile::setPermissions(c_ + "/.readonly.xlsx", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }

    void init()
    {
        // Clearing this settings store before each test means the prompts start with no stored
        // extension or folder.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrelby", "Kestrelby").clear();
        // A fresh FlagPointer starts with an empty history, which several tests compare exactly.
        pointer_ = FlagPointer();
        list_ = std::make_unique<FileListWidget>(pointer_);
        controller_ = std::make_unique<FileListController>(nullptr, list_.get(), messages_, pointer_, yielder_,
                                                           AppConfig{}, QString());
        // The controller keeps the address of dialogs_. Assigning a fresh ScriptedListDialogs
        // afterwards resets its scripts and records while that address stays valid.
        controller_->setDialogs(&dialogs_);
        dialogs_ = ScriptedListDialogs();
        // messages_ is a member, so the previous test's messages are dropped here.
        messages_.shown.clear();
    }

    void cleanup()
    {
        // The controller was given the raw list pointer, so it is destroyed before the list.
        controller_.reset();
        list_.reset();
    }

    void importsByExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<FolderFiles>("expected");

        const QString c = c_, a = c_ + "/A", b = c_ + "/B", a1 = c_ + "/A/A1";
        // "xl*" takes xlsx, XLSM, xls and xlsb in any case, leaves out notes.txt and README, and
        // takes nothing from Q?x.
        QTest::newRow("xl*: every workbook type, any case")
            << "xl*"
            << FolderFiles{{c, {"a.xlsx", "B.XLSM", "c.xls", ".readonly.xlsx"}},
                           {a, {"a1.xlsb"}},
                           {b, {"b.xlsx"}},
                           {a1, {"deep.xlsx"}}};
        QTest::newRow("txt") << "txt" << FolderFiles{{c, {"notes.txt"}}, {b, {"b.txt"}}};
        // "XLSX" matches the lower-case .xlsx files but not B.XLSM or a1.xlsb.
        QTest::newRow("XLSX in capitals")
            << "XLSX"
            << FolderFiles{{c, {"a.xlsx", ".readonly.xlsx"}}, {b, {"b.xlsx"}}, {a1, {"deep.xlsx"}}};
        // "*" also brings README, which has no extension, while the lock file and .hidden.xlsx
        // stay out.
        QTest::newRow("*: every file, also without an extension")
            << "*"
            << FolderFiles{{c, {"a.xlsx", "B.XLSM", "c.xls", "notes.txt", "README", ".readonly.xlsx"}},
                           {a, {"a1.xlsb"}},
                           {b, {"b.txt", "b.xlsx"}},
                           {a1, {"deep.xlsx"}}};
    }

    // Lock files never come in, nor anything below a folder the walk skips. The folders follow one another in the
    // order C, then A and B (in the order the platform lists them), then A1, each folder's files together.
    void importsByExtension()
    {
        QFETCH(QString, extension);
        QFETCH(FolderFiles, expected);
        dialogs_.extension = extension;
        dialogs_.folder = c_;
        QList<bool> busyAtInsert;
        // The busy flag is recorded at each row inserted, so every insertion can be shown to
        // happen while the wait pointer is on.
        connect(list_->model(), &QAbstractItemModel::rowsInserted, this, [&] { busyAtInsert.append(pointer_.busy); });

        controller_->PushButton5_Click();

        QVERIFY(messages_.shown.isEmpty());
        // The depth of each folder below C, used to check that the walk never goes back to a
        // shallower folder.
        const QHash<QString, int> level{{c_, 0}, {c_ + "/A", 1}, {c_ + "/B", 1}, {c_ + "/A/A1", 2}};
        FolderFiles found;
        QStringList folderOrder;
        for (int i = 1; i <= list_->count(); ++i) {
            const QFileInfo item(list_->item(i));
            // When the folder changes, it must not have appeared before (each folder's files stay
            // together), and its depth must not drop (breadth first).
            if (folderOrder.isEmpty() || folderOrder.last() != item.path()) {
                QVERIFY2(!folderOrder.contains(item.path()), qPrintable("files of a folder apart: " + item.path()));
                if (!folderOrder.isEmpty())
                    QVERIFY2(level.value(folderOrder.last()) <= level.value(item.path()), "not breadth first");
                folderOrder.append(item.path());
            }
            found[item.path()].insert(item.fileName());
        }
        QCOMPARE(found, expected);
        // The sets would hide a file listed twice, so the total count must also equal the number
        // of expected names.
        int expectedCount = 0;
        for (const QSet<QString> &names : expected)
            expectedCount += int(names.size());
        QCOMPARE(list_->count(), expectedCount); // nothing twice

        // The wait pointer is switched on once and off once for the whole import.
        QCOMPARE(pointer_.history, (QList<bool>{true, false}));
        QVERIFY(!busyAtInsert.contains(false));
        // A finished import stores both answers, and they become the starting values of the next
        // prompt and folder dialog.
        QCOMPARE(stored(files::keys::Extension), extension);
        QCOMPARE(stored(files::keys::LastFolder), c_);
    }

    // The prompt and the dialog as the user sees them; each opens with the answer given last time, and a second
    // import of the same folder lists every file again.
    void promptsRememberTheLastAnswers()
    {
        dialogs_.extension = "txt";
        dialogs_.folder = c_;
        controller_->PushButton5_Click();
        controller_->PushButton5_Click();

        QCOMPARE(dialogs_.prompts.size(), 2);
        QCOMPARE(dialogs_.prompts[0].title, QStringLiteral("Veltrane"));
        QCOMPARE(dialogs_.prompts[0].text,
                 QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all "
                                "doc files, etc.)"));
        // The first prompt offers "xl*". The second offers "txt", the answer stored by the first
        // import.
        QCOMPARE(dialogs_.prompts[0].initial, QStringLiteral("xl*"));
        QCOMPARE(dialogs_.prompts[1].initial, QStringLiteral("txt"));
        QCOMPARE(dialogs_.browses.size(), 2);
        QCOMPARE(dialogs_.browses[0].title, QStringLiteral("Please select folder:"));
        // The first folder dialog starts empty; the second starts at the folder chosen before.
        QCOMPARE(dialogs_.browses[0].initial, QString());
        QCOMPARE(dialogs_.browses[1].initial, c_);
        // The 4 items are notes.txt and B/b.txt from each of the two imports. Row 3 matching row 1
        // shows the second import lists the same files in the same order.
        QCOMPARE(list_->count(), 4);
        QCOMPARE(list_->item(3), list_->item(1));
    }

    void cancelling_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("storedExtension");
        QTest::addColumn<int>("browses");
        // An empty extension stops the import before the folder dialog, so nothing is stored. A
        // cancelled folder dialog comes after the extension is stored, so only the folder is
        // missing.
        QTest::newRow("prompt cleared or cancelled") << QString() << c_ << "<unset>" << 0;
        QTest::newRow("folder dialog cancelled") << "txt" << QString() << "txt" << 1;
    }

    void cancelling()
    {
        QFETCH(QString, extension);
        QFETCH(QString, folder);
        QFETCH(QString, storedExtension);
        QFETCH(int, browses);
        dialogs_.extension = extension;
        dialogs_.folder = folder;
        controller_->PushButton5_Click();
        QCOMPARE(stored(files::keys::Extension), storedExtension);
        QCOMPARE(stored(files::keys::LastFolder), QStringLiteral("<unset>"));
        QCOMPARE(dialogs_.browses.size(), browses);
        QCOMPARE(list_->count(), 0);
        // A cancelled import never switches on the wait pointer.
        QVERIFY(pointer_.history.isEmpty());
        QVERIFY(messages_.shown.isEmpty());
    }

    // While the import runs the wait pointer shows, so the list refuses clearing and removal.
    void listRefusesClearingDuringTheImport()
    {
        list_->addItem("already listed");
        list_->setCurrentItem(list_->topLevelItem(0));
        dialogs_.extension = "txt";
        dialogs_.folder = c_;
        // At every insertion, the test tries both clearing and Delete on the selected existing
        // item, and both must be refused.
        connect(list_->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            controller_->PushButton7_Click();
            QTest::keyClick(list_.get(), Qt::Key_Delete);
        });
        controller_->PushButton5_Click();
        // The 3 items are the existing entry and the two .txt files, so nothing was cleared or
        // removed.
        QCOMPARE(list_->count(), 3);
        QCOMPARE(list_->item(1), QStringLiteral("already listed"));
    }

    void failingDialogsAreReported_data()
    {
        QTest::addColumn<bool>("promptFails");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("storedExtension");
        // A failing prompt stores nothing. A failing folder dialog comes after the extension "txt"
        // is already stored.
        QTest::newRow("prompt") << true << 100 << "<unset>";
        QTest::newRow("folder dialog") << false << 106 << "txt";
    }

    void failingDialogsAreReported()
    {
        QFETCH(bool, promptFails);
        QFETCH(int, line);
        QFETCH(QString, storedExtension);
        dialogs_.extension = "txt";
        dialogs_.folder = c_;
        (promptFails ? dialogs_.promptFailure : dialogs_.browseFailure) = Error(errnum::OutOfMemory, "Out of memory");
        controller_->PushButton5_Click();
        QCOMPARE(messages_.shown.size(), 1);
        // Only the start is checked: the error's own text, then where it was raised.
        QVERIFY(messages_.shown[0].text.startsWith(
            QStringLiteral("Out of memory\r\nin Veltrane2021/08/31.Form1.PushButton5_Click at line %1\r\r").arg(line)));
        QCOMPARE(stored(files::keys::Extension), storedExtension);
        QCOMPARE(list_->count(), 0);
    }

private:
    QTemporaryDir settingsDir_;
    // The folder tree built in initTestCase, kept for the whole run; c_ is the root folder C
    // inside it.
    QTemporaryDir tree_;
    QString c_;
    RecordingMessages messages_;
    FlagPointer pointer_;
    NoYield yielder_;
    ScriptedListDialogs dialogs_;
    std::unique_ptr<FileListWidget> list_;
    std::unique_ptr<FileListController> controller_;
};

QTEST_MAIN(FolderImportTest)
#include "FolderImportTest.moc"
