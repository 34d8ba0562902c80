#pragma once

#include <QString>

namespace Core {

// What the core and the command line need from the system: the settings store, the
// program folder, the desktop folder, randomness, and a way to tell the user something
// in words. The console writes such a text as a line; the desktop (DesktopPlatform) shows
// it in a message box and adds the dialogs and the shell.
class Platform
{
public:
    virtual ~Platform() = default;

    // Per-user settings (application "Quarnel", section "Tamberlow"; keys in SettingKeys.h);
    // string values, stored the moment they are written.
    virtual QString setting(const QString& key, const QString& defaultValue = {}) = 0;
    virtual bool hasSetting(const QString& key) = 0;
    virtual void saveSetting(const QString& key, const QString& value) = 0;

    // A message for the user. Carriage returns in the text are line breaks.
    virtual void messageBox(const QString& text) = 0;
    // The error report: its text as ErrorTrap makes it.
    virtual void errorReportBox(const QString& text) = 0;

    // The folder holding the program's executable, without a trailing separator.
    virtual QString programFolder() const = 0;
    // The user's desktop folder without a trailing separator, or the home folder when there
    // is no desktop folder; "" when the desktop cannot be located at all.
    virtual QString desktopFolder() const = 0;

    // A random fraction in [0, 1).
    virtual double randomFraction() = 0;

    // A file of the program folder, by its name relative to that folder.
    QString programFile(const QString& relativeName) const;
    // The optimiser that ships in the program folder.
    QString optimiserProgram() const;
    // The PNG engine's worker program, in the program folder.
    QString engineWorkerProgram() const;
};

} // namespace Core
