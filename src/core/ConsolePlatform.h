#pragma once

#include "core/Platform.h"
#include "core/SettingsStore.h"

namespace Core {

// The platform without a window system: the real settings store, program folder, desktop
// folder and randomness. A message becomes a line on standard error. The desktop's
// platform (QtPlatform) builds on it and shows the same texts in boxes.
class ConsolePlatform : public virtual Platform
{
public:
    ConsolePlatform();

    QString setting(const QString& key, const QString& defaultValue = {}) override;
    bool hasSetting(const QString& key) override;
    void saveSetting(const QString& key, const QString& value) override;

    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;

    QString programFolder() const override;
    QString desktopFolder() const override;
    double randomFraction() override;

    // Message texts keep their carriage returns; a screen wants line feeds.
    static QString displayText(const QString& text);

protected:
    SettingsStore& settingsStore() { return m_settings; }

private:
    SettingsStore m_settings;
};

} // namespace Core
