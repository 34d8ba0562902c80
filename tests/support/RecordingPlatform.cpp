/*
 * An in-memory Core::Platform for tests. Reads first ask failIfAsked, which throws Core::AppError
 * for any operation a test has made fail, and then answer from the public fields. Writes and
 * message boxes are recorded in order. A test calls failWhenAsked before running the code under
 * test.
 */
#include "RecordingPlatform.h"

void RecordingPlatform::failWhenAsked(const QString& operation, int errorNumber, const QString& description)
{
    // Inserting again replaces the earlier failure for the same operation.
    failing.insert(operation,
        {errorNumber, description.isEmpty() ? QStringLiteral("Injected failure: ") + operation : description});
}

void RecordingPlatform::failIfAsked(const QString& operation) const
{
    const auto failure = failing.constFind(operation);
    if (failure != failing.constEnd())
        throw Core::AppError(failure->first, failure->second);
}

QString RecordingPlatform::programFolder() const
{
    failIfAsked(QStringLiteral("programFolder"));
    return programFolderPath;
}

double RecordingPlatform::randomFraction()
{
    failIfAsked(QStringLiteral("randomFraction"));
    return random;
}

QString RecordingPlatform::setting(const QString& key, const QString& defaultValue)
{
    // The key is part of the name, so "setting A" and "setting B" fail independently.
    failIfAsked(QStringLiteral("setting ") + key);
    return settings.value(key, defaultValue);
}

bool RecordingPlatform::hasSetting(const QString& key)
{
    // Never consults the failing map, and saveSetting does not either.
    return settings.contains(key);
}

void RecordingPlatform::saveSetting(const QString& key, const QString& value)
{
    settings.insert(key, value);
    settingWrites.append(key + QLatin1Char('=') + value);
}

void RecordingPlatform::messageBox(const QString& text)
{
    // Recorded before the callback runs, so the callback already finds its text in messages.
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

void RecordingPlatform::errorReportBox(const QString& text)
{
    errorReports.append(text);
}
