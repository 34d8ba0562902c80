#include "PngWriter.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"

#include "check/ExactCheck.h"
#include "core/EngineWorker.h"
#include "core/FileReduction.h"
#include "core/OptimiserProcess.h"
#include "core/OutputPlacement.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOptipng = QStringLiteral(TAMBERLOW_TEST_OPTIPNG);

// An image stored without compression, so the optimiser always has something to gain.
QImage noise(QImage::Format format, QSize size = {24, 24})
{
    QImage image(size, QImage::Format_RGBA64);
    quint32 state = 2654435761u;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixelColor(x, y,
                QColor::fromRgba64(static_cast<quint16>(x * 2731), static_cast<quint16>(y * 997),
                    static_cast<quint16>(state >> 16), static_cast<quint16>(0xFFFF - x * 1000)));
        }
    }
    return image.convertToFormat(format);
}

// Four colours, one half and one wholly see-through: the optimiser stores it with a
// palette and its transparency, in 8 bits whatever the depth given.
QImage fewColours(QImage::Format format)
{
    const QRgb colours[]
        = {qRgba(200, 30, 40, 255), qRgba(10, 220, 90, 128), qRgba(0, 0, 0, 0), qRgba(250, 250, 250, 255)};
    QImage image(24, 24, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[(x * 7 + y * 3 + x * y) % 4]);
    }
    return image.convertToFormat(format);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// A 2 by 2 grey TIFF: a format the optimiser converts.
QByteArray tiff()
{
    QByteArray bytes("II*\0", 4);
    const auto u16 = [&bytes](quint16 v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const auto u32 = [&bytes](quint32 v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    // Width, height, bits per sample, no compression, black is zero, strip offset,
    // samples per pixel, rows per strip, strip size, one plane.
    const quint16 entries[][3] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 134},
        {277, 3, 1}, {278, 3, 2}, {279, 4, 4}, {284, 3, 1}};
    u32(8);
    u16(10);
    for (const auto& entry : entries) {
        u16(entry[0]);
        u16(entry[1]);
        u32(1);
        u32(entry[2]);
    }
    u32(0);
    bytes.append("\x00\x40\x80\xff", 4);
    return bytes;
}

// A 4 by 4 GIF in four colours, a format the optimiser converts. The codes are kept
// three bits wide by starting the code table afresh every two pixels.
QByteArray gif()
{
    QByteArray bytes("GIF89a\x04\x00\x04\x00\x81\x00\x00", 13);
    bytes.append("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    bytes.append("\x2c\x00\x00\x00\x00\x04\x00\x04\x00\x00\x02", 11);
    const int pixels[16] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
    QList<int> codes;
    for (int k = 0; k < 16; k += 2)
        codes << 4 << pixels[k] << pixels[k + 1];
    codes << 5;
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    for (const int code : codes) {
        bits |= static_cast<quint32>(code) << count;
        count += 3;
        while (count >= 8) {
            data.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        data.append(static_cast<char>(bits & 0xFF));
    bytes.append(static_cast<char>(data.size()));
    bytes.append(data);
    bytes.append("\x00\x3b", 2);
    return bytes;
}

// 16-bit colour whose pixels are either opaque or clear in one colour: the engine stores
// it as RGB with a colour key.
QByteArray clearOrOpaque16()
{
    PngPicture p = pngPicture(PNG_COLOR_TYPE_RGBA, 16, 24, 24, [](uint32_t x, uint32_t y) {
        if ((x + y) % 3 == 0)
            return PngRgba {0, 0, 0, 0};
        return PngRgba {uint16_t(x * 2731 + 1), uint16_t(y * 997 + 1), uint16_t(x * y * 101 + 1), 65535};
    });
    p.compression = 0;
    return writePng(p);
}

// 8-bit grey in four levels, one of them clear by a colour key: optipng stores it as a
// palette of two bits with transparency.
QByteArray greyWithKey()
{
    PngPicture p = pngPicture(PNG_COLOR_TYPE_GRAY, 8, 24, 24, [](uint32_t x, uint32_t y) {
        return PngRgba {uint16_t((x + y) % 4 * 85), 0, 0, 0};
    });
    p.key = {85, 0, 0};
    p.compression = 0;
    return writePng(p);
}

// Writes an executable stand-in for the optimiser.
QString script(const TemporaryFolder& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder.path(name);
    writeScript(path, body + '\n');
    return path;
}

// What a file that is not reduced leaves at its output name.
enum class Unreduced { Nothing, PlainCopy };

// The whole unit on one file, with the optimiser as the window (the plain copy left where
// the optimised one could not go) or the batch (nothing left) runs it.
Core::ReductionOutcome reduce(const QString& source, const QString& folder, const QString& optimiser,
    const Core::FileReduction::ProtectedTest& isProtected = {}, Unreduced unreduced = Unreduced::Nothing)
{
    auto placement = std::make_shared<Core::OutputPlacement>(folder);
    Core::FileReduction file(source);
    file.setOutputFolder(folder);
    file.setPlainCopyOnFailure(unreduced == Unreduced::PlainCopy);
    if (file.copy(placement, isProtected)) {
        Core::OptimiserProcess process;
        process.setWorkingFolder(*placement);
        QSignalSpy ended(&process, &Core::OptimiserProcess::ended);
        process.start(optimiser, file.optimiserArguments());
        if (ended.isEmpty() && !ended.wait(120000))
            qFatal("the optimiser did not end");
        file.finish(ended.at(0).at(0).value<Core::OptimiserEnd>());
    }
    return file.outcome();
}

// The entries of the output folder but the outputs: a work folder left behind shows here.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".tamberlow-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

class TestFileReduction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileInputs_data();
    void hostileInputs();
    void verificationRemovesACopyThatDiffers_data();
    void verificationRemovesACopyThatDiffers();
    void copyIsTheUsersOwn_data();
    void copyIsTheUsersOwn();
    void otherEncodingsAreKept_data();
    void otherEncodingsAreKept();
    void damagedPngsAreNamed_data();
    void damagedPngsAreNamed();
    void optimiserStrandedByARemovedFolder();
};

void TestFileReduction::hostileInputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // empty: reduced
    // "none", "plain" (nothing in a batch, the unoptimised copy in the window) or "reduced"
    QTest::addColumn<QString>("output");

    QTest::newRow("missing") << "missing"
                             << "not found"
                             << "none";
    QTest::newRow("folder") << "folder"
                            << "is a folder"
                            << "none";
    QTest::newRow("FIFO") << "fifo"
                          << "is not a regular file"
                          << "none";
    // Found in a folder, whose listing replaces the bytes that are not UTF-8.
    QTest::newRow("name not UTF-8") << "not utf-8"
                                    << "its name is not valid UTF-8 and cannot be opened"
                                    << "none";
    QTest::newRow("over-long path") << "long"
                                    << "its path is too long"
                                    << "none";
    // What the optimiser fails on is named as what is wrong with the file, which leaves no
    // copy, even in the window.
    QTest::newRow("text named .png") << "text"
                                     << "could not be read as a PNG: Not a PNG file"
                                     << "none";
    QTest::newRow("JPEG named .png") << "jpeg"
                                     << "could not be read as a PNG: Not a PNG file"
                                     << "none";
    // The optimiser converts these, but only a PNG's pixels can be checked exactly.
    QTest::newRow("GIF named .png") << "gif"
                                    << "could not be read as a PNG: Not a PNG file"
                                    << "none";
    QTest::newRow("TIFF named .png") << "tiff"
                                     << "could not be read as a PNG: Not a PNG file"
                                     << "none";
    QTest::newRow("listed-output collision") << "listed"
                                             << "skipped, its copy would replace a listed file"
                                             << "none";
    QTest::newRow("link at the destination") << "link"
                                             << ""
                                             << "reduced";
    QTest::newRow("folder at the destination") << "folder there"
                                               << "a folder has its copy's name"
                                               << "none";
    // Replacing a pipe or a device would take it from whoever uses it.
    QTest::newRow("pipe at the destination") << "pipe there"
                                             << "could not be copied"
                                             << "none";
    // The optimiser's backup is made in the work folder, never beside the output.
    QTest::newRow("leftover backup") << "backup"
                                     << ""
                                     << "reduced";
    QTest::newRow("optimiser crashes") << "crash"
                                       << "the optimiser crashed (signal 11)"
                                       << "plain";
    QTest::newRow("optimiser ends well but leaves no file") << "vanish"
                                                            << "the optimiser left no file"
                                                            << "plain";
    // Only the encoding may change: these compare equal in every pixel.
    QTest::newRow("16 bits with alpha") << "rgba64"
                                        << ""
                                        << "reduced";
    QTest::newRow("16-bit grey") << "grey16"
                                 << ""
                                 << "reduced";
    QTest::newRow("palette") << "palette"
                             << ""
                             << "reduced";
    QTest::newRow("8 bits with alpha to a palette with transparency") << "few"
                                                                      << ""
                                                                      << "reduced";
    QTest::newRow("16 bits to an 8-bit palette") << "few16"
                                                 << ""
                                                 << "reduced";
}

void TestFileReduction::hostileInputs()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, output);

    TemporaryFolder folder;
    const QString out = folder.folder(QStringLiteral("out"));
    QString source = folder.path(QStringLiteral("in/x.png"));
    QString optimiser = kOptipng;
    Core::FileReduction::ProtectedTest isProtected;
    folder.folder(QStringLiteral("in"));

    if (kind == QLatin1String("missing")) {
        // nothing there
    } else if (kind == QLatin1String("folder")) {
        folder.folder(QStringLiteral("in/x.png"));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0644) == 0);
    } else if (kind == QLatin1String("not utf-8")) {
        const QByteArray name = QFile::encodeName(folder.path(QStringLiteral("in/x"))) + "\xff\xfe.png";
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(descriptor >= 0);
        ::close(descriptor);
        // What a folder listing makes of the name: the bad bytes replaced.
        source = QFile::decodeName(name);
    } else if (kind == QLatin1String("long")) {
        source = folder.path(QStringLiteral("in/") + QString(300, QLatin1Char('a')) + QStringLiteral(".png"));
    } else if (kind == QLatin1String("text")) {
        folder.file(QStringLiteral("in/x.png"), "plain text, not an image\n");
    } else if (kind == QLatin1String("jpeg")) {
        folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_RGB32), "JPEG"));
    } else if (kind == QLatin1String("gif")) {
        folder.file(QStringLiteral("in/x.png"), gif());
    } else if (kind == QLatin1String("tiff")) {
        folder.file(QStringLiteral("in/x.png"), tiff());
    } else if (kind == QLatin1String("rgba64")) {
        folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_RGBA64), "PNG"));
    } else if (kind == QLatin1String("grey16")) {
        folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_Grayscale16), "PNG"));
    } else if (kind == QLatin1String("palette")) {
        folder.file(QStringLiteral("in/x.png"),
            encoded(noise(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8), "PNG"));
    } else if (kind == QLatin1String("few")) {
        folder.file(QStringLiteral("in/x.png"), encoded(fewColours(QImage::Format_ARGB32), "PNG"));
    } else if (kind == QLatin1String("few16")) {
        folder.file(QStringLiteral("in/x.png"), encoded(fewColours(QImage::Format_RGBA64), "PNG"));
    } else {
        folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_ARGB32), "PNG"));
    }
    const QString expectedOutput
        = out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral("_reduced.png");

    QByteArray userFile;
    if (kind == QLatin1String("listed")) {
        userFile = encoded(noise(QImage::Format_RGB32, {5, 5}), "PNG");
        folder.file(QStringLiteral("out/x_reduced.png"), userFile);
        isProtected = [&](const QString& path) { return QFileInfo(path) == QFileInfo(expectedOutput); };
    } else if (kind == QLatin1String("link")) {
        userFile = "the user's own file";
        folder.file(QStringLiteral("elsewhere.txt"), userFile);
        QVERIFY(QFile::link(folder.path(QStringLiteral("elsewhere.txt")), expectedOutput));
    } else if (kind == QLatin1String("folder there")) {
        userFile = "a folder";
        folder.folder(QStringLiteral("out/x_reduced.png"));
    } else if (kind == QLatin1String("pipe there")) {
        userFile = "a pipe";
        QVERIFY(::mkfifo(QFile::encodeName(expectedOutput).constData(), 0644) == 0);
    } else if (kind == QLatin1String("backup")) {
        folder.file(QStringLiteral("out/x_reduced.png.bak"), "an older backup");
    } else if (kind == QLatin1String("crash")) {
        optimiser = script(folder, QStringLiteral("crash"), "kill -SEGV $$");
    } else if (kind == QLatin1String("vanish")) {
        optimiser = script(folder, QStringLiteral("vanish"), "rm -f -- \"$1\"; exit 0");
    }

    // A pipe is never read: it would block.
    const auto sourceContents
        = [&] { return QFileInfo(source).isFile() ? TemporaryFolder::contents(source) : QByteArray(); };
    const QByteArray sourceBytes = sourceContents();
    Core::ReductionOutcome outcome;
    for (const Unreduced unreduced : {Unreduced::Nothing, Unreduced::PlainCopy}) {
        outcome = reduce(source, out, optimiser, isProtected, unreduced);
        QCOMPARE(outcome.reason(), reason);
        QCOMPARE(outcome.reduced(), reason.isEmpty());
        QCOMPARE(outcome.output, expectedOutput);
        QCOMPARE(sourceContents(), sourceBytes);
        QCOMPARE(leftovers(out), QStringList());
        if (output == QLatin1String("plain") && unreduced == Unreduced::PlainCopy)
            QCOMPARE(TemporaryFolder::contents(expectedOutput), sourceBytes);
        else if (output != QLatin1String("reduced"))
            QCOMPARE(QFileInfo::exists(expectedOutput), !userFile.isEmpty());
        if (output != QLatin1String("reduced"))
            QCOMPARE(outcome.sizeAfter, -1);
    }
    if (output == QLatin1String("reduced")) {
        QVERIFY(samePixels(source, expectedOutput));
        // The check compared two encodings, not one file with itself.
        if (kind.startsWith(QLatin1String("few")))
            QCOMPARE(QImage(expectedOutput).format(), QImage::Format_Indexed8);
        QCOMPARE(outcome.sizeBefore, QFileInfo(source).size());
        QCOMPARE(outcome.sizeAfter, QFileInfo(expectedOutput).size());
    }
    // Whatever happened at the destination, the user's file there, or behind its link, is as it was.
    if (kind == QLatin1String("listed"))
        QCOMPARE(TemporaryFolder::contents(expectedOutput), userFile);
    if (kind == QLatin1String("link"))
        QCOMPARE(TemporaryFolder::contents(folder.path(QStringLiteral("elsewhere.txt"))), userFile);
    if (kind == QLatin1String("backup"))
        QCOMPARE(TemporaryFolder::contents(out + QStringLiteral("/x_reduced.png.bak")), QByteArray("an older backup"));
}

void TestFileReduction::verificationRemovesACopyThatDiffers_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("one pixel") << "pixel";
    QTest::newRow("one alpha value") << "alpha";
    QTest::newRow("the low byte of a 16-bit sample") << "low byte";
    QTest::newRow("not an image any more") << "garbage";
    QTest::newRow("one pixel of 8 bits, stored with a palette") << "palette";
}

// A stand-in optimiser puts a different image in place of the copy, and exits as if all
// went well.
void TestFileReduction::verificationRemovesACopyThatDiffers()
{
    QFETCH(QString, change);
    TemporaryFolder folder;
    const bool palette = change == QLatin1String("palette");
    const QImage original = palette ? fewColours(QImage::Format_ARGB32) : noise(QImage::Format_RGBA64);
    const QString source = folder.file(QStringLiteral("in/p.png"), encoded(original, "PNG"));
    const QString out = folder.folder(QStringLiteral("out"));

    QImage changed = original;
    QRgba64 pixel = changed.pixelColor(3, 4).rgba64();
    if (change == QLatin1String("pixel"))
        pixel.setRed(pixel.red() ^ 0x8000);
    else if (change == QLatin1String("alpha"))
        pixel.setAlpha(pixel.alpha() ^ 0x8000);
    else
        pixel.setGreen(pixel.green() ^ 0x0001);
    changed.setPixelColor(3, 4, QColor::fromRgba64(pixel));
    if (palette) {
        changed = original.convertToFormat(QImage::Format_Indexed8);
        changed.setPixel(3, 4, (changed.pixelIndex(3, 4) + 1) % changed.colorCount());
    }
    const QString replacement = folder.file(QStringLiteral("replacement.png"),
        change == QLatin1String("garbage") ? QByteArray("garbage") : encoded(changed, "PNG"));
    const QString optimiser
        = script(folder, QStringLiteral("changer"), "cp \"" + QFile::encodeName(replacement) + "\" \"$1\"");

    const Core::ReductionOutcome outcome = reduce(source, out, optimiser);
    QCOMPARE(outcome.reason(), QStringLiteral("the optimised copy's pixels differ from the original"));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/p_reduced.png")));
    QCOMPARE(outcome.sizeAfter, -1);
    QCOMPARE(QImage(source).convertToFormat(original.format()), original);
}

void TestFileReduction::copyIsTheUsersOwn_data()
{
    QTest::addColumn<int>("sourceMode");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("outputMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("failure"); // empty: reduced
    QTest::newRow("read-only source") << 0444 << 022 << 0644 << 0755 << "";
    QTest::newRow("everything allowed, usual mask") << 0777 << 022 << 0755 << 0755 << "";
    QTest::newRow("everything allowed, strict mask") << 0777 << 077 << 0700 << 0755 << "";
    QTest::newRow("owner read only, loose mask") << 0400 << 0 << 0600 << 0755 << "";
    // The optimiser writes a new file, which must not be readable by more than the source.
    QTest::newRow("private source, usual mask") << 0600 << 022 << 0600 << 0755 << "";
    // What the user may not do is said as such, not as a copy that failed for no reason.
    QTest::newRow("unreadable source") << 0 << 022 << 0 << 0755 << "cannot be read (permission denied)";
    QTest::newRow("read-only output folder") << 0644 << 022 << 0 << 0555 << "the output folder cannot be written";
}

// Root can read and write any file, so what a user meets is seen only by a user: as root
// the test runs a copy of itself as "nobody".
void TestFileReduction::copyIsTheUsersOwn()
{
    QFETCH(int, sourceMode);
    QFETCH(int, mask);
    QFETCH(int, outputMode);
    QFETCH(int, folderMode);
    QFETCH(QString, failure);

    if (!goesOnAsUser())
        return;

    TemporaryFolder folder;
    const QString source = folder.file(QStringLiteral("in/p.png"), encoded(noise(QImage::Format_ARGB32), "PNG"));
    const QString out = folder.folder(QStringLiteral("out"));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), static_cast<mode_t>(sourceMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(out).constData(), static_cast<mode_t>(folderMode)) == 0);
    const mode_t previous = ::umask(static_cast<mode_t>(mask));
    const Core::ReductionOutcome outcome = reduce(source, out, kOptipng);
    ::umask(previous);
    ::chmod(QFile::encodeName(out).constData(), 0755);
    ::chmod(QFile::encodeName(source).constData(), 0644);
    QCOMPARE(outcome.reason(), failure);
    if (!failure.isEmpty()) {
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    // The optimiser replaced the copy, whatever the source allowed, and the result has
    // the copy's permissions.
    QVERIFY(samePixels(source, outcome.output));
    QVERIFY(outcome.sizeAfter < outcome.sizeBefore);
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(outcome.output).constData(), &info) == 0);
    QCOMPARE(static_cast<int>(info.st_mode & 07777), outputMode);
}

void TestFileReduction::otherEncodingsAreKept_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("engine");
    QTest::addColumn<int>("colourType"); // the output's
    QTest::newRow("16-bit colour, clear or opaque, to RGB with a key by the engine")
        << clearOrOpaque16() << true << PNG_COLOR_TYPE_RGB;
    QTest::newRow("8-bit grey with a key to a palette by optipng") << greyWithKey() << false << PNG_COLOR_TYPE_PALETTE;
}

// The same pixels in another colour layout, with transparency by a key, alpha or a
// palette, are an output that is kept.
void TestFileReduction::otherEncodingsAreKept()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, engine);
    QFETCH(int, colourType);
    TemporaryFolder folder;
    const QString source = folder.file(QStringLiteral("in/p.png"), png);
    const QString out = folder.folder(QStringLiteral("out"));
    Core::ReductionOutcome outcome;
    if (engine) {
        Core::FileReduction file(source);
        file.setOutputFolder(out);
        QVERIFY(file.copy(std::make_shared<Core::OutputPlacement>(out), {}));
        Core::EngineWorker worker({QStringLiteral(TAMBERLOW_TEST_BUILD_DIR "/tamberlow-engine")});
        QVERIFY(!file.takeEngineAnswer(worker.reduce(file.copiedBytes(), 2, 1, std::chrono::minutes(1)), false));
        file.finish({});
        outcome = file.outcome();
    } else {
        outcome = reduce(source, out, kOptipng);
    }
    QCOMPARE(outcome.reason(), QString());
    const QByteArray output = TemporaryFolder::contents(outcome.output);
    QCOMPARE(int(output.at(25)), colourType);
    QVERIFY(output.size() < png.size());
}

void TestFileReduction::damagedPngsAreNamed_data()
{
    QTest::addColumn<QString>("name");
    const QDir suite(QStringLiteral(TAMBERLOW_TEST_DATA "/pngsuite"));
    for (const QString& name : suite.entryList({QStringLiteral("x*.png")}))
        QTest::newRow(qPrintable(name)) << suite.filePath(name);
}

// optipng fails on each damaged file of the suite; the outcome says what libpng finds
// wrong with it, not what the optimiser made of that.
void TestFileReduction::damagedPngsAreNamed()
{
    QFETCH(QString, name);
    TemporaryFolder folder;
    const QByteArray png = TemporaryFolder::contents(name);
    const QString source = folder.file(QStringLiteral("in/x.png"), png);
    const QString out = folder.folder(QStringLiteral("out"));
    const Core::ReductionOutcome outcome = reduce(source, out, kOptipng);
    QCOMPARE(outcome.failure, Core::ReductionFailure::UnreadablePng);
    const std::string why
        = Check::whyUnreadable({reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size())});
    QVERIFY(!why.empty());
    QCOMPARE(outcome.failureDetail, QString::fromStdString(why));
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// An optimiser whose output folder is removed as it runs fails for the folder's sake, not
// for the file it can no longer open.
void TestFileReduction::optimiserStrandedByARemovedFolder()
{
    TemporaryFolder folder;
    const QString out = folder.folder(QStringLiteral("out"));
    const QString source = folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_RGB32, {5, 5}), "PNG"));
    // It runs in the work folder, inside the output folder.
    const QString optimiser = script(folder, QStringLiteral("stranded"),
        "w=$(pwd -P); case \"$(basename \"$w\")\" in .tamberlow-*) rm -rf -- \"$(dirname \"$w\")\";; esac\n"
        "echo \"Can't open the input file\" >&2; exit 1");
    const Core::ReductionOutcome outcome = reduce(source, out, optimiser);
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(outcome.failure, Core::ReductionFailure::OutputFolderMissing);
}

QTEST_MAIN(TestFileReduction)
#include "tst_filereduction.moc"
