// The folder walk, the per-folder file listing and the path operations behind every way files reach the list.
#include "AddFolder.h"

#include "CodePage.h"
#include "host/Error.h"
#include "host/ErrorTrap.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDir>
#endif

namespace veltrane::files {

namespace fs = std::filesystem;

namespace {

#ifdef Q_OS_WIN
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

// The walk's own location tag; it names the product differently from every other report.
constexpr const char *kWalkTag = "in CorvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 ";

constexpr int kReadOnly = 1;
constexpr int kHidden = 2;
constexpr int kSystem = 4;
constexpr int kDirectory = 16;
constexpr int kArchive = 32;
constexpr int kAlias = 1024;
constexpr int kHiddenSystemFolder = kHidden | kSystem | kDirectory;    // 22
constexpr int kHiddenSystemAliasFolder = kHiddenSystemFolder | kAlias; // 1046
constexpr int kHiddenArchiveFile = kHidden | kArchive;                 // 34
#ifdef Q_OS_WIN
constexpr qsizetype kPathLimit = 260;
#else
constexpr qsizetype kPathLimit = 4096; // PATH_MAX
#endif

// The path without its trailing separators; a path made of separators only keeps one (the root).
QString withoutTrailingSeparators(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == kSeparator)
        --end;
    return path.left(end);
}

QString lastName(const QString &trimmedPath)
{
    const qsizetype slash = trimmedPath.lastIndexOf(kSeparator);
    return slash < 0 ? trimmedPath : trimmedPath.mid(slash + 1);
}

bool isHiddenName(const QString &name)
{
    return name.startsWith(u'.') && name != u"." && name != u"..";
}

fs::path toFsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsName(const fs::path &name)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(name.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
#endif
}

// What the walk learns from examining one path: its attribute bits and, for folders, an identity that stays the
// same whichever way (through links) the folder is reached.
struct Examined
{
    int attributes = -1;
    QString identityText;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool exists() const { return attributes >= 0; }
    bool isFolder() const { return attributes >= 0 && (attributes & kDirectory) != 0; }
};

Examined examine(const QString &path)
{
    Examined result;
    const QString trimmed = withoutTrailingSeparators(path);
    if (trimmed.isEmpty())
        return result;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(trimmed);
    struct stat linkStat
    {
    };
    if (::lstat(native.constData(), &linkStat) != 0)
        return result;
    int attributes = 0;
    struct stat targetStat = linkStat;
    bool dangling = false;
    if (S_ISLNK(linkStat.st_mode)) {
        attributes |= kAlias;
        if (::stat(native.constData(), &targetStat) != 0) {
            targetStat = linkStat;
            dangling = true;
        }
    }
    // A name starting with "." is hidden. A hidden folder counts as hidden + system, so it is neither searched nor
    // listed (.git, .cache, .Trash-0); a file carries the archive bit, so a hidden file is hidden + archive and the
    // import leaves it out. Read-only speaks of files: a folder's write permission says nothing of its workbooks.
    const bool hidden = isHiddenName(lastName(trimmed));
    if (S_ISDIR(targetStat.st_mode)) {
        attributes |= kDirectory | (hidden ? kHidden | kSystem : 0);
    } else {
        attributes |= kArchive | (hidden ? kHidden : 0);
        // Read-only as its permissions say, whoever asks (an administrator may write any file).
        if (!dangling && ((targetStat.st_mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0))
            attributes |= kReadOnly;
    }
    result.attributes = attributes;
    result.device = static_cast<std::uint64_t>(targetStat.st_dev);
    result.inode = static_cast<std::uint64_t>(targetStat.st_ino);
#else
    const QFileInfo info(trimmed);
    if (!info.exists() && !info.isSymLink())
        return result;
    int attributes = 0;
    if (info.isSymLink() || info.isJunction())
        attributes |= kAlias;
    if (info.isDir())
        attributes |= kDirectory;
    if (info.isHidden() || isHiddenName(info.fileName()))
        attributes |= kHidden;
    if (!info.isWritable())
        attributes |= kReadOnly;
    result.attributes = attributes;
    if (info.isDir())
        result.identityText = info.canonicalFilePath();
#endif
    return result;
}

bool isRootFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    return !path.isEmpty() && withoutTrailingSeparators(path) == QString(QChar(kSeparator));
#else
    return QDir(path).isRoot();
#endif
}

bool isSkippedFolderAttributes(int attributes)
{
    return attributes == kHiddenSystemFolder || attributes == kHiddenSystemAliasFolder;
}

// Permission failures (70) and vanished folders (76) take the folder out of the list; anything else only ends its
// listing.
bool isRemovingFailure(const std::error_code &error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Lets the window system run when the time slice is used up.
class TimeSlice
{
public:
    TimeSlice(Yielder &yielder, std::chrono::milliseconds interval)
        : yielder_(yielder), interval_(interval), last_(std::chrono::steady_clock::now())
    {
    }

    void yieldIfDue()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < interval_)
            return;
        last_ = now;
        yielder_.yield();
        last_ = std::chrono::steady_clock::now();
    }

private:
    Yielder &yielder_;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_;
};

// The folders whose subfolders have been listed, by identity, so that a link back up the tree is not followed.
class SearchedFolders
{
public:
    // True when the folder had not been searched yet (and now counts as searched).
    bool claim(const Examined &folder)
    {
        if (!folder.identityText.isEmpty())
            return texts_.insert(folder.identityText.toStdU16String()).second;
        return ids_.insert(Id{folder.device, folder.inode}).second;
    }

private:
    struct Id
    {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Id &) const = default;
    };
    struct IdHash
    {
        std::size_t operator()(const Id &id) const noexcept
        {
            return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };
    std::unordered_set<Id, IdHash> ids_;
    std::unordered_set<std::u16string> texts_;
};

// The order in which Windows' file system lists names: by code unit without regard to case (simple upper-case
// mapping), names equal that way by code unit as they stand.
bool listsBefore(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < common; ++k) {
        const char16_t x = QChar::toUpper(a.at(k).unicode()), y = QChar::toUpper(b.at(k).unicode());
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

struct Listed
{
    QString name;
    bool folder = false;
};

// The entries of a folder in listing order. A name that is not valid text in the system's encoding cannot travel
// through the program's texts: it is left out and appended (as far as it reads) to undecodable. A failure part-way
// leaves error set and the entries read so far.
std::vector<Listed> listFolder(const QString &folder, std::error_code &error, std::vector<Listed> &undecodable,
                               TimeSlice *slice = nullptr)
{
    std::vector<Listed> entries;
    fs::directory_iterator it(toFsPath(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (slice)
            slice->yieldIfDue();
        const fs::path name = it->path().filename();
        const QString decoded = fromFsName(name);
        std::error_code typeError;
        const Listed entry{decoded, it->is_directory(typeError)};
#ifndef Q_OS_WIN
        if (QFile::encodeName(decoded).toStdString() != name.native()) {
            undecodable.push_back(entry);
            continue;
        }
#endif
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Listed &a, const Listed &b) { return listsBefore(a.name, b.name); });
    return entries;
}

bool wildcardMatch(QStringView name, QStringView pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QStringList namesOf(const std::vector<Listed> &entries, bool folders)
{
    QStringList names;
    for (const Listed &entry : entries)
        if (entry.folder == folders)
            names.append(entry.name);
    return names;
}

} // namespace

void reportUndecodableNames(MessageSink &messages, const QString &folder, const QStringList &names, const char *what)
{
    for (const QString &name : names)
        messages.show("The folder " + folder.toStdString() + " holds " + what +
                          " whose name is not valid UTF-8 text (\"" + name.toStdString() +
                          "\"), so it was skipped. Rename it to include it.",
                      applicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
}

bool matchesFilePattern(const QString &name, const QString &pattern)
{
    if (wildcardMatch(name, pattern))
        return true;
    return pattern.endsWith(QStringLiteral(".*")) && wildcardMatch(QString(name + u'.'), pattern);
}

int fileAttributes(const QString &path)
{
    return examine(path).attributes;
}

bool IsFolder(const QString &path)
{
    return examine(path).isFolder();
}

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // Opened for no access at all, as a test of existence: a file this user cannot read still exists (the run
    // then says why it cannot be opened). Only regular files count, so a pipe or a device is never touched.
    const QByteArray native = QFile::encodeName(path);
    struct stat status
    {
    };
    if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    return true;
#endif
}

QString NormalizePath(const QString &path)
{
    const QString single(QChar{kSeparator});
    const QString doubled = single + single;
#ifdef Q_OS_WIN
    // A network path keeps exactly two leading separators.
    if (path.startsWith(single)) {
        qsizetype run = 0;
        while (run < path.size() && path.at(run) == kSeparator)
            ++run;
        QString rest = path.mid(run);
        rest.replace(doubled, single);
        return doubled + rest;
    }
#endif
    // Pairs are replaced from left to right without overlap: three separators give two. On Linux this covers the
    // leading run too, since "//x" names "/x".
    QString result = path;
    result.replace(doubled, single);
    return result;
}

bool HasNonAnsiCharacters(const QString &name)
{
    for (const QChar ch : name) {
#ifdef Q_OS_WIN
        int code = windows1252Code(ch);
        if (code < 0)
            code = 63;
#else
        // The system's 8-bit encoding is UTF-8, which has a code for every character: only control characters and
        // the question mark itself remain.
        const int code = ch.unicode();
#endif
        if (code < 32 || (code >= 127 && code <= 159) || code == 63)
            return true;
    }
    return false;
}

void GetSubDirectories2016(QStringList &folders, bool recursive, WalkServices &services)
{
    ErrorTrap trap(kWalkTag, services.messages, services.config);
    TimeSlice slice(services.yielder, services.yieldInterval);
    SearchedFolders searched;

    // Level 0 is the caller's list; each search of a level fills the next one. The levels are kept apart because
    // an unreadable folder is removed from the level it was listed in, and a name may recur on other levels.
    std::vector<QStringList> found;
    QStringList *current = &folders;
    while (true) {
        QStringList next;
        const QStringList entries = *current; // the walk goes through the entries it was given
        for (const QString &folder : entries) {
            std::optional<Examined> info;
            // 102: only folders shorter than the length limit are searched
            const bool searchable = trap.test(102, [&] {
                info = examine(folder);
                return info->isFolder() && folder.size() < kPathLimit;
            });
            if (!searchable)
                continue;
            trap.step(104, [&] { slice.yieldIfDue(); });
            // 106: hidden + system folders (with or without the alias bit) are not searched, except a root
            const bool skipped = trap.test(
                106, [&] { return info && !isRootFolder(folder) && isSkippedFolderAttributes(info->attributes); });
            if (skipped)
                continue;
            // 108: a folder reached again through a link is not searched again
            if (!trap.test(108, [&] { return !info || searched.claim(*info); }))
                continue;

            std::error_code error;
            std::vector<Listed> entries;
            std::vector<Listed> undecodable;
            trap.step(110, [&] { entries = listFolder(folder, error, undecodable, &slice); });
            reportUndecodableNames(services.messages, folder, namesOf(undecodable, true), "a folder");
            for (const Listed &entry : entries) {
                trap.step(112, [&] { slice.yieldIfDue(); });
                trap.step(114, [&] {
                    const QString &name = entry.name;
                    if (!entry.folder || name.size() >= kPathLimit || HasNonAnsiCharacters(name) ||
                        name.contains(u'?') || name == u"." || name == u"..")
                        return;
                    next.append(folder + name + QChar(kSeparator));
                });
            }
            // 116: the caller lists no files for a folder that could not be read
            trap.step(116, [&] {
                if (error && isRemovingFailure(error)) {
                    const qsizetype at = current->indexOf(folder);
                    if (at >= 0)
                        current->removeAt(at);
                }
            });
        }
        if (next.isEmpty())
            break;
        found.push_back(std::move(next));
        if (!recursive)
            break;
        current = &found.back();
    }

    // 118: every level found, in order, joins the caller's list unless its attributes rule it out, or the same
    // folder on disk is listed already (a link to an ancestor or a sibling)
    SearchedFolders listed;
    for (const QString &folder : std::as_const(folders))
        listed.claim(examine(folder));
    for (const QStringList &level : found) {
        for (const QString &folder : level) {
            std::optional<Examined> info;
            if (!trap.test(118, [&] {
                    info = examine(folder);
                    return info->isFolder();
                }))
                continue;
            trap.step(120, [&] { slice.yieldIfDue(); });
            trap.step(122, [&] {
                if ((!info || isRootFolder(folder) || !isSkippedFolderAttributes(info->attributes)) &&
                    (!info || listed.claim(*info)))
                    folders.append(folder);
            });
        }
    }
}

namespace {

// GetFilesInFolder, letting the window system run on the slice while a large folder is listed and checked.
QStringList filesInFolder(const QString &folder, const QString &pattern, QStringList *undecodable, TimeSlice *slice)
{
    QString prefix = folder;
    if (!prefix.endsWith(QChar(kSeparator)))
        prefix.append(QChar(kSeparator));
    std::error_code error;
    std::vector<Listed> skipped;
    const std::vector<Listed> entries = listFolder(prefix, error, skipped, slice);
    if (undecodable)
        undecodable->append(namesOf(skipped, false));
    if (error && error != std::errc::no_such_file_or_directory) {
        const int number = error == std::errc::permission_denied || error == std::errc::operation_not_permitted
                               ? errnum::PermissionDenied
                               : errnum::PathNotFound;
        throw Error(number,
                    "The files of the folder " + folder.toStdString() + " cannot be listed (" + error.message() + ")");
    }
    QStringList names;
    for (const Listed &entry : entries) {
        if (slice)
            slice->yieldIfDue();
        if (!entry.folder && matchesFilePattern(entry.name, pattern) && FileExists(prefix + entry.name))
            names.append(entry.name);
    }
    return names;
}

} // namespace

QStringList GetFilesInFolder(const QString &folder, const QString &pattern, QStringList *undecodable)
{
    return filesInFolder(folder, pattern, undecodable, nullptr);
}

void addFolderItems(const QString &folder, const QString &pattern, WalkServices &services, ErrorTrap &trap,
                    const std::function<void(const QString &)> &add)
{
    const QChar separator(kSeparator);
    // The chosen folder gets a separator even when it ends in one (a root); the items are normalised below.
    QStringList folders{folder + separator};
    trap.step(116, [&] { GetSubDirectories2016(folders, true, services); });
    // Listing the files of a large tree takes as long as the walk, so it lets the window system run as well.
    TimeSlice slice(services.yielder, services.yieldInterval);
    for (const QString &entry : std::as_const(folders)) {
        slice.yieldIfDue();
        const QString dir = entry.left(entry.size() - 1);
        QStringList names, undecodable;
        trap.step(122, [&] { names = filesInFolder(dir, pattern, &undecodable, &slice); });
        reportUndecodableNames(services.messages, dir, undecodable, "a file");
        for (const QString &name : std::as_const(names)) {
            slice.yieldIfDue();
            if (trap.test(124, [&] { return name.startsWith(u'~'); }))
                continue; // a workbook's lock file
            const QString full = dir + separator + name;
            if (trap.test(128, [&] { return !FileExists(full); }))
                continue;
            if (trap.test(130, [&] { return fileAttributes(full) == kHiddenArchiveFile; }))
                continue;
            trap.step(132, [&] { add(NormalizePath(full)); });
        }
    }
}

QStringList collectFolderItems(const QString &folder, const QString &pattern, WalkServices &services)
{
    ErrorTrap trap(locationTag("AddFolder", "collectFolderItems"), services.messages, services.config);
    QStringList items;
    addFolderItems(folder, pattern, services, trap, [&](const QString &item) { items.append(item); });
    return items;
}

QStringList expandListPaths(const QStringList &paths, const QString &extension, WalkServices &services,
                            QStringList *missing)
{
    QStringList items;
    for (const QString &path : paths) {
        if (IsFolder(path)) {
            items.append(collectFolderItems(path, QStringLiteral("*.") + extension, services));
        } else if (QFileInfo::exists(path)) {
            items.append(path);
        } else if (missing) {
            missing->append(path);
        }
    }
    return items;
}

} // namespace veltrane::files
