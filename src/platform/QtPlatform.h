#pragma once

#include "platform/Platform.h"

#include <QSettings>

// The desktop as Qt presents it.
class QtPlatform : public Platform
{
public:
    QtPlatform();

    QString setting(const QString& key, const QString& defaultValue = {}) override;
    bool hasSetting(const QString& key) override;
    void saveSetting(const QString& key, const QString& value) override;

    QString applicationTitle() const override { return m_applicationTitle; }
    void setApplicationTitle(const QString& title) override { m_applicationTitle = title; }

    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList openFilesDialog(QWidget* owner, const QString& title, const QString& filter) override;
    QString folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool openUrl(const QUrl& url) override;

    QString programFolder() const override;
    QString desktopFolder() const override;
    double randomFraction() override;
    void endProgram() override;

    // Message texts keep their carriage returns; the toolkit wants line feeds.
    static QString displayText(const QString& text);
    // The message shown the first time a setting cannot be written to its file.
    static QString settingsNotSavedText(const QString& settingsFile);
    // A "description|patterns|" filter as the toolkit's file dialog reads it.
    static QString dialogNameFilters(const QString& filter);
    // The paths a file dialog returned, in the classic open dialog's answer shape.
    static QStringList openDialogAnswer(const QStringList& paths);

private:
    QSettings m_settings;
    QString m_applicationTitle;
    bool m_toldSettingsNotSaved = false;
};
