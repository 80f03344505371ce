// The folder walk and the path operations shared by everything that brings files into the list. Paths use the
// native separator; a folder list entry ends in one.
#pragma once

#include "host/AppConfig.h"
#include "host/Messages.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace veltrane {
class ErrorTrap;
}

namespace veltrane::files {

// What the walk needs from the front end: its error reports and the yields that keep the window responsive.
struct WalkServices
{
    MessageSink &messages;
    Yielder &yielder;
    AppConfig config{};
    // The walk lets the window system run at most this often (checked on a steady clock), not on every folder.
    std::chrono::milliseconds yieldInterval{20};
};

// Appends every qualifying subfolder of the listed folders, breadth first, level by level when recursive; removes
// folders that cannot be read. Links to folders are listed like folders, but a folder already searched (the same
// folder on disk, however it was reached) is not searched again, so a link back up the tree cannot loop; a tree
// without links keeps its plain breadth-first order.
void GetSubDirectories2016(QStringList &folders, bool recursive, WalkServices &services);

// The names of the files directly in folder that match pattern (case-insensitive "*" and "?"), hidden ones
// included, in listing order (case-insensitive by code unit, then case-sensitive, as Windows lists them); only names
// FileExists confirms. A missing folder gives none; a listing that fails raises Error (70 for a permission failure,
// 76 otherwise) naming the folder. Names that are not valid text in the system's encoding are left out and, when
// undecodable is given, appended to it.
QStringList GetFilesInFolder(const QString &folder, const QString &pattern, QStringList *undecodable = nullptr);

// Says, one message each, that the folder holds entries (what: "a file", "a folder") whose names are not valid text
// in the system's encoding and were skipped.
void reportUndecodableNames(MessageSink &messages, const QString &folder, const QStringList &names, const char *what);

// Whether a file name matches a pattern the way the platform's file-name wildcards do: case-insensitive, "*" any
// run of characters, "?" exactly one; a pattern ending in ".*" also takes a name without an extension, so "*.*"
// takes every name.
bool matchesFilePattern(const QString &name, const QString &pattern);

bool FileExists(const QString &path);
bool IsFolder(const QString &path);
QString NormalizePath(const QString &path);
bool HasNonAnsiCharacters(const QString &name);

// Attribute bits as the walk and the list's filters see them: read-only 1, hidden 2, system 4, directory 16,
// archive 32, alias 1024. -1 when the path cannot be examined.
int fileAttributes(const QString &path);

// The folder rules shared by the folder import, folder drops and the command line: every file below folder whose
// name matches pattern, folder by folder breadth first, lock files ("~...") and hidden + archive files left out, each
// passed through NormalizePath and handed to add as soon as it is found. The steps run under trap with these lines:
// 116 the walk, 122 one folder's listing, 124 the lock-file rule, 128 FileExists, 130 the hidden + archive rule, 132
// the adding; a failing step is reported and the work goes on with the next, so a folder that cannot be listed costs
// its own files only. Names that are not valid UTF-8 are reported per folder. The walk and the listing let the window
// system run on the services' time slice.
void addFolderItems(const QString &folder, const QString &pattern, WalkServices &services, ErrorTrap &trap,
                    const std::function<void(const QString &)> &add);

// addFolderItems into a list, under a trap of its own.
QStringList collectFolderItems(const QString &folder, const QString &pattern, WalkServices &services);

// The list items that a set of paths gives, in order: a file as it is, a folder as the folder import adds it with
// this extension (pattern "*." + extension). Paths that do not exist are left out and, when missing is given,
// appended to it.
QStringList expandListPaths(const QStringList &paths, const QString &extension, WalkServices &services,
                            QStringList *missing = nullptr);

} // namespace veltrane::files
