#pragma once

#include "core/Platform.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace Gui {

// The desktop on top of the core's services: message boxes, dialogs, the shell and the
// end of the program. The window and its features talk to the world only through this
// interface, so tests can answer every dialog without a modal loop.
class DesktopPlatform : public virtual Core::Platform
{
public:
    // The caption of every message box that has no caption of its own.
    virtual QString applicationTitle() const = 0;
    virtual void setApplicationTitle(const QString& title) = 0;

    // messageBox: OK only, no icon, application title as caption; errorReportBox: caption
    // "Application Error", warning icon, OK only.

    // Yes/No question, no icon, application title as caption; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    // Text prompt; returns the text typed, or "" on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) = 0;

    // Multi-select open dialog. The filter comes as "description|patterns|" pairs, the
    // patterns of one pair separated by ";". Answers as the classic open dialog does:
    // nothing on Cancel; the chosen path alone for one file; for several files their folder
    // (no trailing separator unless a root) followed by each name, in the dialog's order.
    // A dialog whose answer has a fixed size throws AppError TooManyFilesChosen when the
    // choice does not fit it; the toolkit's dialog has no such limit and never throws.
    virtual QStringList openFilesDialog(QWidget* owner, const QString& title, const QString& filter) = 0;
    // Modal folder browser opened at initialFolder ("" opens at the dialog's default).
    // Returns the chosen folder, without a trailing separator except for a root, or "" on Cancel.
    virtual QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) = 0;

    // Opens a web address or a folder with the desktop's default handler; does not wait.
    virtual bool openUrl(const QUrl& url) = 0;

    // Ends the program at once: no window, run or scan is waited for, and child
    // processes already started run on by themselves.
    virtual void endProgram() = 0;
};

} // namespace Gui
