// The settings store over QSettings.
#include "Settings.h"

#include <QSettings>

namespace veltrane::files {

namespace {
// The constants are string views with no terminating null, so they convert with an explicit
// length.
QString application()
{
    return QString::fromUtf8(kSettingsApplication.data(), kSettingsApplication.size());
}
QString section()
{
    return QString::fromUtf8(kSettingsSection.data(), kSettingsSection.size());
}
} // namespace

QString Settings::read(const QString &key, const QString &defaultValue) const
{
    // Each call opens a fresh store under the same name as organisation and application, so each
    // read sees the last write.
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application(), application());
    s.beginGroup(section());
    return s.value(key, defaultValue).toString();
}

void Settings::write(const QString &key, const QString &value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application(), application());
    s.beginGroup(section());
    s.setValue(key, value);
    // Writes the value to the file before returning.
    s.sync();
}

AppConfig loadAppConfig()
{
    AppConfig config;
    const Settings settings;
    // Each built-in default is passed as the read's default, so a missing key keeps it.
    config.supportAddress =
        settings.read(QStringLiteral("SupportAddress"), QString::fromStdString(config.supportAddress)).toStdString();
    config.vendorPageAddress =
        settings.read(QStringLiteral("VendorPage"), QString::fromStdString(config.vendorPageAddress)).toStdString();
    return config;
}

} // namespace veltrane::files
