#include "app/RunAndWait.h"

#include "app/ProgressBar.h"
#include "platform/AppError.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Main {

namespace {

constexpr int kFirstCounterPass = 50;
constexpr int kPassesPerCreep = 150;
constexpr int kDefaultWindowStyle = 6;

// Nearest integer, a value exactly halfway going to the even neighbour (the default
// rounding mode, which the program never changes).
int toInteger(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

int settleWindowStyle(std::optional<int> windowStyle)
{
    if (!windowStyle || *windowStyle < 0 || *windowStyle > 6)
        return kDefaultWindowStyle;
    return *windowStyle;
}

std::optional<QString> waitPassText(const QString& statusText, int pass)
{
    if (pass < kFirstCounterPass)
        return std::nullopt;
    QString text = statusText;
    if (!text.isEmpty())
        text += QStringLiteral(", ");
    return text + QStringLiteral("Please wait.. ") + QString::number(pass - kFirstCounterPass);
}

std::optional<double> waitPassValue(int pass, int startValue, int count)
{
    const int counter = pass - kFirstCounterPass;
    if (counter < 0 || counter % kPassesPerCreep != 0 || count <= 0)
        return std::nullopt;
    const double share = 100.0 / count;
    const int step = toInteger(share / 10);
    const int cap = toInteger(share + startValue - step);
    const double target = startValue + static_cast<double>(counter / kPassesPerCreep) * step;
    return target >= cap ? static_cast<double>(cap) : target;
}

int RunAndWait(const QString& program, const QStringList& arguments, std::optional<int> windowStyle,
    ProgressBar* target, const QString& statusText, int startValue, int count, std::chrono::milliseconds passInterval)
{
    const int style = settleWindowStyle(windowStyle);
    const auto startError = [&program] {
        return startErrorCode(QFileInfo::exists(program) ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound);
    };
    const QFileInfo programFile(program);
    if (!programFile.isFile() || !programFile.isExecutable())
        return startError();

    // The object stays on this stack for the whole wait. Closing the window ends the
    // program without unwinding it, so the child is neither killed nor waited for; and
    // with no pipe to the program it can finish its file after the program has gone.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([style](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = static_cast<WORD>(style);
    });
#else
    Q_UNUSED(style);
#endif

    // The child's end is a signal, so the wait ends the moment it comes; the passes only
    // animate the bar, and window events run all along in the local loop.
    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });

    QTimer passes;
    passes.setInterval(passInterval);
    int pass = 0;
    if (target) {
        QObject::connect(&passes, &QTimer::timeout, &loop, [&] {
            ++pass;
            if (const std::optional<QString> text = waitPassText(statusText, pass))
                target->setText(*text);
            if (const std::optional<double> value = waitPassValue(pass, startValue, count))
                target->setValue(*value);
        });
    }

    process.start(program, arguments);
    if (!failedToStart && process.state() != QProcess::NotRunning) {
        if (target)
            passes.start();
        loop.exec();
        passes.stop();
    }
    if (failedToStart)
        return startError();

    if (target)
        target->setText(statusText.isEmpty() ? QStringLiteral("Progress Bar") : statusText);
    return process.exitCode();
}

} // namespace Main
