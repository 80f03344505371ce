// Small helpers of the main window: the path test, twips, the files beside the program (skin, hand cursor), the
// vendor page draw and the program icon.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>

namespace veltrane::ui {

// True when the platform can report the path's last-modified date and time; false otherwise, never an error.
bool PathExists(const QString &path);

// Twips to pixels at 96 dots per inch (15 twips make one pixel).
constexpr int twips(int value)
{
    return value / 15;
}

// The skin beside the program: a Qt style sheet in programFolder/x/o.cjs. Empty when there is no such file (no
// skin); throws veltrane::Error when the file is there but cannot be used as a style sheet.
QString skinFilePath(const QString &programFolder);
QString readSkin(const QString &path);

// A Windows cursor file (.cur) as a Qt cursor, with the hot spot the file gives. Throws veltrane::Error when the
// file cannot be read as a picture.
QCursor loadCursorFile(const QString &path);

// One draw from 1 to 100 out of r (0 <= r < 1); the vendor page opens on a 7.
int vendorDraw(double r);

// The vendor page as a web address; throws veltrane::Error for anything that is not an http or https address, so a
// stored setting can never open a local file or start a program.
QUrl vendorPageUrl(const QString &address);

// The random source of the draw: seeded from the clock (time since midnight), gives 0 <= r < 1.
std::function<double()> clockSeededRandom();

// The program icon, drawn once: a small grid with two framed, filled cells.
QIcon programIcon();

} // namespace veltrane::ui
