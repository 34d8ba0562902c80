#include "core/ConsolePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

namespace Core {

namespace {

void printLine(const QString& text)
{
    QString line = ConsolePlatform::displayText(text).trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "tamberlow: %s\n", line.toLocal8Bit().constData());
}

} // namespace

// The store's one complaint goes through messageBox, which the desktop shows as a box.
ConsolePlatform::ConsolePlatform()
    : m_settings([this](const QString& text) { messageBox(text); })
{
}

QString ConsolePlatform::setting(const QString& key, const QString& defaultValue)
{
    return m_settings.value(key, defaultValue);
}

bool ConsolePlatform::hasSetting(const QString& key)
{
    return m_settings.contains(key);
}

void ConsolePlatform::saveSetting(const QString& key, const QString& value)
{
    m_settings.save(key, value);
}

QString ConsolePlatform::displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void ConsolePlatform::messageBox(const QString& text)
{
    printLine(text);
}

void ConsolePlatform::errorReportBox(const QString& text)
{
    printLine(text);
}

QString ConsolePlatform::programFolder() const
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString ConsolePlatform::desktopFolder() const
{
    // A fresh home often has no desktop folder; the home folder then stands in for it, so
    // that the default output folder is one that exists.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return {};
    if (QFileInfo(desktop).isDir())
        return QDir::toNativeSeparators(desktop);
    return QDir::toNativeSeparators(QDir::homePath());
}

double ConsolePlatform::randomFraction()
{
    return QRandomGenerator::global()->generateDouble();
}

} // namespace Core
