#pragma once

#include "platform/AppError.h"
#include "platform/Platform.h"

#include <QMap>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <utility>

// A scripted desktop for tests: settings in memory, every message box recorded,
// dialogs answered from queues, a fixed random fraction, a program folder of the
// test's choosing. Nothing here opens a window.
class FakePlatform : public Platform
{
public:
    QString setting(const QString& key, const QString& defaultValue = {}) override;
    bool hasSetting(const QString& key) override;
    void saveSetting(const QString& key, const QString& value) override;

    QString applicationTitle() const override { return title; }
    void setApplicationTitle(const QString& newTitle) override;

    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList openFilesDialog(QWidget* owner, const QString& dialogTitle, const QString& filter) override;
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;

    QString programFolder() const override;
    QString desktopFolder() const override { return desktopFolderPath; }
    double randomFraction() override;
    void endProgram() override { ++endProgramCalls; }

    // Settings store.
    QMap<QString, QString> settings;
    QStringList settingWrites; // "key=value" for every write, in order

    QString title;
    QStringList messages; // plain message boxes, in order
    QStringList errorReports; // error report boxes, in order
    QStringList questions;
    QList<bool> yesNoAnswers; // answers to questions, in order; No when none is left
    QStringList inputPrompts;
    QStringList inputAnswers; // answers to input boxes; "" (Cancel) when none is left
    QList<QStringList> openFilesAnswers; // in the open dialog's answer shape; nothing (Cancel) when none is left
    QStringList openFilesDialogs; // "title|filter" of every open dialog
    QStringList folderDialogStarts; // the initial folder of every folder dialog
    QStringList folderAnswers; // answers to folder dialogs; "" (Cancel) when none is left
    QList<QUrl> openedUrls;

    QString programFolderPath;
    QString desktopFolderPath = QStringLiteral("/home/user/Desktop");
    double random = 0.5;
    int endProgramCalls = 0;

    // Called when a message box would be shown, so a test can act while it is "open".
    std::function<void(const QString&)> onMessage;

    // Makes an operation fail with a run-time error whenever it is called: "programFolder",
    // "setApplicationTitle", "randomFraction", "openUrl", "openFilesDialog" (the dialog is
    // still recorded) and "setting KEY" for reading KEY. The description defaults to
    // "Injected failure: " and the operation.
    void failWhenAsked(
        const QString& operation, int errorNumber = ErrorNumber::PermissionDenied, const QString& description = {});
    // The operations that fail, each with its error number and description.
    QMap<QString, std::pair<int, QString>> failing;
    // Throws the run-time error when the operation is one of those that fail.
    void failIfAsked(const QString& operation) const;
};
