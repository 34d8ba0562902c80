/*
 * Builds, stores and compares the record of what made an output. forSource() fills in the names
 * and level, the hash functions give the content hash, and placedAs() adds the output's stamp once
 * it is placed. toBytes() writes compact JSON, keeping times as "seconds.nanoseconds" text and
 * inode numbers as decimal text. fromBytes() reads that back and refuses a record missing a
 * required field. The comparisons, needsHash() and claimOf() decide what a record found at an
 * output's name means for a new one.
 */
#include "core/placement/Provenance.h"

#include "core/files/PathText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Core {

namespace {

// fromBytes() refuses a hash without this prefix.
constexpr char kHashPrefix[] = "blake2b-256:";
constexpr QCryptographicHash::Algorithm kHashAlgorithm = QCryptographicHash::Blake2b_256;

// Seconds and nanoseconds as one text, since JSON numbers lose nanoseconds.
QString timeText(qint64 seconds, qint64 nanoseconds)
{
    // Nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042", which lets
    // readTime() require exactly nine digits.
    return QStringLiteral("%1.%2").arg(seconds).arg(nanoseconds, 9, 10, QLatin1Char('0'));
}

bool readTime(const QString& text, qint64& seconds, qint64& nanoseconds)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    bool secondsOk = false;
    bool nanosecondsOk = false;
    // Exactly one point and a nine-digit fraction, so "5.42" or an empty text is refused.
    if (parts.size() != 2 || parts.at(1).size() != 9)
        return false;
    seconds = parts.at(0).toLongLong(&secondsOk);
    nanoseconds = parts.at(1).toLongLong(&nanosecondsOk);
    return secondsOk && nanosecondsOk;
}

} // namespace

Provenance Provenance::forSource(const QString& source, const QString& relativeOutput, const QString& level)
{
    Provenance record;
    record.source = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const qsizetype slash = relativeOutput.lastIndexOf(QLatin1Char('/'));
    // The folder part of relativeOutput is kept up to and including its last slash; with no slash,
    // lastIndexOf() gives -1, so left(0) keeps nothing.
    record.relativeSource = relativeOutput.left(slash + 1) + Main::GetFileNamePart(source);
    record.relativeOutput = relativeOutput;
    record.level = level;
    return record;
}

QString Provenance::levelName(int engineLevel)
{
    // Zero or below gives "optipng"; 3 gives "3".
    return engineLevel > 0 ? QString::number(engineLevel) : QStringLiteral("optipng");
}

QByteArray Provenance::hashOf(const QByteArray& content)
{
    return kHashPrefix + QCryptographicHash::hash(content, kHashAlgorithm).toHex();
}

QByteArray Provenance::hashOfFile(const QString& path)
{
    QCryptographicHash hash(kHashAlgorithm);
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError)
        return {};
#else
    // Plainly: an --update run over an unchanged tree reads every source, and the toolkit's
    // file asks the system more than a read needs.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    char buffer[64 * 1024];
    ssize_t got = 0;
    // Reading stops at end of file (0). EINTR retries; any other error leaves got negative, so a
    // partial hash is never returned.
    while ((got = ::read(file, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    ::close(file);
    // An empty hash never matches by content in sameSource() or sameMaking().
    if (got < 0)
        return {};
#endif
    return kHashPrefix + hash.result().toHex();
}

QByteArray Provenance::toBytes() const
{
    const QJsonObject object {
        {QStringLiteral("source"), source},
        {QStringLiteral("relativeSource"), relativeSource},
        {QStringLiteral("size"), stamp.size},
        {QStringLiteral("modified"), timeText(stamp.modifiedSeconds, stamp.modifiedNanoseconds)},
        {QStringLiteral("inode"), QString::number(stamp.inode())},
        {QStringLiteral("changed"),
            stamp.changedSeconds >= 0 ? timeText(stamp.changedSeconds, stamp.changedNanoseconds) : QString()},
        {QStringLiteral("hash"), QString::fromLatin1(hash)},
        {QStringLiteral("level"), level},
        {QStringLiteral("output"), relativeOutput},
        {QStringLiteral("outputSize"), outputSize},
        {QStringLiteral("outputInode"), QString::number(outputInode)},
        {QStringLiteral("outputModified"),
            outputTimeKnown ? timeText(outputModifiedSeconds, outputModifiedNanoseconds) : QString()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Provenance> Provenance::fromBytes(const QByteArray& bytes)
{
    QJsonParseError error;
    // Text that parses but is not an object yields an empty object, which the field checks below
    // refuse.
    const QJsonObject object = QJsonDocument::fromJson(bytes, &error).object();
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    Provenance record;
    record.source = object.value(QStringLiteral("source")).toString();
    record.relativeSource = object.value(QStringLiteral("relativeSource")).toString();
    // A missing or non-integer size reads as -1 and is refused below.
    record.stamp.size = object.value(QStringLiteral("size")).toInteger(-1);
    record.hash = object.value(QStringLiteral("hash")).toString().toLatin1();
    record.level = object.value(QStringLiteral("level")).toString();
    record.relativeOutput = object.value(QStringLiteral("output")).toString();
    record.outputSize = object.value(QStringLiteral("outputSize")).toInteger(-1);
    bool inodeOk = false;
    record.outputInode = object.value(QStringLiteral("outputInode")).toString().toULongLong(&inodeOk);
    // The device is 0 because records do not keep it. A missing or unreadable inode is not
    // refused; it reads as 0.
    record.stamp.identity = FileIdentity {0, object.value(QStringLiteral("inode")).toString().toULongLong()};
    if (!readTime(object.value(QStringLiteral("changed")).toString(), record.stamp.changedSeconds,
            record.stamp.changedNanoseconds))
        record.stamp.changedSeconds = -1;
    record.outputTimeKnown = readTime(object.value(QStringLiteral("outputModified")).toString(),
        record.outputModifiedSeconds, record.outputModifiedNanoseconds);
    // readTime() may have set seconds before failing on the fraction, so both values are cleared.
    if (!record.outputTimeKnown)
        record.outputModifiedSeconds = record.outputModifiedNanoseconds = 0;
    const bool timeOk = readTime(object.value(QStringLiteral("modified")).toString(), record.stamp.modifiedSeconds,
        record.stamp.modifiedNanoseconds);
    // "output", "outputSize", "changed" and "outputModified" are not required.
    if (record.source.isEmpty() || record.relativeSource.isEmpty() || record.stamp.size < 0 || !timeOk
        || !record.hash.startsWith(kHashPrefix) || record.level.isEmpty() || !inodeOk)
        return std::nullopt;
    return record;
}

bool Provenance::sameSource(const Provenance& other) const
{
    // Without a hash of its own, a record matches only by absolute path.
    return source == other.source || (relativeSource == other.relativeSource && !hash.isEmpty() && hash == other.hash);
}

bool Provenance::sameStamp(const Provenance& other) const
{
    return stamp.sameModified(other.stamp) && level == other.level;
}

bool Provenance::sameMaking(const Provenance& other) const
{
    // Stricter than sameSource(): even a matching path needs equal non-empty hashes here.
    return sameSource(other) && sameStamp(other) && !hash.isEmpty() && hash == other.hash;
}

bool Provenance::unchangedSince(const Provenance& other) const
{
    // Only this record's change time must be settled; an unsettled time on the other (-1) cannot
    // equal it.
    return stamp.changedSeconds >= 0 && stamp.inode() == other.stamp.inode()
        && stamp.changedSeconds == other.stamp.changedSeconds
        && stamp.changedNanoseconds == other.stamp.changedNanoseconds;
}

void Provenance::placedAs(const FileStamp& output)
{
    // This must follow the batch's last write to the output, or describesOutput() would see a
    // moved time and disown it.
    outputInode = output.inode();
    outputSize = output.size;
    outputTimeKnown = true;
    outputModifiedSeconds = output.modifiedSeconds;
    outputModifiedNanoseconds = output.modifiedNanoseconds;
}

bool Provenance::describesOutput(const FileStamp& now) const
{
    // A record read without the output's time is checked by size alone.
    return now.size == outputSize
        && (!outputTimeKnown
            || (now.modifiedSeconds == outputModifiedSeconds && now.modifiedNanoseconds == outputModifiedNanoseconds));
}

bool needsHash(const std::optional<Provenance>& found, const Provenance& mine)
{
    // A hash is needed only when the absolute paths differ but the relative ones match, because
    // sameSource() can then say yes only through content. Otherwise the answer is settled without
    // reading the source.
    return found && mine.hash.isEmpty() && found->source != mine.source && found->relativeSource == mine.relativeSource;
}

NameClaim claimOf(bool taken, const std::optional<Provenance>& found, const Provenance& mine)
{
    if (!taken)
        return NameClaim::Free;
    if (!found)
        return NameClaim::Unrecorded;
    // A record of another source yields OtherSource.
    return found->sameSource(mine) ? NameClaim::Own : NameClaim::OtherSource;
}

} // namespace Core
