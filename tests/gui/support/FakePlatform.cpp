/*
 * Scripted desktop for tests. Each dialog records what it was asked and takes its reply from the
 * front of a queue, or gives the cancel value once that queue is empty. Some operations call
 * failIfAsked first, so a test can make them fail with failWhenAsked.
 */
#include "FakePlatform.h"

void FakePlatform::setApplicationTitle(const QString& newTitle)
{
    // This is checked before the title is stored, so a failing call leaves the old title in place.
    failIfAsked(QStringLiteral("setApplicationTitle"));
    title = newTitle;
}

bool FakePlatform::askYesNo(const QString& text)
{
    questions.append(text);
    // takeFirst hands out the answers in order. Once the queue is empty, every further question is
    // answered No.
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

QString FakePlatform::inputBox(const QString& prompt, const QString&, const QString&)
{
    inputPrompts.append(prompt);
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

QStringList FakePlatform::openFilesDialog(QWidget*, const QString& dialogTitle, const QString& filter)
{
    // The dialog is recorded before failIfAsked runs, so a dialog set to fail still shows in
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
    // This is checked before recording, so a failed open leaves openedUrls unchanged.
    failIfAsked(QStringLiteral("openUrl"));
    openedUrls.append(url);
    return true;
}
