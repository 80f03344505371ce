// The program's data folder and the user's copies of the samples.
#include "DataFolders.h"

#include "AddFolder.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltrane::files {

// Only a program folder named bin is checked for the installed layout; any other folder is its own
// data folder.
QString programDataFolder(const QString &programFolder)
{
    const QDir program(programFolder);
    if (program.dirName() == QStringLiteral("bin")) {
        // cleanPath folds the "..", so /usr/bin gives /usr/share/veltrane, which is used only if
        // it is a folder.
        const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/veltrane"));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return programFolder;
}

QString userDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, the same as an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/veltrane"));
}

void provideUserSamples(const QString &installedSamples, const QString &userSamples)
{
    const QStringList names = GetFilesInFolder(installedSamples, QStringLiteral("*.*"));
    // With no installed files this returns before the user's folder is made.
    if (names.isEmpty())
        return;
    // Always throws, which ends the copying; files copied before the failure stay.
    auto fail = [&](const QString &reason) {
        throw Error(errnum::FileAccess, "The sample workbooks cannot be copied to " + userSamples.toStdString() +
                                            " (" + reason.toStdString() + ")");
    };
    if (!QDir().mkpath(userSamples))
        fail(QStringLiteral("the folder cannot be made"));
    for (const QString &name : names) {
        const QString target = userSamples + QLatin1Char('/') + name;
        // exists treats a broken link as missing, so the link test stops a copy from being written
        // through a link.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        QFile source(installedSamples + QLatin1Char('/') + name);
        if (!source.copy(target))
            fail(source.errorString());
        // Owner gets read and write, group and others read only.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther);
    }
}

} // namespace veltrane::files
