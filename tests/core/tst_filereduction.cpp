#include "PngWriter.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"

#include "check/ExactCheck.h"
#include "core/placement/OutputPlacement.h"
#include "core/processes/EngineWorker.h"
#include "core/processes/OptimiserProcess.h"
#include "core/reduction/FileReduction.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <functional>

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
        file.finish(ended.at(0).at(0).value<Core::ToolEnd>());
    }
    return file.outcome();
}

// What differs between two snapshots of a folder, path by path; empty when nothing does.
QString differences(const QMap<QString, QByteArray>& now, const QMap<QString, QByteArray>& before)
{
    QStringList paths;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!before.contains(it.key()))
            paths << QStringLiteral("added ") + it.key();
        else if (before.value(it.key()) != it.value())
            paths << QStringLiteral("changed ") + it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            paths << QStringLiteral("removed ") + it.key();
    }
    return paths.join(QStringLiteral(", "));
}

// A hostile input's folder as its row sets it up: the file to reduce in "in", its output
// folder "out", and what the row puts around them.
struct Scene
{
    const TemporaryFolder& folder;
    QString source;
    QString optimiser = kOptipng;
    Core::FileReduction::ProtectedTest isProtected = {};

    // Where the file's copy goes.
    QString output() const
    {
        return folder.path(QStringLiteral("out/")) + QFileInfo(source).completeBaseName()
            + QStringLiteral("_reduced.png");
    }
};

using Setup = std::function<void(Scene&)>;

// One hostile input: how its folder is set up, and what reducing the file must come to.
struct Hostile
{
    // Makes the file to reduce; the usual PNG when unset.
    Setup source = {};
    // Puts what else the row needs in place: something at the output name, another optimiser.
    Setup around = {};
    // Why the file is not reduced; empty when it is.
    QString reason = {};
    // What the window leaves at the output name when the file is not reduced (the batch
    // leaves nothing).
    Unreduced inWindow = Unreduced::Nothing;
    // The reduced copy's format where the check must have compared two encodings, not one
    // file with itself.
    QImage::Format reducedFormat = QImage::Format_Invalid;
};

// The file to reduce holds bytes.
Setup holding(const QByteArray& bytes)
{
    return [bytes](Scene& scene) { scene.folder.file(QStringLiteral("in/x.png"), bytes); };
}

// The file to reduce is an image stored as a PNG.
Setup png(const QImage& image)
{
    return holding(encoded(image, "PNG"));
}

// No file at all.
void nothingThere(Scene& /*scene*/) { }

// Found in a folder, whose listing replaces the bytes of the name that are not UTF-8.
void notUtf8Name(Scene& scene)
{
    const QByteArray name = QFile::encodeName(scene.folder.path(QStringLiteral("in/x"))) + "\xff\xfe.png";
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(descriptor >= 0);
    ::close(descriptor);
    scene.source = QFile::decodeName(name);
}

// A name longer than a folder entry may be.
void overLongName(Scene& scene)
{
    scene.source = scene.folder.path(QStringLiteral("in/") + QString(300, QLatin1Char('a')) + QStringLiteral(".png"));
}

// A file of the user's at the output name, on the list of files to reduce.
void listedAtOutput(Scene& scene)
{
    scene.folder.file(QStringLiteral("out/x_reduced.png"), encoded(noise(QImage::Format_RGB32, {5, 5}), "PNG"));
    scene.isProtected = [output = scene.output()](const QString& path) { return QFileInfo(path) == QFileInfo(output); };
}

// A link at the output name to a file of the user's elsewhere.
void linkAtOutput(Scene& scene)
{
    const QString elsewhere = scene.folder.file(QStringLiteral("elsewhere.txt"), "the user's own file");
    QVERIFY(QFile::link(elsewhere, scene.output()));
}

// A pipe, which is never read: reading it would block.
void makePipe(const QString& path)
{
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
}

// A stand-in optimiser that runs body.
Setup optimiserDoing(const QByteArray& body)
{
    return [body](Scene& scene) { scene.optimiser = script(scene.folder, QStringLiteral("optimiser"), body); };
}

} // namespace

Q_DECLARE_METATYPE(Hostile)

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
    void callsOutOfTurnDoNothing();
    void sourceChangedMeanwhile_data();
    void sourceChangedMeanwhile();
};

void TestFileReduction::hostileInputs_data()
{
    QTest::addColumn<Hostile>("hostile");
    const QString notAPng = QStringLiteral("could not be read as a PNG: Not a PNG file");

    QTest::newRow("missing") << Hostile {.source = nothingThere, .reason = "not found"};
    QTest::newRow("folder") << Hostile {
        .source = [](Scene& scene) { scene.folder.folder(QStringLiteral("in/x.png")); }, .reason = "is a folder"};
    QTest::newRow("FIFO") << Hostile {
        .source = [](Scene& scene) { makePipe(scene.source); }, .reason = "is not a regular file"};
    QTest::newRow("name not UTF-8") << Hostile {
        .source = notUtf8Name, .reason = "its name is not valid UTF-8 and cannot be opened"};
    QTest::newRow("over-long path") << Hostile {.source = overLongName, .reason = "its path is too long"};
    // What the optimiser fails on is named as what is wrong with the file, which leaves no
    // copy, even in the window.
    QTest::newRow("text named .png") << Hostile {.source = holding("plain text, not an image\n"), .reason = notAPng};
    QTest::newRow("JPEG named .png") << Hostile {
        .source = holding(encoded(noise(QImage::Format_RGB32), "JPEG")), .reason = notAPng};
    // The optimiser converts these, but only a PNG's pixels can be checked exactly.
    QTest::newRow("GIF named .png") << Hostile {.source = holding(gif()), .reason = notAPng};
    QTest::newRow("TIFF named .png") << Hostile {.source = holding(tiff()), .reason = notAPng};

    // What is at the output name stays as it was, unless it is a link, which is replaced
    // and never followed.
    QTest::newRow("listed-output collision")
        << Hostile {.around = listedAtOutput, .reason = "skipped, its copy would replace a listed file"};
    QTest::newRow("link at the destination") << Hostile {.around = linkAtOutput};
    QTest::newRow("folder at the destination")
        << Hostile {.around = [](Scene& scene) { scene.folder.folder(QStringLiteral("out/x_reduced.png")); },
               .reason = "a folder has its copy's name"};
    // Replacing a pipe or a device would take it from whoever uses it.
    QTest::newRow("pipe at the destination")
        << Hostile {.around = [](Scene& scene) { makePipe(scene.output()); }, .reason = "could not be copied"};
    // The optimiser's backup is made in the work folder, never beside the output.
    QTest::newRow("leftover backup") << Hostile {
        .around = [](Scene& scene) { scene.folder.file(QStringLiteral("out/x_reduced.png.bak"), "an older backup"); }};

    QTest::newRow("optimiser crashes") << Hostile {.around = optimiserDoing("kill -SEGV $$"),
        .reason = "the optimiser crashed (signal 11)",
        .inWindow = Unreduced::PlainCopy};
    QTest::newRow("optimiser ends well but leaves no file")
        << Hostile {.around = optimiserDoing("rm -f -- \"$1\"; exit 0"),
               .reason = "the optimiser left no file",
               .inWindow = Unreduced::PlainCopy};

    // Only the encoding may change: these compare equal in every pixel.
    QTest::newRow("16 bits with alpha") << Hostile {.source = png(noise(QImage::Format_RGBA64))};
    QTest::newRow("16-bit grey") << Hostile {.source = png(noise(QImage::Format_Grayscale16))};
    QTest::newRow("palette") << Hostile {
        .source = png(noise(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8))};
    QTest::newRow("8 bits with alpha to a palette with transparency")
        << Hostile {.source = png(fewColours(QImage::Format_ARGB32)), .reducedFormat = QImage::Format_Indexed8};
    QTest::newRow("16 bits to an 8-bit palette")
        << Hostile {.source = png(fewColours(QImage::Format_RGBA64)), .reducedFormat = QImage::Format_Indexed8};
}

// Each file is reduced as the batch runs it (nothing left where it fails) and then as the
// window does (the plain copy left where the optimiser failed). Nothing but the output
// name changes: not the source, not what the user keeps beside or behind it, and no work
// folder stays.
void TestFileReduction::hostileInputs()
{
    QFETCH(Hostile, hostile);

    TemporaryFolder folder;
    const QString out = folder.folder(QStringLiteral("out"));
    folder.folder(QStringLiteral("in"));
    Scene scene {folder, folder.path(QStringLiteral("in/x.png"))};
    (hostile.source ? hostile.source : png(noise(QImage::Format_ARGB32)))(scene);
    if (hostile.around)
        hostile.around(scene);
    if (QTest::currentTestFailed())
        return;

    const QString output = scene.output();
    const QString outputEntry = QDir(folder.path()).relativeFilePath(output);
    const bool reduced = hostile.reason.isEmpty();
    const QMap<QString, QByteArray> before = folder.snapshot();
    Core::ReductionOutcome outcome;
    for (const Unreduced unreduced : {Unreduced::Nothing, Unreduced::PlainCopy}) {
        outcome = reduce(scene.source, out, scene.optimiser, scene.isProtected, unreduced);
        QCOMPARE(outcome.reason(), hostile.reason);
        QCOMPARE(!outcome.failed(), reduced);
        QCOMPARE(outcome.output, output);
        QMap<QString, QByteArray> expected = before;
        QMap<QString, QByteArray> now = folder.snapshot();
        if (reduced) {
            expected.remove(outputEntry);
            now.remove(outputEntry);
        } else {
            QCOMPARE(outcome.sizeAfter, -1);
            if (unreduced == Unreduced::PlainCopy && hostile.inWindow == Unreduced::PlainCopy)
                expected.insert(outputEntry, TemporaryFolder::contents(scene.source));
        }
        QCOMPARE(differences(now, expected), QString());
    }
    if (reduced) {
        QVERIFY(samePixels(scene.source, output));
        if (hostile.reducedFormat != QImage::Format_Invalid)
            QCOMPARE(QImage(output).format(), hostile.reducedFormat);
        QCOMPARE(outcome.sizeBefore, QFileInfo(scene.source).size());
        QCOMPARE(outcome.sizeAfter, QFileInfo(output).size());
    }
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
        QCOMPARE(file.takeEngineAnswer(worker.reduce(file.copiedBytes(), 2, 1, std::chrono::minutes(1)), false),
            Core::FileReduction::AfterEngine::Finish);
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

// The reduction keeps its order of calls: a call out of its turn changes neither the
// outcome nor the disk.
void TestFileReduction::callsOutOfTurnDoNothing()
{
    TemporaryFolder folder;
    const QString out = folder.folder(QStringLiteral("out"));
    const QString source = folder.file(QStringLiteral("in/x.png"), encoded(noise(QImage::Format_RGB32, {5, 5}), "PNG"));
    const auto placement = std::make_shared<Core::OutputPlacement>(out);
    const auto outputs = [&] { return QDir(out).entryList(QDir::Files); };

    Core::FileReduction early(source);
    early.setOutputFolder(out);
    early.finish({});
    early.abandon(Core::ReductionFailure::Interrupted);
    QCOMPARE(early.takeEngineAnswer({}, true), Core::FileReduction::AfterEngine::Finish);
    QVERIFY(!early.outcome().failed());
    QVERIFY(outputs().isEmpty());

    Core::FileReduction file(source);
    file.setOutputFolder(out);
    QVERIFY(file.copy(placement, {}));
    QVERIFY(!file.copy(placement, {}));
    file.refuse(Core::ReductionFailure::SameOutputName, QStringLiteral("x"));
    QVERIFY(!file.outcome().failed());
    file.finish({});
    QCOMPARE(file.outcome().reason(), QString());
    const Core::ReductionOutcome done = file.outcome();
    file.abandon(Core::ReductionFailure::Interrupted);
    file.finish({});
    QCOMPARE(file.outcome().reason(), done.reason());
    QCOMPARE(outputs(), QStringList {QStringLiteral("x_reduced.png")});

    Core::FileReduction refused(source);
    refused.setOutputFolder(out);
    refused.refuse(Core::ReductionFailure::SameOutputName, QStringLiteral("y"));
    QVERIFY(!refused.copy(placement, {}));
    QCOMPARE(refused.outcome().failure, Core::ReductionFailure::SameOutputName);
}

void TestFileReduction::sourceChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    const QString crashed = QStringLiteral("the optimiser crashed (signal 11)");
    const QString changed = QStringLiteral("the source changed while it was being reduced");
    QTest::newRow("left alone") << QString() << crashed;
    QTest::newRow("same size, other bytes, a later time") << QStringLiteral("rewrite") << changed;
    QTest::newRow("only its time moved, by a nanosecond") << QStringLiteral("touch") << changed;
    QTest::newRow("grown") << QStringLiteral("grow") << changed;
    QTest::newRow("removed") << QStringLiteral("remove") << changed;
}

// A file that fails while its source changes says that the source changed, however the
// change shows: a rewrite of the same size is told by its time, to the nanosecond.
void TestFileReduction::sourceChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    TemporaryFolder folder;
    const QString out = folder.folder(QStringLiteral("out"));
    const QByteArray png = encoded(noise(QImage::Format_RGB32, {5, 5}), "PNG");
    const QString source = folder.file(QStringLiteral("in/x.png"), png);
    Core::FileReduction file(source);
    file.setOutputFolder(out);
    QVERIFY(file.copy(std::make_shared<Core::OutputPlacement>(out), {}));

    struct stat before
    {
    };
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &before), 0);
    QByteArray now = png;
    if (change == QLatin1String("rewrite"))
        now[now.size() - 20] = char(now.at(now.size() - 20) ^ 1);
    if (change == QLatin1String("grow"))
        now.append('\0');
    if (!change.isEmpty() && change != QLatin1String("remove"))
        folder.file(QStringLiteral("in/x.png"), now);
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (change == QLatin1String("rewrite"))
        times[1].tv_sec += 5;
    if (change == QLatin1String("touch"))
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    if (change == QLatin1String("remove"))
        QVERIFY(QFile::remove(source));
    else
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);

    Core::ToolEnd crashed;
    crashed.how = Core::ToolEnd::How::Crashed;
    crashed.code = 11;
    file.finish(crashed);
    QCOMPARE(file.outcome().reason(), reason);
    QVERIFY(!QFileInfo::exists(file.outputPath()));
}

QTEST_MAIN(TestFileReduction)
#include "tst_filereduction.moc"
