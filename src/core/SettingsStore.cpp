#include "core/SettingsStore.h"

#include <QDir>

namespace Core {

namespace {
const QString kSection = QStringLiteral("Tamberlow/");
} // namespace

SettingsStore::SettingsStore(std::function<void(const QString& text)> tellNotSaved)
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarnel"))
    , m_tellNotSaved(std::move(tellNotSaved))
{
}

QString SettingsStore::value(const QString& key, const QString& defaultValue) const
{
    return m_settings.value(kSection + key, defaultValue).toString();
}

bool SettingsStore::contains(const QString& key) const
{
    return m_settings.contains(kSection + key);
}

void SettingsStore::save(const QString& key, const QString& value)
{
    m_settings.setValue(kSection + key, value);
    m_settings.sync();
    // The store keeps the value for this run either way; the user is told once when it
    // cannot reach the file (read-only file or folder, a folder in the file's place).
    if (m_settings.status() == QSettings::AccessError && !m_toldNotSaved) {
        m_toldNotSaved = true;
        m_tellNotSaved(notSavedText(QDir::toNativeSeparators(m_settings.fileName())));
    }
}

void SettingsStore::sync()
{
    m_settings.sync();
}

QString SettingsStore::notSavedText(const QString& settingsFile)
{
    return QStringLiteral("The settings file ") + settingsFile
        + QStringLiteral(" cannot be written.\rChanges to the settings will not be kept after the program ends.");
}

} // namespace Core
