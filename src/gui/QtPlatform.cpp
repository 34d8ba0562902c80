#include "gui/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace Gui {

namespace {
QWidget* activeWindow()
{
    return QApplication::activeWindow();
}
} // namespace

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
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Application Error"), displayText(text), QMessageBox::Ok, activeWindow());
    box.exec();
}

bool QtPlatform::askYesNo(const QString& text)
{
    OrdinaryPointerWhileOpen pointer;
    QMessageBox box(
        QMessageBox::NoIcon, m_applicationTitle, displayText(text), QMessageBox::Yes | QMessageBox::No, activeWindow());
    return box.exec() == QMessageBox::Yes;
}

QString QtPlatform::inputBox(const QString& prompt, const QString& caption, const QString& defaultText)
{
    bool ok = false;
    const QString answer
        = QInputDialog::getText(activeWindow(), caption, displayText(prompt), QLineEdit::Normal, defaultText, &ok);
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

void QtPlatform::endProgram()
{
    // Settings are stored as they change; the sync only guards against a buffered write.
    settingsStore().sync();
    std::fflush(nullptr);
    // No destructors: a running optimiser must not be killed or lose its output pipe.
    std::_Exit(0);
}

} // namespace Gui
