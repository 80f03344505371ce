// The zip package of a workbook: its entries read on demand (with size and ratio guards), and the atomic save that
// writes replaced entries and copies every other entry byte for byte.
#pragma once

#include "WorkbookLock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct zip_source;

namespace veltrane::xlsx {

class Package
{
public:
    // Guards against entries that would exhaust memory when inflated.
    static constexpr std::uint64_t kMaxEntrySize = 512ull << 20;
    static constexpr std::uint64_t kRatioCheckedFrom = 8ull << 20; // entries smaller than this are never refused
    static constexpr std::uint64_t kMaxRatio = 200;

    // How a package is opened: for reading only, or for a change that will be saved.
    enum class Access
    {
        Read,
        Change
    };

    // Reads the file at path into memory; throws XlsxError when it is missing, unreadable, not a zip archive, or a
    // workbook kind that is not a zip package (.xls, an encrypted workbook). Opened for a change, the file is first
    // checked and claimed (WorkbookLock) until the package is destroyed.
    explicit Package(const std::string &path, Access access = Access::Read);
    ~Package();
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    const std::string &path() const { return path_; }
    // The file the path leads to, symbolic links followed; saving writes there.
    const std::string &realPath() const { return realPath_; }

    // The stored name of a part, matched without regard to case as the packaging rules say; empty when absent.
    std::string find(std::string_view name) const;
    bool has(std::string_view name) const { return !find(name).empty(); }
    // The inflated bytes of a part; throws XlsxError (broken part) when it is absent, damaged or too large.
    std::string read(std::string_view name) const;
    std::vector<std::string> entryNames() const;

    // Writes the package to the file it was read from (links followed) with the named entries replaced or added
    // (names as stored) and the removed ones left out, every other entry copied as it was. Refused when the file on
    // disk is no longer the one that was read. The new content goes to a temporary file beside it and is flushed;
    // then it is renamed over the file, keeping mode, owner and group, or, where a rename would split hard links or
    // cannot keep the owner, copied into the file itself. Throws XlsxError (save failed) and leaves the file unchanged on any failure but one:
    // a copy into the file that fails part-way (SaveInterrupted), whose report names the copies kept.
    void save(const std::map<std::string, std::string> &replacements, const std::set<std::string> &removals = {});
    // Writes the package with the same edits to a new file at path, which must not exist yet (it is never written
    // over, even when it appears meanwhile); the file that was read stays as it was, and so does this package. The
    // content is written to a temporary file beside path, flushed, and then given the name. Throws XlsxError (save
    // failed) and leaves nothing behind on any failure.
    void saveCopy(const std::string &path, const std::map<std::string, std::string> &replacements,
                  const std::set<std::string> &removals = {}) const;

    // What identifies the file as read: a save is refused when the file on disk differs.
    struct Identity
    {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const Identity &) const = default;
    };

private:
    void openArchive();
    void closeArchive();
    // The archive with the named entries replaced or added, the removed ones left out, every other one as stored.
    std::string build(const std::map<std::string, std::string> &replacements,
                      const std::set<std::string> &removals) const;
    void writeFile(const std::string &content);

    std::string path_;
    std::string realPath_;
    Identity identity_;
    std::unique_ptr<WorkbookLock> lock_;
    std::string bytes_; // the whole file as it was read (or last saved)
    zip *archive_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> byName_; // stored name -> index
    std::unordered_map<std::string, std::string> byFolded_; // lower-case name -> stored name
};

} // namespace veltrane::xlsx
