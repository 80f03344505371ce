// veltrane: the main window program. Start-up runs in the window's loading; the window shows only when it completes.
#include "Form1.h"

#include "files/Samples.h"
#include "files/Settings.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // closing the main window ends the program, nothing else does

    const QString programFolder = QCoreApplication::applicationDirPath();
    veltrane::ui::Form1Services services;
    services.programFolder = programFolder;
    services.config = veltrane::files::loadAppConfig();
    services.recordSampleFiles = [programFolder] {
        veltrane::files::Settings settings;
        veltrane::files::RecordSampleFiles(settings, programFolder);
    };

    veltrane::ui::Form1 form(services);
    if (!form.Form_Load())
        return 0;
    form.showCentred();
    return QApplication::exec();
}
