/*
 * Helpers for test fixtures: resource paths, files and shell scripts written to disk, noisy PNGs,
 * non-executable entries, pixel comparison through Check::compare, and relative paths. writeFile
 * and makePng use QVERIFY, so on failure they mark the current test failed and return early.
 * writeScript, makeUnstartablePrograms and samePixels answer false instead.
 */
#include "TestFiles.h"

#include "TemporaryFolder.h"

#include "check/ExactCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

QString resource(const QString& name)
{
    // TAMBERLOW_TEST_RESOURCES is a string literal, joined to "/" at compile time.
    return QStringLiteral(TAMBERLOW_TEST_RESOURCES "/") + name;
}

void writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY2(file.write(data) == data.size(), qPrintable(path));
    file.close();
    // Zero permissions means the file keeps whatever it was created with.
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

bool writeScript(const QString& path, const QByteArray& body)
{
    const QByteArray script = "#!/bin/sh\n" + body;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
        return false;
    file.close();
    // The execute bits are added to the permissions the file already has.
    return file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

void makePng(const QString& path, int seed, QSize size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    // Each seed starts the noise from a different value, so pictures differ pixel by pixel.
    quint32 noise = 2654435761u * static_cast<quint32>(seed + 1);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            // Red follows x and the seed, green follows y, and blue is noise kept to 0–63. Alpha
            // is 200+seed wrapped to a byte, so seed 1 gives 201 and seed 56 gives 0.
            image.setPixel(
                x, y, qRgba((x * 9 + seed * 40) & 255, (y * 5) & 255, (noise >> 24) & 63, (200 + seed) & 255));
        }
    }
    QVERIFY2(image.save(path, "PNG", 100), qPrintable(path));
}

bool makeUnstartablePrograms(const QString& folder)
{
    QFile plain(folder + QStringLiteral("/plain.txt"));
    // A file with a script header but no execute bits, and a folder: neither of them runs.
    if (!plain.open(QIODevice::WriteOnly) || plain.write("#!/bin/sh\n") < 0)
        return false;
    plain.close();
    return QDir(folder).mkdir(QStringLiteral("folder"));
}

bool samePixels(const QString& a, const QString& b)
{
    const QByteArray first = TemporaryFolder::contents(a), second = TemporaryFolder::contents(b);
    std::string reason;
    const Check::Verdict verdict
        = Check::compare({reinterpret_cast<const uint8_t*>(first.constData()), size_t(first.size())},
            {reinterpret_cast<const uint8_t*>(second.constData()), size_t(second.size())}, &reason);
    // The reason is logged only when the verdict is not Same.
    if (verdict != Check::Verdict::Same)
        qWarning("%s and %s: %s", qPrintable(a), qPrintable(b), reason.c_str());
    return verdict == Check::Verdict::Same;
}

QStringList relative(const TemporaryFolder& root, const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names.append(path.startsWith(root.path() + QLatin1Char('/')) ? path.mid(root.path().size() + 1) : path);
    return names;
}
