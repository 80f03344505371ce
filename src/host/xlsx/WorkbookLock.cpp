// Lock files: LibreOffice's ".~lock.NAME#" (read and written), Office's "~$NAME" owner file (read).
#include "WorkbookLock.h"

#include "XlsxError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrane::xlsx {

namespace {

constexpr const char *kOwnName = "Veltrane (process ";

// Keeps the folder part with its trailing slash and puts name after it, so "/d/a.xlsx" with
// ".~lock.a.xlsx#" gives "/d/.~lock.a.xlsx#"; a bare file name gives name alone, relative to the
// current folder.
std::string besideFile(const std::string &path, const std::string &name)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// Reads at most limit bytes and trims the string to what was actually read; a missing or
// unreadable file gives an empty string, which callers treat as nothing recorded.
std::string readSmallFile(const std::string &path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in)
        return bytes;
    bytes.resize(limit);
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A field of a lock file with its separators escaped by a backslash.
std::string escapeField(const std::string &value)
{
    // The backslash lets readLockFile rebuild the same text, so a login "a,b" is written as "a\,b"
    // and does not split into two fields.
    std::string out;
    for (char c : value) {
        if (c == ',' || c == ';' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// One byte is held back so the name stays terminated even if it is cut short; a failure gives
// "localhost", which is then compared with the host recorded in a lock.
std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// Uses the effective user; without a password entry the numeric user id stands in, so the field is
// never empty.
std::string loginName()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return std::to_string(::geteuid());
}

// Local time as day.month.year hour:minute, the form LockHolder::since records; 16 characters fit
// the 32-byte buffer.
std::string timeNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
    return text;
}

// Signal 0 only probes the process, and only ESRCH counts as gone. EPERM means the process exists
// under another user, so it counts as alive. A pid of 0 or less is never gone, so it is never
// passed to kill, where it would address process groups.
bool processGone(int pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Prefers the person's name and adds the login in brackets when the two differ. With an empty
// name, login "ann" and host "pc1", the result is "ann on pc1". When every field is empty the
// result is empty, and callers then leave out the "names ..." clause.
std::string describeHolder(const LockHolder &holder)
{
    std::string who = holder.name.empty() ? holder.login : holder.name;
    if (!holder.name.empty() && !holder.login.empty() && holder.login != holder.name)
        who += " (" + holder.login + ")";
    std::string text;
    if (!who.empty())
        text += who;
    if (!holder.host.empty())
        text += (text.empty() ? "computer " : " on ") + holder.host;
    if (!holder.since.empty())
        text += (text.empty() ? "since " : ", since ") + holder.since;
    return text;
}

// The user name an owner file records: a length byte, then that many 8-bit characters.
std::string ownerFileUser(const std::string &bytes)
{
    // Anything that does not look like a plain name gives an empty result: a zero or too large
    // length, too few bytes, or a control character. The refusal message then simply names no
    // user.
    if (bytes.empty())
        return {};
    const std::size_t length = static_cast<unsigned char>(bytes[0]);
    if (length == 0 || length > 53 || bytes.size() < length + 1)
        return {};
    std::string name = bytes.substr(1, length);
    for (unsigned char c : name)
        if (c < 32 || c == 127)
            return {};
    return name;
}

// Every refusal in this file goes through here, as NotChangeable with the path as the user listed
// it.
[[noreturn]] void refuse(const std::string &shownPath, const std::string &reason)
{
    throw XlsxError(XlsxErrorKind::NotChangeable, shownPath, "", reason);
}

// Refuses when a lock file or owner file beside path says another program holds the workbook; removes a lock of
// this program's whose process has ended.
void checkHeld(const std::string &shownPath, const std::string &path)
{
    const std::string lock = lockFilePath(path);
    struct stat info
    {
    };
    // lstat, so a lock path that is a symbolic link still counts as present without being
    // followed.
    if (::lstat(lock.c_str(), &info) == 0) {
        std::optional<LockHolder> holder = readLockFile(lock);
        const std::string lockName = fileNameOf(lock);
        // Only a lock of this program's written on this computer can be probed by pid; after
        // removing it, the owner file check below and the exclusive create in the constructor
        // still apply.
        if (holder && holder->veltranePid > 0 && holder->host == hostName() && processGone(holder->veltranePid)) {
            ::unlink(lock.c_str()); // left by a run of ours that ended without removing it
        } else if (holder && holder->veltranePid > 0) {
            // A live run of this program, or one on another computer whose process cannot be
            // probed from here.
            refuse(shownPath, "another Veltrane run is changing it (" + describeHolder(*holder) +
                                  "). Wait until that run has finished, then run again");
        } else {
            // A lock without this program's pid, or one that could not be read or parsed, still
            // refuses; the holder is named only when parsing succeeded.
            std::string whom = holder ? describeHolder(*holder) : std::string();
            refuse(shownPath, "it is open in LibreOffice or another program (the lock file '" + lockName +
                                  "' beside it" + (whom.empty() ? std::string() : " names " + whom) +
                                  "). Close it there and run again; if nobody has it open, delete '" + lockName + "'");
        }
    }
    const std::string owner = ownerFilePath(path);
    // The owner file's presence alone refuses; its content only supplies the user name for the
    // message.
    if (::lstat(owner.c_str(), &info) == 0) {
        const std::string user = ownerFileUser(readSmallFile(owner, 165));
        const std::string ownerName = fileNameOf(owner);
        refuse(shownPath, "it is open in another spreadsheet program (the owner file '" + ownerName + "' beside it" +
                              (user.empty() ? std::string() : " names " + user) +
                              "). Close it there and run again; if nobody has it open, delete '" + ownerName + "'");
    }
}

} // namespace

// "a.xlsx" gives ".", "/a.xlsx" gives "/", and "/d/a.xlsx" gives "/d".
std::string folderOf(const std::string &path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string &path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/d/a.xlsx" gives "/d/.~lock.a.xlsx#".
std::string lockFilePath(const std::string &path)
{
    return besideFile(path, ".~lock." + fileNameOf(path) + "#");
}

// "/d/a.xlsx" gives "/d/~$a.xlsx".
std::string ownerFilePath(const std::string &path)
{
    return besideFile(path, "~$" + fileNameOf(path));
}

std::optional<LockHolder> readLockFile(const std::string &path)
{
    const std::string bytes = readSmallFile(path, 4096);
    if (bytes.empty())
        return std::nullopt;
    // Unescaped commas split the fields, a backslash takes the next byte literally, and the first
    // unescaped semicolon ends the record; bytes after it are ignored.
    std::vector<std::string> fields(1);
    bool escaped = false, ended = false;
    for (char c : bytes) {
        if (escaped) {
            fields.back().push_back(c);
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == ';') {
            ended = true;
            break;
        } else {
            fields.back().push_back(c);
        }
    }
    // Without a terminating semicolon, or with fewer than four fields, the file counts as
    // unparsable. Fields after the fourth are ignored, such as the empty fifth field this program
    // writes.
    if (!ended || fields.size() < 4)
        return std::nullopt;
    LockHolder holder{fields[0], fields[1], fields[2], fields[3], 0};
    // The pid is taken only from a name of the exact form prefix, digits, ")". Fewer than ten
    // digits keeps std::stoi within int. Every other lock keeps veltranePid 0.
    if (holder.name.rfind(kOwnName, 0) == 0 && holder.name.back() == ')') {
        const std::string digits =
            holder.name.substr(std::strlen(kOwnName), holder.name.size() - 1 - std::strlen(kOwnName));
        if (!digits.empty() && digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string::npos)
            holder.veltranePid = std::stoi(digits);
    }
    return holder;
}

WorkbookLock::WorkbookLock(const std::string &shownPath, const std::string &realPath)
{
    struct stat info
    {
    };
    // When the file cannot be stat'ed, these checks are skipped and claiming goes on. (st_mode &
    // 0222) == 0 means no write bit for anyone, and access() checks this user; EROFS selects the
    // read-only file system wording.
    if (::stat(realPath.c_str(), &info) == 0) {
        const int accessError = ::access(realPath.c_str(), W_OK) == 0 ? 0 : errno;
        if ((info.st_mode & 0222) == 0 || accessError != 0)
            refuse(shownPath, std::string("it is read-only (") +
                                  (accessError == EROFS ? "it lies on a read-only file system"
                                                        : "its permissions do not let it be written") +
                                  "). Make it writable, for example with 'chmod u+w', or list a writable copy instead");
    }

    lockPath_ = lockFilePath(realPath);
    // Built once and kept, so the destructor can recognise its own lock by its exact bytes.
    content_ = escapeField(kOwnName + std::to_string(::getpid()) + ")") + "," + escapeField(loginName()) + "," +
               escapeField(hostName()) + "," + escapeField(timeNow()) + ",;";
    // The checks run again on every attempt, so a lock taken by someone else between attempts is
    // named in the refusal.
    for (int attempt = 0;; ++attempt) {
        checkHeld(shownPath, realPath);
        // A program that opened the workbook through the listed path may have put its lock in that
        // folder; it is only checked there, and the own lock is written beside the real file.
        if (shownPath != realPath && folderOf(shownPath) != folderOf(realPath))
            checkHeld(shownPath, shownPath);
        // O_EXCL makes creation atomic, so two runs can never both succeed, and O_NOFOLLOW refuses
        // a symbolic link at the lock path.
        const int fd = ::open(lockPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, content_.data(), content_.size());
            ::close(fd);
            // A short write removes the partial lock, so no truncated lock is left for others to
            // misread.
            if (written == static_cast<ssize_t>(content_.size()))
                return;
            ::unlink(lockPath_.c_str());
            refuse(shownPath, "the lock file '" + lockPath_ + "' cannot be written, and saving needs room beside it");
        }
        const int error = errno;
        // A second EEXIST, or any other error, ends in the generic refusal with the system's
        // reason.
        if (error == EEXIST && attempt == 0)
            continue; // another program took it between the check and now: say who
        refuse(shownPath, "no file can be created in its folder '" + folderOf(realPath) + "' (" + std::strerror(error) +
                              "), and saving needs one. List a copy in a folder you can write to");
    }
}

// Reading one byte more than was written means a longer file never compares equal.
WorkbookLock::~WorkbookLock()
{
    // Only the lock written here is removed: a lock file that says otherwise belongs to someone else now.
    if (readSmallFile(lockPath_, content_.size() + 1) == content_)
        ::unlink(lockPath_.c_str());
}

} // namespace veltrane::xlsx
