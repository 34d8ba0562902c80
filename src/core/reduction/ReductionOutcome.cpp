/*
 * Turns a failure kind into the user's words and a script's code, both looked up in the
 * failure-kind table. For the kinds whose words take them, reasonText() fills in the exit code,
 * the signal or the detail.
 */
#include "core/reduction/ReductionOutcome.h"

#include "core/reduction/FailureKinds.h"

#include <cstring>

namespace Core {

namespace {

// "signal 11, SIGSEGV", or the number alone where the system has no names.
QString signalText(int signal)
{
    QString text = QStringLiteral("signal %1").arg(signal);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // sigabbrev_np() exists from glibc 2.32 and gives null for an unknown signal, which then keeps
    // the number alone.
    if (const char* name = ::sigabbrev_np(signal))
        text += QStringLiteral(", SIG") + QLatin1String(name);
#endif
    return text;
}

} // namespace

QString reasonText(ReductionFailure failure, int code, const QString& detail)
{
    // None has no words, so a reduced file's reason is empty.
    if (failure == ReductionFailure::None)
        return {};
    QString text = QString::fromUtf8(failureKind(failure).text);
    // The kinds whose words take the code or the detail.
    switch (failure) {
    case ReductionFailure::OptimiserCrashed:
        return text.arg(code);
    case ReductionFailure::OptimiserFailed:
        // The exit code fills the text, and the last error line follows after a colon only when
        // there is one.
        text = text.arg(code);
        return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
    case ReductionFailure::UnreadablePng:
        return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
    case ReductionFailure::EngineCrashed:
        // A positive code is a signal: 11 adds " (signal 11, SIGSEGV)". Otherwise the detail, if
        // any, goes in parentheses.
        if (code > 0)
            return text + QStringLiteral(" (%1)").arg(signalText(code));
        return detail.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(detail);
    case ReductionFailure::OptimiserTimedOut:
    case ReductionFailure::OptimiserOutOfMemory:
    case ReductionFailure::ImageTooLarge:
    case ReductionFailure::EngineTimedOut:
    case ReductionFailure::EngineOutOfMemory:
    case ReductionFailure::SameOutputName:
        return text.arg(detail);
    default:
        return text;
    }
}

QString reasonCode(ReductionFailure failure)
{
    if (failure == ReductionFailure::None)
        return {};
    return QString::fromLatin1(failureKind(failure).code);
}

FailureOwner failureOwner(ReductionFailure failure)
{
    return failureKind(failure).owner;
}

} // namespace Core
