#pragma once

#include "platform/QtPlatform.h"

// The platform of the command line: the same settings store, program folder and desktop
// as the window's, but no window system. A message that would be a box becomes a line on
// standard error, and a question or a dialog is answered as if cancelled.
class ConsolePlatform : public QtPlatform
{
public:
    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList openFilesDialog(QWidget* owner, const QString& title, const QString& filter) override;
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
};
