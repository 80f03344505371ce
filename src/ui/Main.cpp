// Small helpers of the main window.
#include "Main.h"

#include "host/Error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStringDecoder>
#include <QTime>

#include <cmath>
#include <memory>
#include <random>

namespace veltrane::ui {

bool PathExists(const QString &path)
{
    // An empty path gives false without touching the file system; otherwise the entry must exist
    // and report a valid modification time.
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

QString skinFilePath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/x/o.cjs");
}

namespace {

Error skinError(const QString &path, const char *reason)
{
    return Error(errnum::ApplicationDefined,
                 "The skin file " + path.toStdString() + " cannot be used: " + std::string(reason));
}

// Braces must pair up outside comments and quoted strings, or the sheet would swallow the rules after the fault.
bool bracesBalanced(const QString &sheet)
{
    // For example, "a{b:'}'}" opens to depth 1, skips the quoted '}' and closes to 0, so it
    // passes; "a{" ends at depth 1 and fails.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < sheet.size(); ++i) {
        const QChar c = sheet[i];
        if (!quote.isNull()) {
            // Inside a quote a backslash skips the next character, so an escaped quote does not
            // end the string.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'/' && i + 1 < sheet.size() && sheet[i + 1] == u'*') {
            const qsizetype end = sheet.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 1;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            // A '}' with no open brace fails at once, even if a later '{' would bring the count
            // back to zero.
            if (--depth < 0)
                return false;
        }
    }
    return depth == 0 && quote.isNull();
}

std::uint16_t littleEndian16(const QByteArray &bytes, int at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

} // namespace

QString readSkin(const QString &path)
{
    const QFileInfo info(path);
    // A missing path or a folder gives the empty sheet without an error; only a file that exists
    // but cannot be read, is not UTF-8 or fails the brace check throws.
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw skinError(path, "it cannot be read");
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString sheet = decoder.decode(bytes);
    if (decoder.hasError())
        throw skinError(path, "it is not UTF-8 text");
    if (!bracesBalanced(sheet))
        throw skinError(path, "its braces, quotes or comments are not closed");
    return sheet;
}

QCursor loadCursorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(errnum::FileNotFound, "File not found");
    const QByteArray bytes = file.readAll();
    QImage image = QImage::fromData(bytes, "CUR");
    if (image.isNull())
        image = QImage::fromData(bytes); // an icon or any picture format Qt reads
    if (image.isNull())
        throw Error(481, "Invalid picture");
    // Both stay -1 unless the file carries a usable hot spot; QCursor puts a negative hot spot at
    // the pixmap's centre, so a plain picture points from its middle.
    int hotX = -1;
    int hotY = -1;
    // A cursor file is an icon directory of type 2 whose first entry holds the hot spot.
    if (bytes.size() >= 22 && littleEndian16(bytes, 0) == 0 && littleEndian16(bytes, 2) == 2 &&
        littleEndian16(bytes, 4) >= 1) {
        hotX = littleEndian16(bytes, 10);
        hotY = littleEndian16(bytes, 12);
        // A hot spot outside the decoded image, such as x 40 on a cursor 32 pixels wide, falls
        // back to the centre.
        if (hotX >= image.width() || hotY >= image.height())
            hotX = hotY = -1;
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

int vendorDraw(double r)
{
    // Maps r in [0, 1) to 1 through 100: r 0.374 gives floor(37.4) + 1 = 38, and r 0.999 gives
    // 100.
    return static_cast<int>(std::floor(r * 100.0)) + 1;
}

QUrl vendorPageUrl(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        throw Error(errnum::ApplicationDefined,
                    "The vendor page address is not a web address: " + address.toStdString());
    return url;
}

std::function<double()> clockSeededRandom()
{
    auto engine = std::make_shared<std::minstd_rand>(
        static_cast<std::minstd_rand::result_type>(QTime::currentTime().msecsSinceStartOfDay()) + 1u);
    // The engine is held through a shared pointer, so every copy of the returned function draws
    // from one sequence, seeded from the milliseconds since midnight.
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Each size is drawn in a 64-by-64 design space and scaled, by 0.25 for 16 pixels, so all
        // seven pixmaps show the same picture.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(QPen(QColor(0x30, 0x50, 0x70), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 3, 58, 58), 6, 6);
        p.setPen(QPen(QColor(0xB0, 0xB8, 0xC0), 1));
        // Lines at 18, 32 and 46 each way split the sheet into a four-by-four grid.
        for (int k = 1; k < 4; ++k) {
            p.drawLine(QPointF(4, 4 + k * 14), QPointF(60, 4 + k * 14));
            p.drawLine(QPointF(4 + k * 14, 4), QPointF(4 + k * 14, 60));
        }
        p.setPen(QPen(QColor(0x00, 0x00, 0xFF), 3));
        p.setBrush(QColor(0xFF, 0x80, 0x80));
        p.drawRect(QRectF(18, 18, 28, 14));
        p.drawRect(QRectF(18, 46, 28, 12));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace veltrane::ui
