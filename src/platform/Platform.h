#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// Everything the program needs from the desktop: the settings store, dialogs and
// message boxes, the shell, special folders and randomness. The window and the
// features talk to the world only through this interface, so tests can answer
// every dialog without a modal loop.
class Platform
{
public:
    virtual ~Platform() = default;

    // Per-user settings (application "Quarnel", section "Tamberlow"); string values,
    // stored the moment they are written.
    virtual QString setting(const QString& key, const QString& defaultValue = {}) = 0;
    virtual bool hasSetting(const QString& key) = 0;
    virtual void saveSetting(const QString& key, const QString& value) = 0;

    // The caption of every message box that has no caption of its own.
    virtual QString applicationTitle() const = 0;
    virtual void setApplicationTitle(const QString& title) = 0;

    // Plain message box: OK only, no icon, application title as caption. Carriage
    // returns in the text become line breaks on screen.
    virtual void messageBox(const QString& text) = 0;
    // The error report box: caption "Application Error", warning icon, OK only.
    virtual void errorReportBox(const QString& text) = 0;
    // Yes/No question, no icon, application title as caption; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    // Text prompt; returns the text typed, or "" on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) = 0;

    // Multi-select open dialog. The filter comes as "description|patterns|" pairs, the
    // patterns of one pair separated by ";". Answers as the classic open dialog does:
    // nothing on Cancel; the chosen path alone for one file; for several files their folder
    // (no trailing separator unless a root) followed by each name, in the dialog's order.
    // Throws AppError TooManyFilesChosen when the choice does not fit the dialog's answer.
    virtual QStringList openFilesDialog(QWidget* owner, const QString& title, const QString& filter) = 0;
    // Modal folder browser opened at initialFolder ("" opens at the dialog's default).
    // Returns the chosen folder, without a trailing separator except for a root, or "" on Cancel.
    virtual QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) = 0;

    // Opens a web address or a folder with the desktop's default handler; does not wait.
    virtual bool openUrl(const QUrl& url) = 0;

    // The folder holding the program's executable, without a trailing separator.
    virtual QString programFolder() const = 0;
    // A file of the program folder, by its name relative to that folder.
    QString programFile(const QString& relativeName) const
    {
        return programFolder() + QDir::separator() + relativeName;
    }
    // The user's desktop folder without a trailing separator, or the home folder when there
    // is no desktop folder; "" when the desktop cannot be located at all.
    virtual QString desktopFolder() const = 0;

    // A random fraction in [0, 1).
    virtual double randomFraction() = 0;

    // Ends the program at once: no window, run or scan is waited for, and child
    // processes already started run on by themselves.
    virtual void endProgram() = 0;
};
