#include "core/processes/EngineLimits.h"

#include "engine/Engine.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace Core {

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kLeastMemory = qint64(4) * 1024 * kMiB;

// Every file's time: enough for a worker that has to start on a machine under load.
constexpr std::chrono::seconds kBaseTime {60};
// Then per MiB of image (its decoded samples, or its file when that is larger), by level:
// several times what the engine takes on one slow processor.
constexpr std::array<std::chrono::seconds, 4> kTimePerMiB {
    std::chrono::seconds {5}, std::chrono::seconds {10}, std::chrono::seconds {30}, std::chrono::seconds {120}};
// The level whose time the optimiser is given.
constexpr int kOptimiserLevel = 3;
// A month, in milliseconds: a bound that no deadline overflows.
constexpr double kLongestTime = 31.0 * 24 * 3600 * 1000;

// The pixels an animation adds to the work on its image: every frame's own, and the whole
// canvas for each frame up to the budget within which the engine makes frames again from
// what the animation shows, weighed as a sixteenth (those passes only compare and copy).
// 0 for a still image. Reads the chunks' headers alone, and stops at anything amiss.
double animationPixels(const QByteArray& png, double canvas)
{
    const auto* bytes = reinterpret_cast<const uchar*>(png.constData());
    const auto size = qsizetype(png.size());
    double frames = 0;
    double framePixels = 0;
    bool animated = false;
    for (qsizetype at = 8; at + 12 <= size;) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length > quint32(size - at - 12))
            break;
        const QByteArrayView type(png.constData() + at + 4, 4);
        if (type == "acTL")
            animated = true;
        else if (type == "IEND")
            break;
        else if (type == "fcTL" && length >= 12) {
            frames += 1;
            framePixels += double(qFromBigEndian<quint32>(bytes + at + 12)) * qFromBigEndian<quint32>(bytes + at + 16);
        }
        at += 12 + qsizetype(length);
    }
    if (!animated)
        return 0;
    return framePixels + std::min(canvas * frames, double(Engine::kMostRecomposedPixels)) / 16;
}

// The image's decoded size as its header states it, 0 when there is no PNG header; with an
// animation's frames. The
// engine's work grows with the samples, which a well-compressed file has many more of
// than bytes. Read at fixed places, without parsing the file.
double decodedBytes(const QByteArray& png)
{
    static const QByteArray kStart = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
    if (png.size() < 26 || !png.startsWith(kStart))
        return 0;
    const auto* header = reinterpret_cast<const uchar*>(png.constData()) + 16;
    const double width = qFromBigEndian<quint32>(header);
    const double height = qFromBigEndian<quint32>(header + 4);
    const int depth = header[8];
    int channels = 0;
    switch (header[9]) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return 0;
    }
    const double bytesPerPixel = double(channels) * depth / 8;
    return std::ceil(width * bytesPerPixel) * height + animationPixels(png, width * height) * bytesPerPixel;
}

} // namespace

EngineLimits EngineLimits::fromEnvironment(QString* error)
{
    EngineLimits limits;
    const QString time = qEnvironmentVariable(kTimeVariable);
    if (!time.isEmpty()) {
        bool ok = false;
        const double seconds = time.toDouble(&ok);
        if (ok && seconds > 0 && seconds < 1e9)
            limits.m_fixedTime = std::chrono::milliseconds(std::max<qint64>(1, qint64(seconds * 1000)));
        else if (error)
            *error = QStringLiteral("%1 must be a number of seconds above 0, not '%2'")
                         .arg(QLatin1String(kTimeVariable), time);
    }
    const QString memory = qEnvironmentVariable(kMemoryVariable);
    if (!memory.isEmpty()) {
        bool ok = false;
        const qint64 mebibytes = memory.toLongLong(&ok);
        if (ok && mebibytes > 0 && mebibytes < (qint64(1) << 40))
            limits.m_fixedMemory = mebibytes * kMiB;
        else if (error)
            *error = QStringLiteral("%1 must be a whole number of MiB above 0, not '%2'")
                         .arg(QLatin1String(kMemoryVariable), memory);
    }
    return limits;
}

std::chrono::milliseconds EngineLimits::timeFor(const QByteArray& source, int level) const
{
    if (m_fixedTime)
        return *m_fixedTime;
    const double mebibytes = std::max(double(source.size()), decodedBytes(source)) / kMiB;
    const std::chrono::seconds perMiB = kTimePerMiB.at(std::clamp(level, 1, 4) - 1);
    const double milliseconds = 1000.0 * (kBaseTime.count() + perMiB.count() * mebibytes);
    return std::chrono::milliseconds(qint64(std::min(milliseconds, kLongestTime)));
}

std::chrono::milliseconds EngineLimits::optimiserTimeFor(const QByteArray& source) const
{
    return timeFor(source, kOptimiserLevel);
}

qint64 EngineLimits::memoryFor(int workers) const
{
    if (m_fixedMemory)
        return *m_fixedMemory;
    qint64 memory = kLeastMemory;
#ifdef Q_OS_UNIX
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        memory = std::max(memory, qint64(pages) * pageSize / std::max(1, workers));
#else
    Q_UNUSED(workers);
#endif
    return memory;
}

QString EngineLimits::timeText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000.0) + QStringLiteral(" s");
}

QString EngineLimits::memoryText(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / kMiB);
}

} // namespace Core
