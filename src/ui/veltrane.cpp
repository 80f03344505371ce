// veltrane: the main window program. Start-up runs in the window's loading; the window shows only when it completes.
#include "CommandLine.h"
#include "FileListWidget.h"
#include "Form1.h"

#include "files/DataFolders.h"
#include "files/Samples.h"
#include "files/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

using veltrane::ui::CommandLine;

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// --help and --version answer before the window system is reached, so they work without a display.
QStringList rawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    const CommandLine early = veltrane::ui::parseCommandLine(rawArguments(argc, argv));
    if (early.action == CommandLine::Action::Help) {
        print(stdout, veltrane::ui::helpText());
        return 0;
    }
    if (early.action == CommandLine::Action::Version) {
        print(stdout, veltrane::ui::versionText());
        return 0;
    }

    QApplication application(argc, argv);
    // Ties the window to the installed desktop entry (its icon, taskbar grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrelby.Veltrane"));
    QApplication::setQuitOnLastWindowClosed(false); // closing the main window ends the program, nothing else does
    const CommandLine line = veltrane::ui::parseCommandLine(QApplication::arguments().mid(1));
    if (line.action == CommandLine::Action::Error) {
        print(stderr, QStringLiteral("veltrane: %1\nRun 'veltrane --help' for usage.\n").arg(line.error));
        return 2;
    }

    const QString dataFolder = veltrane::files::programDataFolder(QCoreApplication::applicationDirPath());
    const QString sampleHome = veltrane::files::userDataFolder();
    veltrane::ui::Form1Services services;
    services.programFolder = dataFolder;
    services.sampleHome = sampleHome;
    services.config = veltrane::files::loadAppConfig();
    // The samples a user adds are the user's own copies, so runs never change the installed ones.
    services.recordSampleFiles = [dataFolder, sampleHome] {
        veltrane::files::provideUserSamples(veltrane::files::sampleFolder(dataFolder),
                                            veltrane::files::sampleFolder(sampleHome));
        veltrane::files::Settings settings;
        veltrane::files::RecordSampleFiles(settings, sampleHome);
    };

    veltrane::ui::Form1 form(services);
    if (!form.Form_Load())
        return 0;
    form.showCentred();
    if (!line.paths.isEmpty()) {
        QStringList paths;
        for (const QString &path : line.paths) {
            if (!QFileInfo::exists(path))
                print(stderr, QStringLiteral("veltrane: %1: no such file or folder\n").arg(path));
            paths.append(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        }
        form.ListView1->addDroppedPaths(paths);
    }
    return QApplication::exec();
}
