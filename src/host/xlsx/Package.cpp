// The zip package through libzip, kept in memory so the file on disk is only read at open and written at save.
#include "Package.h"

#include "XlsxError.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::xlsx {

namespace {

// 2ull << 30 is 2,147,483,648 bytes (2 GiB). The constructor refuses any larger file before
// reading it, because the whole file is held in bytes_.
constexpr std::uint64_t kMaxFileSize = 2ull << 30;

// Folds only the ASCII letters A to Z; every other byte passes unchanged. So "XL/Workbook.xml"
// becomes "xl/workbook.xml", but a non-ASCII letter keeps its case, and names differing only there
// count as distinct.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Compares the first length bytes with magic. A buffer shorter than the signature never matches,
// and it is never read past its end.
bool startsWith(const std::string &bytes, const char *magic, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// An OLE compound file holds either a binary workbook or, with an EncryptionInfo stream, an encrypted OOXML package.
bool holdsEncryptionInfo(const std::string &bytes)
{
    // Builds the stream name as the compound file stores it: each character as two bytes, low byte
    // first. It then searches the whole file for it, so a match anywhere counts as an encrypted
    // package.
    static const std::u16string name = u"EncryptionInfo";
    std::string needle;
    for (char16_t c : name) {
        needle.push_back(static_cast<char>(c & 0xff));
        needle.push_back(static_cast<char>(c >> 8));
    }
    return bytes.find(needle) != std::string::npos;
}

// Strict UTF-8 check. It rejects overlong forms, surrogates (U+D800 to U+DFFF), code points above
// U+10FFFF, stray continuation bytes and truncated sequences. An empty name is valid.
bool validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence length. 0xC0, 0xC1 and 0xF5 to 0xFF are never valid
        // leads, and neither is a continuation byte (0x80 to 0xBF); those get 0 and are rejected.
        std::size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                                     : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For "\xC3\xA9", code is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point each length may encode; anything below is an overlong form. E0
        // 80 80 decodes to 0, below 0x800, so it is refused.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// An entry name as messages show it: control characters, and every byte above ASCII in a name that is not valid
// UTF-8, as \xNN.
std::string shownName(std::string_view name)
{
    // Validity is judged once for the whole name. A valid UTF-8 name keeps its non-ASCII bytes as
    // they are, so it shows readably. In an invalid one every high byte is escaped, so "a\tb"
    // shows as a\x09b.
    const bool utf8 = validUtf8(name);
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Why an entry name makes the package unsafe to read, or nothing. A package names its parts with relative paths of
// forward slashes in UTF-8; anything else would be read differently, or written elsewhere, by other programs.
std::string unsafeNameReason(std::string_view name)
{
    // The checks run in this order and the first that applies is reported. A name with several
    // faults gets only one reason.
    if (!validUtf8(name))
        return "its name is not valid UTF-8";
    if (name.find('\\') != std::string_view::npos)
        return "its name holds a backslash";
    if (!name.empty() && name.front() == '/')
        return "its name is an absolute path";
    // A name such as "C:x" starts with a drive letter on other systems, even though it is a
    // relative path here.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return "its name starts with a drive letter";
    // The loop walks each slash-separated segment. With start <= size it also visits the empty
    // segment after a trailing slash. Only a segment that is exactly ".." is refused: "a/../b"
    // fails, while "..a" and "a.." pass.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return "its name climbs out of the package with a \"..\" segment";
        start = end + 1;
    }
    return {};
}

// strerror's text for an errno value, used as the reason in XlsxError messages.
std::string systemReason(int error)
{
    return std::strerror(error);
}

// Loops because write may store fewer bytes than asked, and retries after a signal (EINTR). Any
// other failure throws errno as a plain int, which writeFile and saveCopy catch and turn into a
// SaveFailed error.
void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Flushes the file to the disk and closes it; fd is -1 afterwards, even when closing fails. Throws errno.
void syncAndClose(int &fd)
{
    if (::fsync(fd) != 0)
        throw errno;
    // fd is cleared before close is called, so a catch handler that closes fd when it is not -1
    // cannot close the descriptor twice.
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0)
        throw errno;
}

} // namespace

// Device, inode, size and modification time in nanoseconds. writeFile compares this identity with
// the one recorded when the file was read, to notice that another program replaced or rewrote the
// file.
static Package::Identity identityOf(const struct stat &info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// Reads the whole file into bytes_ and checks what kind of file it is before the archive is
// opened. Each failure throws an XlsxError naming the path given by the caller, not the resolved
// one.
Package::Package(const std::string &path, Access access) : path_(path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a workbook is judged by the file it points to.
    if (::stat(path.c_str(), &info) != 0) {
        int error = errno;
        // ENOTDIR means a path component is not a folder; it is reported as a missing file too.
        if (error == ENOENT || error == ENOTDIR)
            throw XlsxError(XlsxErrorKind::FileNotFound, path, "", "there is no file at that path");
        throw XlsxError(XlsxErrorKind::AccessDenied, path, "", systemReason(error));
    }
    if (S_ISDIR(info.st_mode))
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "it is a folder");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize)
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "the file is larger than 2 GiB");
    // If realpath fails, the given path is used as it is. Every later open, stat and rename goes
    // through realPath_, so saving replaces the file a link points to, not the link.
    char *resolved = ::realpath(path.c_str(), nullptr);
    realPath_ = resolved ? resolved : path;
    std::free(resolved);
    // The lock is made before the file is read, and only when the workbook may be changed.
    // Read-only access takes no lock.
    if (access == Access::Change)
        lock_ = std::make_unique<WorkbookLock>(path, realPath_);

    int fd = ::open(realPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw XlsxError(XlsxErrorKind::AccessDenied, path, "", systemReason(errno));
    // The size and identity come from the open descriptor, not the earlier stat. They then
    // describe the file actually read, even if the path was replaced in between.
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        throw XlsxError(XlsxErrorKind::AccessDenied, path, "", systemReason(error));
    }
    identity_ = identityOf(info);
    bytes_.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes_.size()) {
        ssize_t got = ::read(fd, bytes_.data() + done, bytes_.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // A read returning 0 before the declared size means the file shrank while being read. It
        // is reported as EIO.
        if (got <= 0) {
            int error = got < 0 ? errno : EIO;
            ::close(fd);
            throw XlsxError(XlsxErrorKind::AccessDenied, path, "", systemReason(error));
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);

    // Refused before the signature checks, since an empty buffer matches neither signature.
    if (bytes_.empty())
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "the file is empty");
    // A file with this eight-byte signature is handled before the zip check. It gets a message
    // that tells the user how to convert the workbook, rather than a plain "not a zip archive".
    if (startsWith(bytes_, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        if (holdsEncryptionInfo(bytes_))
            throw XlsxError(XlsxErrorKind::UnsupportedFormat, path, "",
                            "it is a password-protected (encrypted) workbook; remove the password in the spreadsheet "
                            "application, save it, and list that file instead");
        throw XlsxError(XlsxErrorKind::UnsupportedFormat, path, "",
                        "it is an Excel 97-2003 workbook (.xls); save it as an Excel Workbook (.xlsx) in the "
                        "spreadsheet application and list that file instead");
    }
    // Only the first two bytes are checked here; libzip decides later whether the rest is a
    // readable archive.
    if (!startsWith(bytes_, "PK", 2))
        throw XlsxError(XlsxErrorKind::NotAPackage, path, "", "it is not a zip archive");
    // openArchive either leaves archive_, byName_ and byFolded_ filled or throws with them empty.
    openArchive();
}

Package::~Package()
{
    // Only the archive handle is released here. bytes_ is freed by its own destructor after this
    // runs.
    closeArchive();
}

void Package::closeArchive()
{
    if (archive_) {
        // zip_discard closes the read-only archive without writing anything.
        zip_discard(archive_);
        archive_ = nullptr;
    }
    // The maps are cleared with the archive, so find and read report every part as missing until
    // openArchive runs again.
    byName_.clear();
    byFolded_.clear();
}

void Package::openArchive()
{
    zip_error_t error;
    zip_error_init(&error);
    // With 0 as its last argument, the source reads bytes_ in place and never frees it. bytes_
    // must stay unchanged while archive_ is open, so save closes the archive before replacing it.
    zip_source_t *source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw outOfMemoryError();
    }
    // When this open fails, the source stays owned by the caller and must be freed here.
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) {
        zip_source_free(source);
        std::string reason = std::string("it is not a readable zip archive (") + zip_error_strerror(&error) + ")";
        zip_error_fini(&error);
        throw XlsxError(XlsxErrorKind::NotAPackage, path_, "", reason);
    }
    zip_error_fini(&error);
    // Every name is checked before anything is read: a package whose names are ambiguous or unsafe is refused.
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_RAW returns each name's bytes exactly as stored, without libzip's code page
        // conversion. Those are the bytes the checks below judge and the keys byName_ holds.
        const char *name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) {
            closeArchive();
            throw XlsxError(XlsxErrorKind::NotAPackage, path_, "",
                            "the name of entry " + std::to_string(i + 1) + " of the zip archive cannot be read");
        }
        const std::string stored = name;
        if (std::string reason = unsafeNameReason(stored); !reason.empty()) {
            closeArchive();
            throw XlsxError(XlsxErrorKind::NotAPackage, path_, shownName(stored),
                            "the package holds an entry that is not safe to read: " + reason);
        }
        // byFolded_ maps each lowercased name to its stored form. A second entry that folds to the
        // same key is refused, whether it differs only in ASCII case or repeats the name exactly.
        if (!byFolded_.emplace(lower(stored), stored).second) {
            // The earlier name is copied out before closeArchive clears the map. When both names
            // are identical, the message leaves out the pair.
            const std::string first = byFolded_[lower(stored)];
            closeArchive();
            throw XlsxError(XlsxErrorKind::NotAPackage, path_, stored,
                            "the package holds two entries of that name" +
                                (first == stored ? std::string() : " ('" + first + "' and '" + stored + "')") +
                                ", which other programs may read differently");
        }
        // byName_ keeps each stored name with its index in the archive. read and entryNames use
        // that index to reach the entry.
        byName_.emplace(stored, static_cast<std::uint64_t>(i));
    }
    // Then the central directory is checked against the entries' own headers: an archive that reads but disagrees
    // with itself could not be written back when the workbook is saved.
    zip_error_init(&error);
    // A second, throwaway source and archive over the same bytes, opened with ZIP_CHECKCONS.
    // archive_ itself stays the one opened without the check, and this one is discarded once it
    // opens.
    zip_source_t *checked = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    zip_t *consistent = checked ? zip_open_from_source(checked, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (consistent) {
        zip_discard(consistent);
        zip_error_fini(&error);
        return;
    }
    // A failed open leaves the source with the caller; it is freed before throwing.
    if (checked)
        zip_source_free(checked);
    std::string reason = std::string("its zip archive disagrees with itself (") + zip_error_strerror(&error) +
                         "): its directory and its entries' headers differ";
    zip_error_fini(&error);
    closeArchive();
    throw XlsxError(XlsxErrorKind::NotAPackage, path_, "", reason);
}

// Leading slashes are stripped, so "/xl/workbook.xml" finds "xl/workbook.xml". An exact match is
// tried first, then an ASCII case-insensitive one. The stored spelling is returned, and an empty
// string means no such entry.
std::string Package::find(std::string_view name) const
{
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    if (byName_.count(std::string(name)))
        return std::string(name);
    auto folded = byFolded_.find(lower(name));
    return folded == byFolded_.end() ? std::string() : folded->second;
}

// byName_ iterates in name order. Sorting by index lists the names in the archive's own entry
// order.
std::vector<std::string> Package::entryNames() const
{
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto &[name, index] : byName_)
        ordered.emplace_back(index, name);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> names;
    for (auto &entry : ordered)
        names.push_back(std::move(entry.second));
    return names;
}

// Returns the inflated content of one entry. Its size is checked against kMaxEntrySize and, for
// entries from kRatioCheckedFrom up, against kMaxRatio before anything is inflated. A missing part
// is reported under the name asked for; every later error uses the stored name.
std::string Package::read(std::string_view name) const
{
    std::string stored = find(name);
    std::string partName(name);
    if (stored.empty())
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, partName, "the part is missing from the package");
    std::uint64_t index = byName_.at(stored);
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive_, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, stored, "its zip entry cannot be read");
    // Both limits judge the size the entry declares, before anything is inflated. The read loop
    // below then holds the entry to that size.
    if (info.size > kMaxEntrySize)
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, stored,
                        "the entry inflates to more than " + std::to_string(kMaxEntrySize >> 20) +
                            " MiB, which is refused as a likely zip bomb");
    // Integer division, with the compressed size at least 1 so an entry declared as zero bytes
    // stored cannot divide by zero. For example, 50,000,000 bytes from 10,000 stored gives a ratio
    // of 5000, refused when kMaxRatio is smaller.
    if ((info.valid & ZIP_STAT_COMP_SIZE) && info.size >= kRatioCheckedFrom &&
        info.size / std::max<zip_uint64_t>(info.comp_size, 1) > kMaxRatio)
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, stored,
                        "the entry inflates more than " + std::to_string(kMaxRatio) +
                            " times its stored size, which is refused as a likely zip bomb");

    zip_file_t *file = zip_fopen_index(archive_, index, 0);
    if (!file) {
        // The error code tells apart an encrypted entry, an unsupported compression method and any
        // other failure. The reason then says which.
        int code = zip_error_code_zip(zip_get_error(archive_));
        std::string reason = code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD
                                 ? "the entry is encrypted"
                                 : (code == ZIP_ER_COMPNOTSUPP ? "the entry uses an unsupported compression method"
                                                               : "its zip entry cannot be opened");
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, stored, reason);
    }
    // The buffer has exactly the declared size. A read that ends early, returning 0 or -1, fails
    // the whole part instead of returning short content.
    std::string content(static_cast<std::size_t>(info.size), '\0');
    std::size_t done = 0;
    bool failed = false;
    while (done < content.size()) {
        zip_int64_t got = zip_fread(file, content.data() + done, content.size() - done);
        if (got <= 0) {
            failed = true;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    char extra;
    // After the declared size, one more byte must not be available. libzip checks the entry's
    // checksum when its stream ends, so a mismatch also shows up here as -1.
    if (!failed && zip_fread(file, &extra, 1) != 0)
        failed = true; // more data than the entry declares, or a damaged stream
    zip_fclose(file);
    if (failed)
        throw XlsxError(XlsxErrorKind::BrokenPart, path_, stored,
                        "its zip entry is damaged (the data does not match its declared size or checksum)");
    return content;
}

// Builds a whole new archive image from the current bytes and returns it; nothing is written to
// disk. Removals are applied before replacements, so a name in both sets ends with the replacement
// content.
std::string Package::build(const std::map<std::string, std::string> &replacements,
                           const std::set<std::string> &removals) const
{
    auto fail = [this](const std::string &reason) { return XlsxError(XlsxErrorKind::SaveFailed, path_, "", reason); };

    // Build the new archive in memory: libzip copies unchanged entries as stored, without inflating them.
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source takes ownership of a malloc'ed copy: in write mode libzip releases the buffer it started
    // from with free().
    void *copy = std::malloc(std::max<std::size_t>(bytes_.size(), 1));
    if (!copy)
        throw outOfMemoryError();
    std::memcpy(copy, bytes_.data(), bytes_.size());
    zip_source_t *target = zip_source_buffer_create(copy, bytes_.size(), 1, &error);
    if (!target) {
        std::free(copy);
        zip_error_fini(&error);
        throw outOfMemoryError();
    }
    // The extra reference keeps target alive after zip_close frees the writer. That lets the
    // written image be read back from it below.
    zip_source_keep(target);
    zip_t *writer = zip_open_from_source(target, 0, &error);
    zip_error_fini(&error);
    if (!writer) {
        zip_source_free(target);
        throw fail("the package cannot be reopened for writing");
    }
    // A name not found in the archive is ignored. Names must match the stored bytes exactly, with
    // no case folding.
    for (const std::string &name : removals) {
        const zip_int64_t index = zip_name_locate(writer, name.c_str(), ZIP_FL_ENC_RAW);
        if (index >= 0 && zip_delete(writer, static_cast<zip_uint64_t>(index)) != 0) {
            zip_discard(writer);
            zip_source_free(target);
            throw fail("part " + name + " cannot be removed from the package");
        }
    }
    for (const auto &[name, content] : replacements) {
        zip_int64_t index = zip_name_locate(writer, name.c_str(), ZIP_FL_ENC_RAW);
        // This source does not copy content and never frees it. It reads the caller's strings when
        // zip_close runs, so replacements must stay alive and unchanged until then.
        zip_source_t *data = zip_source_buffer(writer, content.data(), content.size(), 0);
        bool ok = data != nullptr;
        if (ok && index >= 0)
            ok = zip_file_replace(writer, static_cast<zip_uint64_t>(index), data, 0) == 0;
        else if (ok)
            ok = (index = zip_file_add(writer, name.c_str(), data, ZIP_FL_ENC_UTF_8)) >= 0;
        if (!ok) {
            // A source that was not accepted still belongs to the caller and is freed here.
            if (data)
                zip_source_free(data);
            zip_discard(writer);
            zip_source_free(target);
            throw fail("part " + name + " cannot be added to the package");
        }
        // Fast deflate: rewritten sheets can be tens of megabytes. The level only takes effect when the method
        // given differs from the entry's old one, so ask for the default method (deflate) rather than deflate.
        zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_DEFAULT, 1);
    }
    // zip_close writes the new archive into target and frees the writer on success. On failure the
    // writer is still open, so it is discarded before throwing.
    if (zip_close(writer) != 0) {
        std::string reason = zip_error_strerror(zip_get_error(writer));
        zip_discard(writer);
        zip_source_free(target);
        throw fail("the package cannot be written (" + reason + ")");
    }
    std::string written;
    zip_stat_t info;
    zip_stat_init(&info);
    // target now holds the new image. Its size comes from zip_source_stat, and one read must
    // return exactly that many bytes.
    if (zip_source_stat(target, &info) != 0 || zip_source_open(target) != 0) {
        zip_source_free(target);
        throw fail("the new package cannot be read back");
    }
    written.resize(static_cast<std::size_t>(info.size));
    zip_int64_t got = zip_source_read(target, written.data(), written.size());
    zip_source_close(target);
    zip_source_free(target);
    if (got != static_cast<zip_int64_t>(written.size()))
        throw fail("the new package cannot be read back");
    // The new archive must pass the same check as a package that is opened, or the saved workbook would not open.
    zip_error_init(&error);
    // The check reads written in place. written is returned only after the check archive is
    // discarded.
    zip_source_t *check = zip_source_buffer_create(written.data(), written.size(), 0, &error);
    zip_t *consistent = check ? zip_open_from_source(check, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!consistent) {
        if (check)
            zip_source_free(check);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw fail("the zip library wrote a package whose directory disagrees with its entries (" + reason +
                   "), so it was not written");
    }
    zip_discard(consistent);
    zip_error_fini(&error);
    return written;
}

// build runs first, so a failure there leaves the file and this Package unchanged. If writeFile
// throws, the old archive and bytes_ stay as they were.
void Package::save(const std::map<std::string, std::string> &replacements, const std::set<std::string> &removals)
{
    std::string written = build(replacements, removals);
    writeFile(written);
    // The archive reads bytes_ in place, so it is closed before bytes_ is replaced. It is then
    // reopened over the new content, which also rebuilds the name maps and runs the same checks
    // again.
    closeArchive();
    bytes_ = std::move(written);
    openArchive();
}

// Writes the new content to a new file at path and never replaces an existing one. The open
// Package, its file and its bytes_ are left unchanged.
void Package::saveCopy(const std::string &path, const std::map<std::string, std::string> &replacements,
                       const std::set<std::string> &removals) const
{
    auto fail = [&path](const std::string &reason) {
        return XlsxError(XlsxErrorKind::SaveFailed, path, "", reason);
    };
    const std::string content = build(replacements, removals);
    struct stat info
    {
    };
    // lstat does not follow links, so even a dangling symbolic link at path counts as an existing
    // file.
    if (::lstat(path.c_str(), &info) == 0)
        throw fail("a file of that name already exists, and a copy is never written over one");
    const std::string folder = folderOf(path);
    // An ordinary new file: readable and writable as the user's file creation mask allows.
    std::string temporary;
    int fd = -1;
    std::random_device random;
    // Random six-hex-digit suffixes are tried up to 100 times. Only a name clash (EEXIST) leads to
    // another try; any other open failure stops at once. O_NOFOLLOW refuses a link planted under
    // the temporary name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xffffff));
        temporary = folder + "/." + fileNameOf(path) + ".saving-" + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    // errno here is still the one left by the last failed open.
    if (fd < 0)
        throw fail("no temporary file can be created in " + folder + " (" + systemReason(errno) + ")");
    try {
        writeAll(fd, content.data(), content.size());
        syncAndClose(fd);
        // Renamed without replacing: a file that appeared under that name meanwhile stays as it is.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL or ENOSYS means the flag is not supported. The fallback is link, which also
            // fails with EEXIST when the name is taken, followed by removing the temporary name.
            if (errno != EINVAL && errno != ENOSYS)
                throw errno;
            if (::link(temporary.c_str(), path.c_str()) != 0)
                throw errno;
            ::unlink(temporary.c_str());
        }
    } catch (int errorNumber) {
        // fd is -1 once syncAndClose has run, so the descriptor is closed only when the failure
        // came before that.
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw fail(errorNumber == EEXIST ? "a file of that name appeared meanwhile, and a copy is never written over one"
                                         : systemReason(errorNumber));
    }
    // The folder is flushed so the new directory entry lasts; a failure here is ignored.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

// Puts content into the opened file, refusing if the file changed since it was read. It prefers an
// atomic rename of a complete temporary file. Otherwise, when a rename would lose the owner or
// hard links, it overwrites the file in place with a backup beside it. On success identity_
// describes the saved file.
void Package::writeFile(const std::string &content)
{
    auto fail = [this](const std::string &reason) { return XlsxError(XlsxErrorKind::SaveFailed, path_, "", reason); };
    // Throws when the file at realPath_ is gone or its identity differs from identity_; otherwise
    // it returns the current stat. It is called again before each step that would touch the file.
    auto checkUnchanged = [&] {
        struct stat now
        {
        };
        if (::stat(realPath_.c_str(), &now) != 0)
            throw fail("the file is gone (" + systemReason(errno) + "); it was moved or deleted since it was opened");
        if (identityOf(now) != identity_)
            throw fail("the file changed on disk since it was opened (another program saved or replaced it), so the "
                       "changes of this run were not written over it. Run again to compare that version");
        return now;
    };
    checkUnchanged();

    // The new content, complete and flushed, in a temporary file beside the real file.
    const std::string folder = folderOf(realPath_);
    std::string temporary = folder + "/." + fileNameOf(realPath_) + ".saving-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file with owner-only permission bits. fchmod
    // below gives it the old file's mode.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw fail("no temporary file can be created in " + folder + " (" + systemReason(errno) + ")");
    bool renameKeepsAll = false;
    try {
        writeAll(fd, content.data(), content.size());
        const struct stat old = checkUnchanged();
        struct stat made
        {
        };
        if (::fstat(fd, &made) != 0)
            throw errno;
        // A rename keeps the file only when the new one can have the same owner and group and no other name links
        // to the old one.
        const bool ownerKept =
            (made.st_uid == old.st_uid && made.st_gid == old.st_gid) || ::fchown(fd, old.st_uid, old.st_gid) == 0;
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            throw errno;
        // With more than one hard link, a rename would leave the other names pointing at the old
        // content, so the file is rewritten in place instead.
        renameKeepsAll = ownerKept && old.st_nlink == 1;
        // The temporary file is flushed and closed in both paths. When there is no rename, it
        // stays as a complete copy of the new content that error messages point to.
        syncAndClose(fd);
        if (renameKeepsAll) {
            checkUnchanged();
            if (::rename(temporary.c_str(), realPath_.c_str()) != 0)
                throw errno;
        }
    } catch (int errorNumber) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw fail(systemReason(errorNumber));
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }

    // After the rename the folder is flushed so the new entry lasts. identity_ is taken from the
    // renamed file, so a later save does not see this save as a change by another program.
    if (renameKeepsAll) {
        int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
        struct stat saved
        {
        };
        if (::stat(realPath_.c_str(), &saved) == 0)
            identity_ = identityOf(saved);
        return;
    }

    // Into the file itself. The old content is kept beside it until the new one is complete, so a failure part-way
    // can put it back, or at least leave both copies for the user.
    std::string backup = folder + "/." + fileNameOf(realPath_) + ".original-XXXXXX";
    int backupFd = ::mkstemp(backup.data());
    bool backupKept = false;
    if (backupFd >= 0) {
        try {
            writeAll(backupFd, bytes_.data(), bytes_.size());
            backupKept = ::fsync(backupFd) == 0;
        } catch (int) {
        }
        ::close(backupFd);
        if (!backupKept)
            ::unlink(backup.c_str());
    }
    // Without a flushed backup the file is not touched at all; only the temporary file is removed.
    if (!backupKept) {
        ::unlink(temporary.c_str());
        throw fail("no copy of the old content can be kept beside it while the new one is written into it");
    }
    // The file is opened without O_TRUNC. The new bytes are written from offset 0 and only then is
    // the file cut to their length and flushed, so a failure mid-way leaves old bytes after the
    // new ones, never an empty file.
    auto writeInto = [](int target, const std::string &bytes) {
        if (::lseek(target, 0, SEEK_SET) != 0)
            throw errno;
        writeAll(target, bytes.data(), bytes.size());
        if (::ftruncate(target, static_cast<off_t>(bytes.size())) != 0 || ::fsync(target) != 0)
            throw errno;
    };
    int target = ::open(realPath_.c_str(), O_WRONLY | O_CLOEXEC);
    if (target < 0) {
        const int error = errno;
        ::unlink(backup.c_str());
        throw fail("it cannot be opened for writing (" + systemReason(error) + "); the new content is kept in " +
                   temporary);
    }
    try {
        checkUnchanged();
        writeInto(target, content);
    } catch (int errorNumber) {
        // The old content is written back the same way. If that succeeds, the backup is removed
        // and the error names only the temporary file. If it fails, both files are kept and the
        // error names them.
        bool restored = true;
        try {
            writeInto(target, bytes_);
        } catch (int) {
            restored = false;
        }
        ::close(target);
        if (restored) {
            ::unlink(backup.c_str());
            throw fail("writing into it failed (" + systemReason(errorNumber) +
                       "); its old content was put back, "
                       "and the new content is kept in " +
                       temporary);
        }
        throw XlsxError(XlsxErrorKind::SaveInterrupted, path_, "",
                        "writing into it failed (" + systemReason(errorNumber) +
                            "), and so did putting its old content back. The workbook as it was is kept in " + backup +
                            ", the new content in " + temporary + "; copy one of them over it");
    } catch (...) {
        ::close(target);
        ::unlink(backup.c_str());
        ::unlink(temporary.c_str());
        // This handler runs when checkUnchanged throws before anything was written, so both extra
        // files are removed.
        throw;
    }
    struct stat saved
    {
    };
    // The file keeps its device and inode here. The new identity differs only in size and
    // modification time, and it is recorded so the next save compares against this version.
    if (::fstat(target, &saved) == 0)
        identity_ = identityOf(saved);
    ::close(target);
    ::unlink(temporary.c_str());
    ::unlink(backup.c_str());
}

} // namespace veltrane::xlsx
