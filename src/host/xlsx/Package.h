// The zip package of a workbook: its entries read on demand (with size and ratio guards), and the atomic save that
// writes replaced entries and copies every other entry byte for byte.
#pragma once

#include <cstdint>
#include <map>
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

    // Reads the file at path into memory; throws XlsxError when it is missing, unreadable, not a zip archive, or a
    // workbook kind that is not a zip package (.xls, an encrypted workbook).
    explicit Package(const std::string &path);
    ~Package();
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    const std::string &path() const { return path_; }

    // The stored name of a part, matched without regard to case as the packaging rules say; empty when absent.
    std::string find(std::string_view name) const;
    bool has(std::string_view name) const { return !find(name).empty(); }
    // The inflated bytes of a part; throws XlsxError (broken part) when it is absent, damaged or too large.
    std::string read(std::string_view name) const;
    std::vector<std::string> entryNames() const;

    // Writes the package to its path with the named entries replaced (names as stored), every other entry copied
    // as it was. Atomic: a temporary file beside the workbook, flushed, then renamed over it, with the old file's
    // permissions. Throws XlsxError (save failed) and leaves the file unchanged on any failure.
    void save(const std::map<std::string, std::string> &replacements);

private:
    void openArchive();
    void closeArchive();

    std::string path_;
    std::string bytes_; // the whole file as it was read (or last saved)
    zip *archive_ = nullptr;
    std::unordered_map<std::string, std::uint64_t> byName_;  // stored name -> index
    std::unordered_map<std::string, std::string> byFolded_; // lower-case name -> stored name
};

} // namespace veltrane::xlsx
