// The main program's command line: the options, the paths, and --help and --version answered without a display.
#include "ui/CommandLine.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace veltrane::ui;

// Lets the Action enum be used as a QTest data column.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QStringList>("paths");

        using A = CommandLine::Action;
        // Each row gives the arguments, the expected action and the paths expected, in their given
        // order.
        QTest::newRow("nothing") << QStringList{} << A::Start << QStringList{};
        QTest::newRow("files and folders in order")
            << QStringList{"b.xlsx", "/data/folder", "a.xlsm"} << A::Start
            << QStringList{"b.xlsx", "/data/folder", "a.xlsm"};
        // Help still keeps the paths seen, so only the action changes.
        QTest::newRow("help wins over paths") << QStringList{"a.xlsx", "--help"} << A::Help << QStringList{"a.xlsx"};
        QTest::newRow("-h") << QStringList{"-h"} << A::Help << QStringList{};
        QTest::newRow("version") << QStringList{"--version"} << A::Version << QStringList{};
        QTest::newRow("-v") << QStringList{"-v"} << A::Version << QStringList{};
        // After "--", every argument, even one that looks like an option, is taken as a path.
        QTest::newRow("after --, options are paths")
            << QStringList{"--", "--help", "-x.xlsx"} << A::Start << QStringList{"--help", "-x.xlsx"};
        // An unknown option yields Error, but the paths before it are still collected.
        QTest::newRow("unknown option") << QStringList{"a.xlsx", "--frobnicate"} << A::Error << QStringList{"a.xlsx"};
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QStringList, paths);
        const CommandLine line = parseCommandLine(arguments);
        QCOMPARE(line.action, action);
        QCOMPARE(line.paths, paths);
        // The error text is non-empty exactly when the action is Error.
        QCOMPARE(line.error.isEmpty(), action != CommandLine::Action::Error);
    }

    // The real program, with no display and no platform chosen: --help and --version print and end with 0, an
    // unknown option ends with 2 before any window would open.
    void programAnswersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutStart");
        // The expected first line is built at compile time from the VELTRANE_VERSION macro.
        QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("veltrane " VELTRANE_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("Usage: veltrane [OPTION]...");
    }

    void programAnswersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, stdoutStart);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these variables the program has no display to use, so it must answer before
        // creating any window.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        // VELTRANE_BINARY_DIR comes from the build and points at the built program.
        program.start(QStringLiteral(VELTRANE_BINARY_DIR "/bin/veltrane"), arguments);
        // A 30-second limit, so a program waiting on a display fails the test instead of blocking
        // it.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        // Only the start of stdout is checked, and the expected start is shown when it fails.
        QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).startsWith(stdoutStart),
                 qPrintable(stdoutStart));
    }

    void unknownOptionEndsWithUsageError()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform means no display is needed even if the program got as far as its
        // windows.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELTRANE_BINARY_DIR "/bin/veltrane"), {QStringLiteral("--frobnicate")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        // The exit code 2 and the message naming the option are both checked, the message on
        // stderr.
        QVERIFY(program.readAllStandardError().contains("unknown option '--frobnicate'"));
    }
};

// Runs the tests without a GUI application object, since the tests only parse and start processes.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
