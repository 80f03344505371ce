// The claim on a workbook file while it is open for a change: the checks that it may be changed at all, and a lock
// file in LibreOffice's format beside it, so LibreOffice and a second run see the workbook is in use.
#pragma once

#include <optional>
#include <string>

namespace veltrane::xlsx {

// Who holds a lock file and since when, as the file records it.
struct LockHolder
{
    std::string name;    // the person's name as the program knows it (may be empty)
    std::string login;   // the system user name
    std::string host;    // the computer
    std::string since;   // "dd.mm.yyyy hh:mm"
    int veltranePid = 0; // the process, when the lock is one this program wrote
};

// The folder of a path ("." for a bare name, "/" for a file in the root) and its last name.
std::string folderOf(const std::string &path);
std::string fileNameOf(const std::string &path);

// Reads a lock file in LibreOffice's format (",login,host,13.12.2026 04:05,file:///...;"); nothing when it cannot
// be read or parsed.
std::optional<LockHolder> readLockFile(const std::string &path);
// The lock file that marks path as in use: ".~lock.NAME#" in the same folder.
std::string lockFilePath(const std::string &path);
// The owner file an Office program writes beside a workbook it has open: "~$NAME" in the same folder.
std::string ownerFilePath(const std::string &path);

class WorkbookLock
{
public:
    // Claims the workbook at realPath (links resolved; shownPath is the path as listed, whose folder may hold the
    // lock of a program that opened it through a link). Throws XlsxError (NotChangeable) naming the reason when
    // this user may not write the file, no file can be created in its folder, or another program holds it. A lock
    // left behind by a run of this program on this computer whose process has ended is replaced.
    WorkbookLock(const std::string &shownPath, const std::string &realPath);
    ~WorkbookLock(); // removes the lock file if it is still the one written here
    WorkbookLock(const WorkbookLock &) = delete;
    WorkbookLock &operator=(const WorkbookLock &) = delete;

    const std::string &path() const { return lockPath_; }

private:
    std::string lockPath_;
    std::string content_;
};

} // namespace veltrane::xlsx
