#include "ApngDisplay.h"

#include "TemporaryFolder.h"

#include "check/ExactCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <numeric>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void reduce(ShownCanvas& canvas)
{
    const qint64 common = std::gcd(canvas.delayNumerator, canvas.delayDenominator);
    if (common > 1) {
        canvas.delayNumerator /= common;
        canvas.delayDenominator /= common;
    }
}

} // namespace

QList<ShownCanvas> apngdisTimeline(const QByteArray& apng, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QList<ShownCanvas>();
    };
    const TemporaryFolder folder;
    folder.file(QStringLiteral("anim.png"), apng);
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral("apngdis"), {QStringLiteral("anim.png"), QStringLiteral("frame")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return fail(QStringLiteral("apngdis failed: ") + QString::fromLocal8Bit(process.readAll()));

    QList<ShownCanvas> timeline;
    const QStringList frames = QDir(folder.path()).entryList({QStringLiteral("frame*.png")}, QDir::Files, QDir::Name);
    static const QRegularExpression delayText(QStringLiteral("delay=(\\d+)/(\\d+)"));
    for (const QString& name : frames) {
        ShownCanvas canvas;
        Check::Pixels pixels;
        const QByteArray png = readAll(folder.path(name));
        if (const std::string why
            = Check::decode({reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size())}, pixels);
            !why.empty())
            return fail(QStringLiteral("%1: %2").arg(name, QString::fromStdString(why)));
        canvas.width = pixels.width;
        canvas.height = pixels.height;
        canvas.rgba = std::move(pixels.rgba);
        QString text = QString::fromLatin1(
            readAll(folder.path(QString(name).replace(QStringLiteral(".png"), QStringLiteral(".txt")))));
        const QRegularExpressionMatch delay = delayText.match(text);
        if (!delay.hasMatch())
            return fail(QStringLiteral("%1: no delay").arg(name));
        canvas.delayNumerator = delay.captured(1).toLongLong();
        canvas.delayDenominator = delay.captured(2).toLongLong();
        if (canvas.delayDenominator == 0)
            canvas.delayDenominator = 100;
        reduce(canvas);
        if (!timeline.isEmpty() && timeline.last().rgba == canvas.rgba && timeline.last().width == canvas.width) {
            ShownCanvas& last = timeline.last();
            last.delayNumerator
                = last.delayNumerator * canvas.delayDenominator + canvas.delayNumerator * last.delayDenominator;
            last.delayDenominator *= canvas.delayDenominator;
            reduce(last);
        } else {
            timeline.append(std::move(canvas));
        }
    }
    if (timeline.isEmpty())
        return fail(QStringLiteral("apngdis wrote no frames"));
    return timeline;
}
