/*
 * Every box text becomes one line on standard error; a question is answered No, and each input or
 * dialog returns empty, as on Cancel.
 */
#include "platform/ConsolePlatform.h"

#include <cstdio>

namespace {

void printLine(const QString& text)
{
    // Carriage returns become line breaks here, and each break then becomes a space, so a message
    // prints as one line.
    QString line = QtPlatform::displayText(text).trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "tamberlow: %s\n", line.toLocal8Bit().constData());
}

} // namespace

void ConsolePlatform::messageBox(const QString& text)
{
    printLine(text);
}

void ConsolePlatform::errorReportBox(const QString& text)
{
    printLine(text);
}

bool ConsolePlatform::askYesNo(const QString& text)
{
    printLine(text);
    return false;
}

QString ConsolePlatform::inputBox(const QString&, const QString&, const QString&)
{
    return {};
}

QStringList ConsolePlatform::openFilesDialog(QWidget*, const QString&, const QString&)
{
    return {};
}

QString ConsolePlatform::folderDialog(QWidget*, const QString&, const QString&)
{
    return {};
}
