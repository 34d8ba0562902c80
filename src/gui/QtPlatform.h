#pragma once

#include "core/ConsolePlatform.h"
#include "gui/DesktopPlatform.h"

namespace Gui {

// The desktop as Qt presents it: the console platform's settings store, folders and
// randomness, with boxes and dialogs where the console writes lines.
class QtPlatform : public Core::ConsolePlatform, public DesktopPlatform
{
public:
    QString applicationTitle() const override { return m_applicationTitle; }
    void setApplicationTitle(const QString& title) override { m_applicationTitle = title; }

    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList openFilesDialog(QWidget* owner, const QString& title, const QString& filter) override;
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;
    void endProgram() override;

    // A "description|patterns|" filter as the toolkit's file dialog reads it.
    static QString dialogNameFilters(const QString& filter);
    // The paths a file dialog returned, in the classic open dialog's answer shape.
    static QStringList openDialogAnswer(const QStringList& paths);

private:
    QString m_applicationTitle;
};

} // namespace Gui
