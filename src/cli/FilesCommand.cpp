// veltrane-cli files: prints the list items that paths give, as the file list would take them.
#include "Cli.h"

#include "files/AddFolder.h"

#include <CLI/CLI.hpp>

#include <QFile>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace veltrane::cli {

namespace {

// Reports of the folder walk go to the error stream, one line per line of the report.
class StreamMessages : public MessageSink
{
public:
    explicit StreamMessages(std::ostream &err) : err_(err) {}

    MessageResult show(const std::string &text, const std::string &title, MessageIcon, MessageButtons) override
    {
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                plain.push_back('\n');
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                plain.push_back(text[i]);
            }
        }
        err_ << "veltrane-cli: " << title << ": " << plain << "\n";
        return MessageResult::Ok;
    }

private:
    std::ostream &err_;
};

class NoYield : public Yielder
{
public:
    void yield() override {}
};

struct FilesOptions
{
    std::string extension = "xl*";
    std::vector<std::string> paths;
};

// Returns 2 for a usage error, before any path is looked at, 1 when any path did not exist and 0
// otherwise; every existing path is still listed when some are missing.
int runFiles(const FilesOptions &options, CliContext &context)
{
    // An empty extension is refused outright; "*" is the way to take every file.
    if (options.extension.empty()) {
        context.err << "veltrane-cli files: the extension must not be empty (use * for all files)\n";
        return 2;
    }
    QStringList paths;
    for (const std::string &path : options.paths)
        paths.append(QFile::decodeName(QByteArray::fromStdString(path)));

    StreamMessages messages(context.err);
    NoYield yielder;
    files::WalkServices services{messages, yielder};
    QStringList missing;
    const QStringList items =
        files::expandListPaths(paths, QString::fromStdString(options.extension), services, &missing);
    for (const QString &item : items)
        context.out << QFile::encodeName(item).toStdString() << "\n";
    // Flushed before the missing paths go to the error stream, so the whole list is out before any
    // of those lines.
    context.out.flush();
    for (const QString &path : missing)
        context.err << "veltrane-cli files: no such file or folder: " << QFile::encodeName(path).toStdString() << "\n";
    return missing.isEmpty() ? 0 : 1;
}

} // namespace

void addFilesCommand(CLI::App &app, CliContext &context)
{
    // Held in a shared_ptr because the callback below outlives this function and reads the values
    // CLI11 parsed into it; context is captured by reference and must outlive the run of app.
    auto options = std::make_shared<FilesOptions>();
    auto *command = app.add_subcommand(
        "files", "Print the list items that files and folders give: a file as it is, a folder as every file below it "
                 "with the extension, breadth first");
    command->add_option("--ext", options->extension,
                        "Extension of the files taken from folders (* for all files)")
        ->capture_default_str();
    command->add_option("paths", options->paths, "Files and folders")->required();
    command->callback([options, &context] { context.exitCode = runFiles(*options, context); });
}

} // namespace veltrane::cli
