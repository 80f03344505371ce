// Where the program finds its data, and the user's own copies of the samples.
#include "files/DataFolders.h"

#include "host/Error.h"
#include "support/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrane;
using namespace veltrane::files;
using veltrane::testing::asOrdinaryUser;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Installed, the data lies in PREFIX/share/veltrane; in a build tree (or any folder not named bin, or a bin without
// that folder) beside the program.
TEST(DataFolders, ProgramDataIsInShareWhenInstalledAndBesideTheProgramOtherwise)
{
    // Three layouts share one prefix: a bin with a sibling share/veltrane, a bin without one, and
    // a folder not named bin whose parent does hold share/veltrane.
    QTemporaryDir prefix;
    QDir().mkpath(prefix.path() + "/usr/bin");
    QDir().mkpath(prefix.path() + "/usr/share/veltrane");
    QDir().mkpath(prefix.path() + "/opt/bin");
    QDir().mkpath(prefix.path() + "/build/tools");
    QDir().mkpath(prefix.path() + "/build/share/veltrane");

    // The /usr/bin case finds usr/share/veltrane. The /opt/bin case falls back to the program's
    // own folder because opt/share/veltrane is absent. The /build/tools case also stays beside the
    // program, although build/share/veltrane exists, because the folder is not named bin.
    EXPECT_EQ(programDataFolder(prefix.path() + "/usr/bin"), prefix.path() + "/usr/share/veltrane");
    EXPECT_EQ(programDataFolder(prefix.path() + "/opt/bin"), prefix.path() + "/opt/bin");
    EXPECT_EQ(programDataFolder(prefix.path() + "/build/tools"), prefix.path() + "/build/tools");
}

TEST(DataFolders, UserFolderFollowsXdgDataHome)
{
    // Both the value and whether it was set are kept, because qgetenv gives an empty array for an
    // unset variable and for one set to empty alike; the end of the test needs the difference to
    // restore the environment exactly.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");

    // The trailing slash is not doubled: "/srv/data/" gives "/srv/data/veltrane".
    qputenv("XDG_DATA_HOME", "/srv/data/");
    EXPECT_EQ(userDataFolder(), "/srv/data/veltrane");
    // An empty value and a relative path are both ignored, and the folder falls back to
    // .local/share under the home folder.
    for (const char *ignored : {"", "relative/data"}) {
        qputenv("XDG_DATA_HOME", ignored);
        EXPECT_EQ(userDataFolder(), QDir::homePath() + "/.local/share/veltrane") << ignored;
    }

    if (wasSet)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
}

// The first use copies every installed sample; later uses copy only what is missing and never touch the user's
// copies, changed or not. An installed file that is read-only for everyone gives a copy the user can save.
TEST(DataFolders, SamplesAreCopiedOnceAndTheUsersCopiesAreKept)
{
    QTemporaryDir temp;
    const QString installed = temp.path() + "/share/veltrane/Samples";
    const QString mine = temp.path() + "/home/.local/share/veltrane/Samples";
    writeFile(installed + "/Addresses.xlsx", "addresses");
    writeFile(installed + "/People.xlsx", "people");
    // Mode 0444 makes the installed sample read-only for owner, group and others, so the check at
    // the end of this block shows the copy is not given the source's mode.
    ASSERT_EQ(::chmod(QFile::encodeName(installed + "/People.xlsx").constData(), 0444), 0);

    provideUserSamples(installed, mine);
    EXPECT_EQ(readFile(mine + "/Addresses.xlsx"), "addresses");
    EXPECT_EQ(readFile(mine + "/People.xlsx"), "people");
    struct stat copy{};
    ASSERT_EQ(::stat(QFile::encodeName(mine + "/People.xlsx").constData(), &copy), 0);
    // Masking with 0777 keeps only the permission bits; 0644 means the owner can write the copy
    // while everyone else can only read it.
    EXPECT_EQ(copy.st_mode & 0777, 0644u);

    // The user's copy of one sample is changed and the other is deleted. The next run must restore
    // only the deleted one, leave the changed one alone and leave the installed file unchanged.
    writeFile(mine + "/Addresses.xlsx", "marked by a run");
    ASSERT_TRUE(QFile::remove(mine + "/People.xlsx"));
    provideUserSamples(installed, mine);
    EXPECT_EQ(readFile(mine + "/Addresses.xlsx"), "marked by a run");
    EXPECT_EQ(readFile(mine + "/People.xlsx"), "people");
    EXPECT_EQ(readFile(installed + "/Addresses.xlsx"), "addresses");

    // With no installed sample folder nothing is copied, and the user folder is not even created.
    provideUserSamples(temp.path() + "/nowhere", temp.path() + "/untouched");
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/untouched"));
}

TEST(DataFolders, AUserFolderThatCannotBeMadeIsAClearError)
{
    QTemporaryDir temp;
    const QString installed = temp.path() + "/Samples";
    writeFile(installed + "/Addresses.xlsx", "addresses");
    QDir().mkpath(temp.path() + "/locked");
    // The temporary folder, the installed folder and the sample are opened to 0755, so the
    // installed sample stays readable under asOrdinaryUser. The only obstacle left is the folder
    // that cannot be written.
    for (const QString &path : {temp.path(), installed, installed + "/Addresses.xlsx"})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    // Mode 0555 lets the locked folder be listed but forbids creating veltrane/Samples inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path() + "/locked").constData(), 0555), 0);

    EXPECT_TRUE(asOrdinaryUser([&] {
        try {
            provideUserSamples(installed, temp.path() + "/locked/veltrane/Samples");
        } catch (const Error &error) {
            // The error must carry the file-access number and name the folder that could not be
            // made. Any other error, or none at all, makes the lambda return false.
            return error.number() == errnum::FileAccess &&
                   error.description().find("/locked/veltrane/Samples") != std::string::npos;
        }
        return false;
    }));
    ::chmod(QFile::encodeName(temp.path() + "/locked").constData(), 0755);
}
