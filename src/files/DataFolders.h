// Where the program's own files and the user's working copies live. In a build tree the data lies beside the
// program; installed, the programs are in PREFIX/bin and the data in PREFIX/share/veltrane.
#pragma once

#include <QString>

namespace veltrane::files {

// The folder with the program's data (the samples, drag.ico, the optional skin): PREFIX/share/veltrane when the
// program runs from PREFIX/bin and that folder exists, else the program's own folder.
QString programDataFolder(const QString &programFolder);

// The user's own Veltrane folder, $XDG_DATA_HOME/veltrane ($HOME/.local/share/veltrane when XDG_DATA_HOME is unset
// or not an absolute path). It holds the user's copies of the samples, in "Samples".
QString userDataFolder();

// Copies every file of installedSamples that userSamples lacks into it (creating it), readable and writable by the
// user whatever the installed file's mode. Copies already there are kept as they are, changed or not. Raises Error
// 75 naming the folder when a copy cannot be made; a missing installedSamples copies nothing.
void provideUserSamples(const QString &installedSamples, const QString &userSamples);

} // namespace veltrane::files
