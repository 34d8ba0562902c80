/*
 * Runs the separate apngdis program on an APNG and turns its output into frames and a timeline.
 * apngdisFrames writes the file into a fresh temporary folder, runs apngdis there, and decodes
 * each apngframeN.png in numeric order with Check::decode, together with the delay text beside it.
 * apngdisTimeline parses each delay into a reduced fraction and merges a canvas into the one
 * before it when pixels and width match. Any failure gives an empty list, with the reason in error
 * when error is given.
 */
#include "ApngDisplay.h"

#include "TemporaryFolder.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <numeric>

namespace {

std::span<const uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
}

void reduce(ShownCanvas& canvas)
{
    // 10/100 becomes 1/10 and 0/100 becomes 0/1, while gcd(0, 0) is 0 and leaves 0/0 as it is.
    const qint64 common = std::gcd(canvas.delayNumerator, canvas.delayDenominator);
    if (common > 1) {
        canvas.delayNumerator /= common;
        canvas.delayDenominator /= common;
    }
}

} // namespace

QList<ApngdisFrame> apngdisFrames(const QByteArray& apng, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QList<ApngdisFrame>();
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("apngdis"));
    if (program.isEmpty())
        return fail(QStringLiteral("apngdis is not installed (make deps installs it)"));
    // It writes next to its input, so it gets a copy in a folder of its own.
    const TemporaryFolder folder;
    folder.file(QStringLiteral("a.png"), apng);
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(program, {QStringLiteral("a.png")});
    // Failing to finish within 60 seconds, or a non-zero exit, gives an error that includes what
    // apngdis wrote to its standard output.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return fail(QStringLiteral("apngdis failed: ") + QString::fromLocal8Bit(process.readAll()));
    // Keyed by number, so apngframe10 comes after apngframe9 rather than after apngframe1 as it
    // would by name.
    QMap<int, QString> names;
    static const QRegularExpression pattern(QStringLiteral("^apngframe(\\d+)\\.png$"));
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
        if (const QRegularExpressionMatch match = pattern.match(name); match.hasMatch())
            names.insert(match.captured(1).toInt(), name);
    }
    QList<ApngdisFrame> frames;
    for (const QString& name : names) {
        ApngdisFrame f;
        // One frame that does not decode ends the whole call, and no partial list is returned.
        const std::string why = Check::decode(bytesOf(TemporaryFolder::contents(folder.path(name))), f.pixels);
        if (!why.empty())
            return fail(name + QStringLiteral(": ") + QString::fromStdString(why));
        const QString text = QString(name).replace(QStringLiteral(".png"), QStringLiteral(".txt"));
        // The text read from apngframeN.txt must match delay=n/d, or apngdisTimeline rejects it.
        f.delay = QString::fromLatin1(TemporaryFolder::contents(folder.path(text))).trimmed();
        frames.append(f);
    }
    // An exit code of 0 that left no frame files still counts as a failure.
    if (frames.isEmpty())
        return fail(QStringLiteral("apngdis wrote no frames"));
    return frames;
}

QList<ShownCanvas> apngdisTimeline(const QByteArray& apng, QString* error)
{
    static const QRegularExpression delayText(QStringLiteral("^delay=(\\d+)/(\\d+)$"));
    QList<ShownCanvas> timeline;
    // When apngdisFrames fails, its empty list skips the loop, and its error message stays for the
    // caller.
    for (ApngdisFrame& frame : apngdisFrames(apng, error)) {
        const QRegularExpressionMatch delay = delayText.match(frame.delay);
        if (!delay.hasMatch()) {
            if (error)
                *error = QStringLiteral("no delay: ") + frame.delay;
            return {};
        }
        ShownCanvas canvas;
        canvas.width = frame.pixels.width;
        canvas.height = frame.pixels.height;
        canvas.rgba = std::move(frame.pixels.rgba);
        canvas.delayNumerator = delay.captured(1).toLongLong();
        canvas.delayDenominator = delay.captured(2).toLongLong();
        // A denominator of 0 means hundredths, so 3/0 becomes 3/100.
        if (canvas.delayDenominator == 0)
            canvas.delayDenominator = 100;
        reduce(canvas);
        if (!timeline.isEmpty() && timeline.last().rgba == canvas.rgba && timeline.last().width == canvas.width) {
            ShownCanvas& last = timeline.last();
            // Adds the fractions by cross-multiplying. For example, 1/10 then 3/100 gives (1·100 +
            // 3·10)/(10·100) = 130/1000, which reduces to 13/100.
            last.delayNumerator
                = last.delayNumerator * canvas.delayDenominator + canvas.delayNumerator * last.delayDenominator;
            last.delayDenominator *= canvas.delayDenominator;
            reduce(last);
        } else {
            timeline.append(std::move(canvas));
        }
    }
    return timeline;
}
