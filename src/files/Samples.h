// The sample workbooks: the scrambled list recorded in the settings, and its reading back.
#pragma once

#include "Settings.h"

#include <QString>
#include <QStringList>

namespace veltrane::files {

inline const QString kScrambleKey = QStringLiteral("quenlark");

// Character by character on Windows-1252 codes, the key repeating along the text. Texts over 32,767 characters
// raise the overflow error.
QString ScrambleText(const QString &text, const QString &key);
QString UnscrambleText(const QString &text, const QString &key);

// The sample folder: programFolder + separator + "Samples".
QString sampleFolder(const QString &programFolder);

// Lists the sample folder and stores the scrambled list as Snapshot (an empty list as the empty text).
void RecordSampleFiles(Settings &settings, const QString &programFolder);

// The recorded sample paths, in recorded order (empty when nothing is recorded).
QStringList recordedSampleFiles(const Settings &settings);

// True when the samples are to be recorded (again): nothing is recorded, or none of the recorded paths exists any
// more (the samples' folder moved or was emptied).
bool sampleRecordOutdated(const Settings &settings);

} // namespace veltrane::files
