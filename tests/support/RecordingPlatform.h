#pragma once

#include "core/AppError.h"
#include "core/Platform.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <utility>

// The core's services for tests: settings in memory, every message and error report
// recorded, a fixed random fraction, a program folder of the test's choosing.
class RecordingPlatform : public virtual Core::Platform
{
public:
    QString setting(const QString& key, const QString& defaultValue = {}) override;
    bool hasSetting(const QString& key) override;
    void saveSetting(const QString& key, const QString& value) override;

    void messageBox(const QString& text) override;
    void errorReportBox(const QString& text) override;

    QString programFolder() const override;
    QString desktopFolder() const override { return desktopFolderPath; }
    double randomFraction() override;

    // Settings store.
    QMap<QString, QString> settings;
    QStringList settingWrites; // "key=value" for every write, in order

    QStringList messages; // plain message boxes, in order
    QStringList errorReports; // error report boxes, in order

    QString programFolderPath;
    QString desktopFolderPath = QStringLiteral("/home/user/Desktop");
    double random = 0.5;

    // Called when a message box would be shown, so a test can act while it is "open".
    std::function<void(const QString&)> onMessage;

    // Makes an operation fail with a run-time error whenever it is called: "programFolder",
    // "randomFraction", "setting KEY" for reading KEY, and the desktop's operations that
    // FakePlatform names. The description defaults to "Injected failure: " and the operation.
    void failWhenAsked(const QString& operation, int errorNumber = Core::ErrorNumber::PermissionDenied,
        const QString& description = {});
    // The operations that fail, each with its error number and description.
    QMap<QString, std::pair<int, QString>> failing;
    // Throws the run-time error when the operation is one of those that fail.
    void failIfAsked(const QString& operation) const;
};
