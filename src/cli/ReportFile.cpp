// CSV reports.
#include "ReportFile.h"

#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane::cli {

// The checks run in order: a folder is refused first, then a report that is the same file as one
// of the workbooks, then a folder or report that cannot be written.
bool checkReportPath(const std::string &command, const std::string &report, const std::vector<std::string> &workbooks,
                     std::ostream &err)
{
    struct stat reportInfo
    {
    };
    const bool exists = ::stat(report.c_str(), &reportInfo) == 0;
    if (exists && S_ISDIR(reportInfo.st_mode)) {
        err << "veltrane-cli " << command << ": the report " << report << " is a folder; name a file for --report\n";
        return false;
    }
    if (exists) {
        for (const std::string &workbook : workbooks) {
            struct stat info
            {
            };
            // stat follows links, and equal device and inode numbers mean the same file under any
            // spelling, a symbolic link or a hard link; a report that does not exist yet cannot be
            // a workbook, so this is only done when it exists.
            if (::stat(workbook.c_str(), &info) == 0 && info.st_dev == reportInfo.st_dev &&
                info.st_ino == reportInfo.st_ino) {
                err << "veltrane-cli " << command << ": the report " << report << " is the workbook " << workbook
                    << "; name another file for --report\n";
                return false;
            }
        }
    }
    std::error_code error;
    // Links are resolved so the folder checked is the one the file will really be written in; on
    // failure the path is used as given.
    std::filesystem::path target = std::filesystem::weakly_canonical(report, error);
    if (error)
        target = report;
    // A bare name such as "out.csv" has no parent path, so the current folder is checked.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // The folder needs write and search permission for the temporary file; an existing report must
    // itself be writable too.
    if (::access(folder.c_str(), W_OK | X_OK) != 0 || (exists && ::access(report.c_str(), W_OK) != 0)) {
        err << "veltrane-cli " << command << ": cannot write the report " << report << "\n";
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string &path, const std::string &content)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    // The link-resolved path is used so the temporary file lies beside the real target and
    // replaces it, rather than replacing the link.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(error ? path : target.string())));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content.data(), static_cast<qint64>(content.size()));
    // commit renames the temporary file over the target; when it returns false the old file is
    // left as it was.
    return file.commit();
}

std::string csvField(const std::string &value)
{
    // Fields holding none of these characters are returned unquoted; otherwise quotes are doubled,
    // so a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

} // namespace veltrane::cli
