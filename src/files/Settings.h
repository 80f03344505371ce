// The per-user settings store: text values under application "Kestrelby", section "Veltrane".
#pragma once

#include "host/AppConfig.h"

#include <QString>

namespace veltrane::files {

namespace keys {
inline const QString Option = QStringLiteral("Option");
inline const QString Percentage = QStringLiteral("Percentage");
inline const QString Snapshot = QStringLiteral("Snapshot");
inline const QString Extension = QStringLiteral("Extension");
inline const QString LastFolder = QStringLiteral("LastFolder");
// "true" when each workbook waits for Save or Discard after its comparison; off when missing or anything else.
inline const QString ReviewBeforeSaving = QStringLiteral("ReviewBeforeSaving");
// The matching options of the window's Options menu: "true" when on; off when missing or anything else.
inline const QString IgnoreCase = QStringLiteral("IgnoreCase");
inline const QString IgnoreAccents = QStringLiteral("IgnoreAccents");
inline const QString IgnoreSpaces = QStringLiteral("IgnoreSpaces");
inline const QString IgnorePunctuation = QStringLiteral("IgnorePunctuation");
inline const QString IgnoreWordOrder = QStringLiteral("IgnoreWordOrder");
} // namespace keys

// Each read and write goes to the store at once; there is no save step. The store is an INI file in the user's
// configuration folder (tests redirect it with QSettings::setPath for the INI format and the user scope).
class Settings
{
public:
    QString read(const QString &key, const QString &defaultValue) const;
    void write(const QString &key, const QString &value);
};

// The configuration values (support address, vendor page), readable from the same store with built-in defaults.
AppConfig loadAppConfig();

} // namespace veltrane::files
