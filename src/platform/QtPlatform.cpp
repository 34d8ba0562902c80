#include "platform/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {
const QString kSection = QStringLiteral("Tamberlow/");

QWidget* activeWindow()
{
    return QApplication::activeWindow();
}
} // namespace

QtPlatform::QtPlatform()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quarnel"))
{
}

QString QtPlatform::setting(const QString& key, const QString& defaultValue)
{
    return m_settings.value(kSection + key, defaultValue).toString();
}

bool QtPlatform::hasSetting(const QString& key)
{
    return m_settings.contains(kSection + key);
}

void QtPlatform::saveSetting(const QString& key, const QString& value)
{
    m_settings.setValue(kSection + key, value);
    m_settings.sync();
    // The store keeps the value for this run either way; the user is told once when it
    // cannot reach the file (read-only file or folder, a folder in the file's place).
    if (m_settings.status() == QSettings::AccessError && !m_toldSettingsNotSaved) {
        m_toldSettingsNotSaved = true;
        messageBox(settingsNotSavedText(QDir::toNativeSeparators(m_settings.fileName())));
    }
}

QString QtPlatform::settingsNotSavedText(const QString& settingsFile)
{
    return QStringLiteral("The settings file ") + settingsFile
        + QStringLiteral(" cannot be written.\rChanges to the settings will not be kept after the program ends.");
}

QString QtPlatform::displayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {
// A box waits for the user, so it shows the ordinary pointer, also while the window's
// hourglass covers the application.
class OrdinaryPointerWhileOpen
{
public:
    OrdinaryPointerWhileOpen()
        : m_covering(QGuiApplication::overrideCursor() != nullptr)
    {
        if (m_covering)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~OrdinaryPointerWhileOpen()
    {
        if (m_covering)
            QGuiApplication::restoreOverrideCursor();
    }
    OrdinaryPointerWhileOpen(const OrdinaryPointerWhileOpen&) = delete;
    OrdinaryPointerWhileOpen& operator=(const OrdinaryPointerWhileOpen&) = delete;

private:
    bool m_covering;
};
} // namespace

void QtPlatform::messageBox(const QString& text)
{
    OrdinaryPointerWhileOpen pointer;
    QMessageBox box(QMessageBox::NoIcon, m_applicationTitle, displayText(text), QMessageBox::Ok, activeWindow());
    box.exec();
}

void QtPlatform::errorReportBox(const QString& text)
{
    OrdinaryPointerWhileOpen pointer;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), displayText(text), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

bool QtPlatform::askYesNo(const QString& text)
{
    OrdinaryPointerWhileOpen pointer;
    QMessageBox box(QMessageBox::NoIcon, m_applicationTitle, displayText(text), QMessageBox::Yes | QMessageBox::No,
                    activeWindow());
    return box.exec() == QMessageBox::Yes;
}

QString QtPlatform::inputBox(const QString& prompt, const QString& caption, const QString& defaultText)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(activeWindow(), caption, displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : QString();
}

QString QtPlatform::dialogNameFilters(const QString& filter)
{
    // The toolkit finds a filter's patterns in the last parentheses, separated by spaces; the
    // description is shown as given.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

QStringList QtPlatform::openDialogAnswer(const QStringList& paths)
{
    if (paths.size() < 2)
        return paths.isEmpty() ? QStringList() : QStringList {QDir::toNativeSeparators(paths.first())};
    // Names typed with a folder part can come from more than one folder: the answer's folder
    // is then the one that holds them all, and the names lead on from there.
    const auto holds = [](const QString& folder, const QString& path) {
        return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    };
    QString folder = QFileInfo(paths.first()).absolutePath();
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        while (!holds(folder, absolute)) {
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    QStringList answer {QDir::toNativeSeparators(folder)};
    const QDir base(folder);
    for (const QString& path : paths)
        answer.append(QDir::toNativeSeparators(base.relativeFilePath(path)));
    return answer;
}

QStringList QtPlatform::openFilesDialog(QWidget* owner, const QString& title, const QString& filter)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        owner, title, QString(), dialogNameFilters(filter), nullptr, QFileDialog::HideNameFilterDetails);
    return openDialogAnswer(chosen);
}

QString QtPlatform::folderDialog(QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    const QString chosen = QFileDialog::getExistingDirectory(owner, prompt, initialFolder);
    return QDir::toNativeSeparators(chosen);
}

bool QtPlatform::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString QtPlatform::programFolder() const
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString QtPlatform::desktopFolder() const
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

double QtPlatform::randomFraction()
{
    return QRandomGenerator::global()->generateDouble();
}

void QtPlatform::endProgram()
{
    // Settings are stored as they change; the sync only guards against a buffered write.
    m_settings.sync();
    std::fflush(nullptr);
    // No destructors: a running optimiser must not be killed or lose its output pipe.
    std::_Exit(0);
}
