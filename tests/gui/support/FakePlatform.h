#pragma once

#include "RecordingPlatform.h"
#include "gui/DesktopPlatform.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// A scripted desktop for tests: the recording core services, and dialogs answered from
// queues. Nothing here opens a window.
class FakePlatform : public RecordingPlatform, public Gui::DesktopPlatform
{
public:
    QString applicationTitle() const override { return title; }
    void setApplicationTitle(const QString& newTitle) override;

    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList openFilesDialog(QWidget* owner, const QString& dialogTitle, const QString& filter) override;
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;
    void endProgram() override { ++endProgramCalls; }

    // Operations that failWhenAsked also knows: "setApplicationTitle", "openUrl" and
    // "openFilesDialog" (the dialog is still recorded).

    QString title;
    QStringList questions;
    QList<bool> yesNoAnswers; // answers to questions, in order; No when none is left
    QStringList inputPrompts;
    QStringList inputAnswers; // answers to input boxes; "" (Cancel) when none is left
    QList<QStringList> openFilesAnswers; // in the open dialog's answer shape; nothing (Cancel) when none is left
    QStringList openFilesDialogs; // "title|filter" of every open dialog
    QStringList folderDialogStarts; // the initial folder of every folder dialog
    QStringList folderAnswers; // answers to folder dialogs; "" (Cancel) when none is left
    QList<QUrl> openedUrls;
    int endProgramCalls = 0;
};
