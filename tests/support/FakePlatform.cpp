/*
 * Stands in for the platform in tests. Calls record what they were asked in public lists and
 * answer from queued values, giving an empty or false answer once a queue runs out. failWhenAsked
 * registers an error for a named operation, and the calls that consult failIfAsked throw it as
 * AppError instead of answering.
 */
#include "FakePlatform.h"

void FakePlatform::failWhenAsked(const QString& operation, int errorNumber, const QString& description)
{
    // An empty description becomes "Injected failure: " followed by the operation's name.
    failing.insert(operation,
        {errorNumber, description.isEmpty() ? QStringLiteral("Injected failure: ") + operation : description});
}

void FakePlatform::failIfAsked(const QString& operation) const
{
    const auto failure = failing.constFind(operation);
    if (failure != failing.constEnd())
        throw AppError(failure->first, failure->second);
}

QString FakePlatform::programFolder() const
{
    failIfAsked(QStringLiteral("programFolder"));
    return programFolderPath;
}

double FakePlatform::randomFraction()
{
    failIfAsked(QStringLiteral("randomFraction"));
    return random;
}

void FakePlatform::setApplicationTitle(const QString& newTitle)
{
    failIfAsked(QStringLiteral("setApplicationTitle"));
    title = newTitle;
}

QString FakePlatform::setting(const QString& key, const QString& defaultValue)
{
    // The failure name includes the key, so a test can make one setting fail while others still
    // read.
    failIfAsked(QStringLiteral("setting ") + key);
    return settings.value(key, defaultValue);
}

bool FakePlatform::hasSetting(const QString& key)
{
    return settings.contains(key);
}

void FakePlatform::saveSetting(const QString& key, const QString& value)
{
    settings.insert(key, value);
    // settingWrites keeps every write in order as key=value, including repeats, while settings
    // keeps only the last value for each key.
    settingWrites.append(key + QLatin1Char('=') + value);
}

void FakePlatform::messageBox(const QString& text)
{
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

void FakePlatform::errorReportBox(const QString& text)
{
    errorReports.append(text);
}

bool FakePlatform::askYesNo(const QString& text)
{
    questions.append(text);
    // With no answer queued, the question is answered no.
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

QString FakePlatform::inputBox(const QString& prompt, const QString&, const QString&)
{
    inputPrompts.append(prompt);
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

QStringList FakePlatform::openFilesDialog(QWidget*, const QString& dialogTitle, const QString& filter)
{
    // The dialog is recorded before the failure check, so a failing dialog still appears in
    // openFilesDialogs.
    openFilesDialogs.append(dialogTitle + QLatin1Char('|') + filter);
    failIfAsked(QStringLiteral("openFilesDialog"));
    return openFilesAnswers.isEmpty() ? QStringList() : openFilesAnswers.takeFirst();
}

QString FakePlatform::folderDialog(QWidget*, const QString&, const QString& initialFolder)
{
    folderDialogStarts.append(initialFolder);
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

bool FakePlatform::openUrl(const QUrl& url)
{
    failIfAsked(QStringLiteral("openUrl"));
    // A failing openUrl throws before recording, so openedUrls lists only the URLs it reported as
    // opened.
    openedUrls.append(url);
    return true;
}
