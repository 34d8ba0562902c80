#pragma once

#include <QSettings>
#include <QString>

#include <functional>

namespace Core {

// The per-user settings store: application "Quarnel", section "Tamberlow", string values
// written and synced the moment they change. When the file cannot be written the store
// keeps the values for this run and says so once, through tellNotSaved.
class SettingsStore
{
public:
    explicit SettingsStore(std::function<void(const QString& text)> tellNotSaved);

    QString value(const QString& key, const QString& defaultValue = {}) const;
    bool contains(const QString& key) const;
    void save(const QString& key, const QString& value);
    // Guards against a buffered write before the program ends without unwinding.
    void sync();

    // The message shown the first time a setting cannot be written to its file.
    static QString notSavedText(const QString& settingsFile);

private:
    QSettings m_settings;
    std::function<void(const QString&)> m_tellNotSaved;
    bool m_toldNotSaved = false;
};

} // namespace Core
