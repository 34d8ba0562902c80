// The batch mode as users and scripts meet it: the built program run as a real process,
// with no display, its exit status, its report and the files it leaves.

#include "AnimationSamples.h"
#include "BatchProgram.h"
#include "FolderEntries.h"
#include "PngChunks.h"
#include "ProcessProbe.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = BatchProgram::builtProgram();

using Result = BatchResult;

} // namespace

class TestBatchMode : public QObject
{
    Q_OBJECT

private:
    // Runs the program as a user would from a console without a display, in a home of its own.
    BatchProgram program(const QString& path = kProgram) const
    {
        return BatchProgram(m_files->path(), m_home->path(), path);
    }

    Result run(const QStringList& arguments, const QByteArray& input = {}, const QString& path = kProgram)
    {
        return program(path).run(arguments, input);
    }

    // The JSON report of a run that must have printed one.
    static QJsonObject report(const Result& result)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("no JSON report: %s\n%s", qPrintable(error.errorString()), result.err.constData());
        return document.object();
    }

    // Pictures the engine stores in different layouts, each with ancillary chunks on both
    // sides of its image data: one that becomes a palette, 16-bit samples that need 16
    // bits, grey with alpha, and the uncompressed colour picture of makePng().
    QStringList makeEngineFixtures()
    {
        QImage few(40, 30, QImage::Format_RGB32);
        QImage wide(20, 20, QImage::Format_RGBA64);
        QImage grey(32, 32, QImage::Format_ARGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                few.setPixel(x, y, qRgb(((x * 7 + y * 13 + x * y) % 12) * 20, (y / 10) * 90, 30));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                wide.setPixelColor(x, y, QColor::fromRgba64(x * 3001 + 1, y * 2999, 40000, 65535 - x * y));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                grey.setPixel(x, y, qRgba(x * 8, x * 8, x * 8, y * 8));
        const QList<std::pair<QString, QImage>> images {
            {QStringLiteral("few.png"), few}, {QStringLiteral("wide.png"), wide}, {QStringLiteral("grey.png"), grey}};
        QStringList paths {in(QStringLiteral("a.png"))};
        for (const auto& [name, image] : images) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG", 0);
            paths.append(in(name));
            writeFile(paths.last(), buffer.data());
        }
        for (const QString& path : paths) {
            QByteArray png = TemporaryFolder::contents(path);
            png = withPngChunk(png, "IDAT", "gAMA", QByteArray::fromHex("0000b18f"));
            // Chromaticities libpng warns about: kept, and no warning on screen.
            png = withPngChunk(png, "IDAT", "cHRM", QByteArray(32, '\0'));
            png = withPngChunk(png, "IDAT", "tEXt", QByteArray("Title\0Fixture", 13));
            png = withPngChunk(png, "IDAT", "prVt", "private");
            png = withPngChunk(png, "IEND", "tIME", QByteArray::fromHex("07e80102030405"));
            writeFile(path, png);
        }
        return paths;
    }

    // Every ancillary chunk of the source is in the output as it was, but those that
    // describe the colour layout, which follow the layout chosen.
    static bool chunksKept(const QString& source, const QString& output)
    {
        const QList<PngChunk> kept = pngChunks(TemporaryFolder::contents(output));
        for (const PngChunk& chunk : pngChunks(TemporaryFolder::contents(source))) {
            const bool layoutChunk = QByteArrayList {"tRNS", "bKGD", "sBIT", "hIST"}.contains(chunk.type);
            if (chunk.isAncillary() && !layoutChunk && !kept.contains(chunk))
                return false;
        }
        return !kept.isEmpty();
    }

    QString in(const QString& name) const { return m_files->path(QStringLiteral("in/") + name); }
    QString out(const QString& name = {}) const { return m_files->path(QStringLiteral("out/") + name); }

    std::unique_ptr<TemporaryFolder> m_files;
    std::unique_ptr<TemporaryFolder> m_home;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(kProgram).isExecutable(), qPrintable(kProgram)); }

    void init()
    {
        m_files = std::make_unique<TemporaryFolder>();
        m_home = std::make_unique<TemporaryFolder>();
        m_files->folder(QStringLiteral("out"));
        makePng(in(QStringLiteral("a.png")), 1);
        makePng(in(QStringLiteral("b.png")), 2);
        m_files->file(QStringLiteral("in/text.png"), "not a picture");
    }

    void cleanup()
    {
        m_files.reset();
        m_home.reset();
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        const QString a = QStringLiteral("in/a.png");
        const QString b = QStringLiteral("in/b.png");
        const QString batch = QStringLiteral("--batch");
        const QString output = QStringLiteral("--output=out");
        QTest::newRow("every file reduced") << QStringList {batch, output, a, b} << 0;
        QTest::newRow("a folder") << QStringList {batch, output, QStringLiteral("--extension=png"), "in"} << 1;
        QTest::newRow("a missing file") << QStringList {batch, output, a, QStringLiteral("in/missing.png")} << 1;
        QTest::newRow("a text named .png") << QStringList {batch, output, QStringLiteral("in/text.png")} << 1;
        QTest::newRow("unknown option") << QStringList {batch, output, QStringLiteral("--fast"), a} << 2;
        QTest::newRow("no paths") << QStringList {batch, output} << 2;
        QTest::newRow("output is a file") << QStringList {batch, QStringLiteral("--output=in/a.png"), a} << 2;
        QTest::newRow("output below a file") << QStringList {batch, QStringLiteral("--output=in/a.png/x"), a} << 2;
        QTest::newRow("jobs not a number") << QStringList {batch, output, QStringLiteral("--jobs=two"), a} << 2;
        QTest::newRow("jobs zero") << QStringList {batch, output, QStringLiteral("--jobs=0"), a} << 2;
        QTest::newRow("level zero") << QStringList {batch, output, QStringLiteral("--level=0"), a} << 2;
        QTest::newRow("level five") << QStringList {batch, output, QStringLiteral("--level"), "5", a} << 2;
        QTest::newRow("level not a number") << QStringList {batch, output, QStringLiteral("-l"), "max", a} << 2;
        QTest::newRow("level with optipng")
            << QStringList {batch, output, QStringLiteral("--level=1"), QStringLiteral("--optipng"), a} << 2;
        QTest::newRow("level five without --batch") << QStringList {QStringLiteral("--level=5"), a} << 2;
        QTest::newRow("batch option without --batch") << QStringList {output, a} << 2;
        QTest::newRow("standard input without --batch") << QStringList {QStringLiteral("-")} << 2;
        QTest::newRow("--flat without --batch") << QStringList {QStringLiteral("--flat"), a} << 2;
        QTest::newRow("-v without --batch") << QStringList {QStringLiteral("-v")} << 2;
        QTest::newRow("-n without --batch") << QStringList {QStringLiteral("-n"), a} << 2;
        QTest::newRow("--verify without --update") << QStringList {batch, output, QStringLiteral("--verify"), a} << 2;
        // A value given twice is refused, not settled by the later one.
        for (const char* option : {"-o out", "--jobs 2", "--level 3", "-e gif", "--shard 0/2"}) {
            const QStringList twice = QString::fromLatin1(option).split(u' ');
            QTest::newRow(qPrintable(QStringLiteral("%1 twice").arg(twice.constFirst())))
                << QStringList {batch, QStringLiteral("-o"), QStringLiteral("out2"), QStringLiteral("-j1"),
                       QStringLiteral("-l1"), QStringLiteral("-epng"), QStringLiteral("--shard=1/2"), a}
                    + twice
                << 2;
        }
        for (const char* pair : {"--quiet --verbose", "--verbose --json", "--verbose --json-lines", "--flat --parents"})
            QTest::newRow(pair) << QStringList {batch, output, a} + QString::fromLatin1(pair).split(u' ') << 2;
        // An extension is matched against names in each folder, so it can name no folder
        // and be no pattern but "*".
        for (const char* extension : {"a/png", "..", "../png", "p?g", "*png", "png*", "\\png", "png,", "png,,gif"})
            QTest::newRow(qPrintable(QStringLiteral("--extension=") + QLatin1String(extension)))
                << QStringList {batch, output, QStringLiteral("--extension=") + QLatin1String(extension), "in"} << 2;
        for (const char* shard : {"2/2", "-1/2", "1", "a/b", "0/0", "1/2/3"})
            QTest::newRow(qPrintable(QStringLiteral("--shard=") + QLatin1String(shard)))
                << QStringList {batch, output, QStringLiteral("--shard=") + QLatin1String(shard), a} << 2;
        QTest::newRow("--json with --json-lines")
            << QStringList {batch, output, QStringLiteral("--json"), QStringLiteral("--json-lines"), a} << 2;
        QTest::newRow("help") << QStringList {QStringLiteral("--help")} << 0;
        QTest::newRow("version") << QStringList {QStringLiteral("--version")} << 0;
        QTest::newRow("-V") << QStringList {QStringLiteral("-V")} << 0;
    }

    // 0 when every file was reduced, 1 when any was not, 2 with one line on standard
    // error when the command itself is wrong, and then nothing is written. Each failed
    // file is also named on standard error, the report staying whole on standard output.
    void exitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const QMap<QString, QByteArray> before = m_files->snapshot();
        const Result result = run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 2) {
            QCOMPARE(result.err.count('\n'), 1);
            QVERIFY2(result.err.startsWith("tamberlow: "), result.err.constData());
            QVERIFY(result.out.isEmpty());
            QCOMPARE(m_files->snapshot(), before);
            return;
        }
        if (exitCode == 0) {
            QVERIFY2(result.err.isEmpty(), result.err.constData());
        } else if (arguments.contains(QStringLiteral("--batch"))) {
            // The summary's list of failures, line for line.
            QByteArray failures;
            for (const QByteArray& line : result.out.split('\n')) {
                if (line.startsWith("  "))
                    failures += "tamberlow: " + line.mid(2) + '\n';
            }
            QVERIFY(!failures.isEmpty());
            QCOMPARE(result.err, failures);
        }
        QVERIFY(!result.out.isEmpty());
        // Whatever happened, the sources are as they were.
        for (const QString& name :
            {QStringLiteral("in/a.png"), QStringLiteral("in/b.png"), QStringLiteral("in/text.png")})
            QCOMPARE(TemporaryFolder::contents(m_files->path(name)), before.value(name));
    }

    // A folder that may not be read is left out, but not in silence: it is a failed entry of
    // the report with its reason code, named on standard error, and the exit status says
    // that files may be missing.
    void unreadableFolder()
    {
        if (!goesOnAsUser(kProgram))
            return;
        makePng(m_files->path(QStringLiteral("tree/a.png")), 1);
        makePng(m_files->path(QStringLiteral("tree/locked/c.png")), 3);
        const QByteArray locked = QFile::encodeName(m_files->path(QStringLiteral("tree/locked")));
        QVERIFY(::chmod(locked.constData(), 0) == 0);
        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--json-lines"),
            QStringLiteral("--output=out"), QStringLiteral("tree")});
        QVERIFY(::chmod(locked.constData(), 0700) == 0);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            result.err, QByteArray("tamberlow: tree/locked/: the folder cannot be read; its files are left out\n"));
        QVERIFY(QFileInfo::exists(out(QStringLiteral("a_reduced.png"))));
        const QList<QByteArray> lines = result.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        const QJsonObject folder = QJsonDocument::fromJson(lines.at(1)).object();
        QCOMPARE(folder[QStringLiteral("source")].toString(), QStringLiteral("tree/locked/"));
        QCOMPARE(folder[QStringLiteral("status")].toString(), QStringLiteral("failed"));
        QCOMPARE(folder[QStringLiteral("reason_code")].toString(), QStringLiteral("folder_unreadable"));
        QVERIFY(folder[QStringLiteral("output")].isNull());
        const QJsonObject totals = QJsonDocument::fromJson(lines.at(2))[QStringLiteral("totals")].toObject();
        QCOMPARE(totals[QStringLiteral("files")].toInt(), 2);
        QCOMPARE(totals[QStringLiteral("failed")].toInt(), 1);
    }

    // The JSON report holds every file in the order given, with its sizes or its reason,
    // and totals; the sizes are those of the files on disk.
    void jsonReport()
    {
        const Result result
            = run({QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--json"),
                in(QStringLiteral("b.png")), QStringLiteral("in/missing.png"), in(QStringLiteral("a.png"))});
        QCOMPARE(result.exitCode, 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + result.out));
        const QJsonArray files = document[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), 3);

        const QStringList names {QStringLiteral("b"), QStringLiteral("missing"), QStringLiteral("a")};
        qint64 before = 0;
        qint64 after = 0;
        for (int k = 0; k < 3; ++k) {
            const QJsonObject file = files.at(k).toObject();
            QCOMPARE(file[QStringLiteral("output")].toString(), QStringLiteral("out/%1_reduced.png").arg(names.at(k)));
            if (k == 1) {
                QCOMPARE(file[QStringLiteral("source")].toString(), QStringLiteral("in/missing.png"));
                QCOMPARE(file[QStringLiteral("reason")].toString(), QStringLiteral("not found"));
                QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("not_found"));
                QVERIFY(file[QStringLiteral("sizeAfter")].isNull());
                continue;
            }
            QCOMPARE(file[QStringLiteral("source")].toString(), in(names.at(k) + QStringLiteral(".png")));
            QVERIFY(file[QStringLiteral("reason")].isNull());
            QVERIFY(file[QStringLiteral("reason_code")].isNull());
            const qint64 sizeBefore = file[QStringLiteral("sizeBefore")].toInteger();
            const qint64 sizeAfter = file[QStringLiteral("sizeAfter")].toInteger();
            QCOMPARE(sizeBefore, QFileInfo(in(names.at(k) + QStringLiteral(".png"))).size());
            QCOMPARE(sizeAfter, QFileInfo(out(names.at(k) + QStringLiteral("_reduced.png"))).size());
            QVERIFY(sizeAfter < sizeBefore);
            before += sizeBefore;
            after += sizeAfter;
        }
        const QJsonObject totals = document[QStringLiteral("totals")].toObject();
        QCOMPARE(totals[QStringLiteral("files")].toInt(), 3);
        QCOMPARE(totals[QStringLiteral("reduced")].toInt(), 2);
        QCOMPARE(totals[QStringLiteral("failed")].toInt(), 1);
        QCOMPARE(totals[QStringLiteral("sizeBefore")].toInteger(), before);
        QCOMPARE(totals[QStringLiteral("sizeAfter")].toInteger(), after);
        QCOMPARE(totals[QStringLiteral("savedPercent")].toDouble(), 100.0 * (before - after) / before);
    }

    // Many files, two of them with the same base name, one missing and one that is no
    // picture: one job and four give the same files, byte for byte, and the same report.
    // Of the two with the same output the later one is refused and the earlier one's copy
    // stays.
    void jobsDoNotChangeTheResult()
    {
        QStringList sources;
        for (int k = 0; k < 12; ++k) {
            sources.append(in(QStringLiteral("many/p%1.png").arg(k)));
            makePng(sources.last(), k + 3);
        }
        makePng(in(QStringLiteral("other/p3.png")), 40);
        sources.insert(6, in(QStringLiteral("other/p3.png")));
        sources.insert(2, in(QStringLiteral("text.png")));
        sources.insert(9, in(QStringLiteral("gone.png")));
        const QMap<QString, QByteArray> before = m_files->snapshot();

        QMap<QString, QByteArray> outputs[2];
        QByteArray reports[2];
        const QStringList jobs {QStringLiteral("1"), QStringLiteral("4")};
        for (int k = 0; k < 2; ++k) {
            const QString folder = m_files->folder(QStringLiteral("out%1").arg(jobs.at(k)));
            const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--jobs"), jobs.at(k),
                                          QStringLiteral("--output"), folder}
                + sources);
            QCOMPARE(result.exitCode, 1);
            reports[k] = QString::fromUtf8(result.out).replace(folder, QStringLiteral("OUT")).toUtf8();
            QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
                outputs[k].insert(name, TemporaryFolder::contents(dir.filePath(name)));
        }
        for (int k = 0; k < 12; ++k)
            QVERIFY(outputs[0].contains(QStringLiteral("p%1_reduced.png").arg(k)));
        QCOMPARE(outputs[1], outputs[0]);
        QCOMPARE(reports[1], reports[0]);
        // A line per file, the summary, and a heading and a line for each of the three failures.
        QCOMPARE(reports[0].count('\n'), sources.size() + 5);
        QVERIFY2(reports[0].contains("other/p3.png: another input has the same output name: "
                     + in(QStringLiteral("many/p3.png")).toUtf8()),
            reports[0].constData());
        QVERIFY(samePixels(in(QStringLiteral("many/p3.png")), m_files->path(QStringLiteral("out4/p3_reduced.png"))));
        const QMap<QString, QByteArray> after = m_files->snapshot();
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key().startsWith(QLatin1String("in/")))
                QCOMPARE(after.value(it.key()), it.value());
        }
    }

    // "-" reads one path per line from standard input: files and folders, names with spaces;
    // a folder's tree is kept under the output folder.
    void pathsFromStandardInput()
    {
        makePng(in(QStringLiteral("folder/c d.png")), 3);
        makePng(in(QStringLiteral("folder/deeper/e.png")), 4);
        const QByteArray input
            = in(QStringLiteral("a.png")).toUtf8() + "\n" + in(QStringLiteral("folder")).toUtf8() + "\n";
        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--output=out"), QStringLiteral("-"),
                                      QStringLiteral("in/b.png")},
            input);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QDir(out()).entryList(QDir::Files),
            QStringList(
                {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png"), QStringLiteral("c d_reduced.png")}));
        QVERIFY(samePixels(in(QStringLiteral("folder/c d.png")), out(QStringLiteral("c d_reduced.png"))));
        QVERIFY(samePixels(in(QStringLiteral("folder/deeper/e.png")), out(QStringLiteral("deeper/e_reduced.png"))));
        const QList<QByteArray> lines = result.out.split('\n');
        QVERIFY2(lines.at(0).startsWith("[1/4] " + in(QStringLiteral("a.png")).toUtf8()), result.out.constData());
        QVERIFY2(lines.at(3).startsWith("[4/4] in/b.png"), result.out.constData());
    }

    void standardInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("reasons");
        const QStringList batch {QStringLiteral("--batch"), QStringLiteral("--output=out"), QStringLiteral("--json")};
        // A name that holds a line break comes whole from find -print0.
        QTest::newRow("NUL-separated") << batch + QStringList {QStringLiteral("-0")}
                                       << QByteArray("in/a.png\0in/new\nline.png\0", 26)
                                       << QStringList {QString(), QString()};
        QTest::newRow("--null and -") << batch + QStringList {QStringLiteral("--null"), QStringLiteral("-")}
                                      << QByteArray("in/new\nline.png\0", 16) << QStringList {QString()};
        // Cut at its NUL the name would be another file's, which must not be reduced in its place.
        QTest::newRow("a line holding a NUL")
            << batch + QStringList {QStringLiteral("-")} << QByteArray("in/a.png\nin/b.png\0.gif\n", 22)
            << QStringList {QString(), QStringLiteral("the name holds a NUL byte, which no file name can")};
    }

    // Standard input is read as lines, or with -0 as names ended by NUL bytes; a line
    // holding a NUL is reported, not cut short.
    void standardInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, reasons);
        makePng(in(QStringLiteral("new\nline.png")), 7);
        const Result result = run(arguments, input);
        const QJsonArray files = QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), reasons.size());
        QStringList expectedOutputs;
        for (int k = 0; k < files.size(); ++k) {
            QCOMPARE(files.at(k)[QStringLiteral("reason")].toString(), reasons.at(k));
            if (reasons.at(k).isEmpty())
                expectedOutputs.append(QFileInfo(files.at(k)[QStringLiteral("output")].toString()).fileName());
        }
        expectedOutputs.sort();
        QCOMPARE(QDir(out()).entryList(QDir::Files), expectedOutputs);
        QCOMPARE(result.exitCode, reasons.join(QString()).isEmpty() ? 0 : 1);
    }

    void outputFolderProblems_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("a file") << QStringLiteral("in/a.png")
                                << QByteArray("the output folder is not a folder: in/a.png");
        QTest::newRow("below a file") << QStringLiteral("in/a.png/x")
                                      << QByteArray("cannot make the output folder in/a.png/x: Not a directory");
        QTest::newRow("a link to nowhere")
            << QStringLiteral("dangling") << QByteArray("the output folder is not a folder: dangling");
        // The folder a link leads to is not made through it.
        QTest::newRow("below a link to nowhere")
            << QStringLiteral("dangling/x") << QByteArray("cannot make the output folder dangling/x: Not a directory");
    }

    // An output folder that cannot serve is named with the reason, and nothing is done.
    void outputFolderProblems()
    {
        QFETCH(QString, output);
        QFETCH(QByteArray, message);
        QVERIFY(QFile::link(QStringLiteral("nowhere"), m_files->path(QStringLiteral("dangling"))));
        const QMap<QString, QByteArray> before = m_files->snapshot();
        const Result result
            = run({QStringLiteral("--batch"), QStringLiteral("--output=") + output, in(QStringLiteral("b.png"))});
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err, "tamberlow: " + message + '\n');
        QCOMPARE(m_files->snapshot(), before);
    }

    // A missing output folder is made with the folders on its way, as mkdir -p makes them,
    // each with its mode from the umask; a link on the part of the path that is there is
    // followed, as the user named it.
    void makesTheOutputFolder()
    {
        const QString elsewhere = m_files->folder(QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(elsewhere, m_files->path(QStringLiteral("link"))));
        const Result result = run({QStringLiteral("-c"), QStringLiteral("umask 027 && exec \"$0\" \"$@\""), kProgram,
                                      QStringLiteral("--batch"), QStringLiteral("-o"),
                                      QStringLiteral("link/made/deeper"), in(QStringLiteral("a.png"))},
            {}, QStringLiteral("/bin/sh"));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QVERIFY(samePixels(in(QStringLiteral("a.png")), elsewhere + QStringLiteral("/made/deeper/a_reduced.png")));
        for (const char* made : {"/made", "/made/deeper"}) {
            struct stat info
            {
            };
            QCOMPARE(::lstat(QFile::encodeName(elsewhere + QLatin1String(made)).constData(), &info), 0);
            QVERIFY(S_ISDIR(info.st_mode));
            QCOMPARE(info.st_mode & 07777, 0750u);
        }
    }

    // A folder whose path passes the system's limit is left out of the walk, and said so on
    // standard error with exit status 1; the files within reach are reduced.
    void pathTooLong()
    {
        makePng(m_files->path(QStringLiteral("deep/top.png")), 1);
        QByteArray png = TemporaryFolder::contents(m_files->path(QStringLiteral("deep/top.png")));
        // Made one folder inside the other by descriptors: no path names them whole.
        int folder = ::open(QFile::encodeName(m_files->path(QStringLiteral("deep"))).constData(), O_DIRECTORY);
        QVERIFY(folder >= 0);
        const QByteArray name(200, 'd');
        for (int depth = 0; depth * (name.size() + 1) < PATH_MAX + 400; ++depth) {
            QCOMPARE(::mkdirat(folder, name.constData(), 0700), 0);
            const int below = ::openat(folder, name.constData(), O_DIRECTORY);
            ::close(folder);
            folder = below;
            QVERIFY(folder >= 0);
        }
        const int file = ::openat(folder, "far.png", O_WRONLY | O_CREAT, 0600);
        QVERIFY(file >= 0 && ::write(file, png.constData(), png.size()) == png.size());
        ::close(file);
        ::close(folder);
        const auto removeTree = qScopeGuard([this] {
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_files->path(QStringLiteral("deep"))});
        });

        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--output=out"), QStringLiteral("deep")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.startsWith("tamberlow: deep/dddd"), result.err.constData());
        QVERIFY2(
            result.err.endsWith("/: the folder's path is too long; its files are left out\n"), result.err.constData());
        QCOMPARE(QDir(out()).entryList(QDir::Files), QStringList {QStringLiteral("top_reduced.png")});
    }

    // A refused extension is named as it was typed, leading dot included.
    void extensionNamedAsTyped()
    {
        for (const char* extension : {"..", "./png", ".p?g"}) {
            const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--output=out"),
                QStringLiteral("--extension=") + QLatin1String(extension), QStringLiteral("in")});
            QCOMPARE(result.exitCode, 2);
            QVERIFY2(result.err.contains(QByteArray("'") + extension + "'"), result.err.constData());
        }
    }

    void jobsBound_data()
    {
        QTest::addColumn<int>("descriptorLimit");
        QTest::addColumn<int>("mostJobs");
        const int processors = QThread::idealThreadCount();
        QTest::newRow("processors") << 0 << processors * 4;
        // The usual few descriptors for each optimiser, and some for the rest.
        QTest::newRow("descriptors") << 64 << std::min(processors * 4, (64 - 32) / 8);
    }

    // --jobs above what the machine can use is lowered, with one line on standard error, and
    // every file is still reduced.
    void jobsBound()
    {
        QFETCH(int, descriptorLimit);
        QFETCH(int, mostJobs);
        QStringList arguments {QStringLiteral("--batch"), QStringLiteral("--output=out"), QStringLiteral("--jobs"),
            QStringLiteral("999999")};
        for (int k = 0; k < 12; ++k) {
            arguments.append(in(QStringLiteral("many/p%1.png").arg(k)));
            makePng(arguments.last(), k + 3);
        }
        const Result result = descriptorLimit == 0
            ? run(arguments)
            : run(QStringList {QStringLiteral("-c"),
                      QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(descriptorLimit), kProgram}
                    + arguments,
                {}, QStringLiteral("/bin/sh"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err,
            QStringLiteral("tamberlow: --jobs 999999 is more than this machine can use; running %1 at a time\n")
                .arg(mostJobs)
                .toUtf8());
        QCOMPARE(QDir(out()).entryList(QDir::Files).size(), 12);
    }

    // Out of descriptors, a file fails saying so, not as a program that cannot be started
    // or a file that cannot be copied. Tried at a few limits near what the program itself
    // needs, since the toolkit takes a varying few.
    void descriptorsExhausted()
    {
        QStringList arguments {QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--output=out")};
        for (int k = 0; k < 4; ++k) {
            arguments.append(in(QStringLiteral("many/p%1.png").arg(k)));
            makePng(arguments.last(), k + 3);
        }
        int failures = 0;
        for (int limit = 8; limit <= 32; ++limit) {
            const Result result = run(QStringList {QStringLiteral("-c"),
                                          QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(limit), kProgram}
                    + arguments,
                {}, QStringLiteral("/bin/sh"));
            const QJsonArray files = QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray();
            for (const auto& file : files) {
                const QString reason = file[QStringLiteral("reason")].toString();
                if (reason.isEmpty())
                    continue;
                ++failures;
                QCOMPARE(reason, QStringLiteral("too many open files"));
                QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("too_many_open_files"));
            }
        }
        QVERIFY2(failures > 0, "no limit made a file fail");
    }

    // A copy of the program whose optimiser does the file named first at once and lingers
    // over every other one, writing its process id to a file first; with ignoreTerm it
    // outlives a request to end.
    QString lingeringProgram(bool ignoreTerm = false)
    {
        QByteArray script
            = BatchProgram::whenWorkingOn(in(QStringLiteral("first.png")), "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"")
            + "echo $$ >> '" + QFile::encodeName(m_home->path(QStringLiteral("pids"))) + "'\n";
        if (ignoreTerm)
            script += "trap '' TERM\n";
        script += "exec sleep 60\n";
        return BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")), script);
    }

    QList<pid_t> lingeringPids() const
    {
        QList<pid_t> pids;
        for (const QByteArray& line : TemporaryFolder::contents(m_home->path(QStringLiteral("pids"))).split('\n')) {
            if (!line.isEmpty())
                pids.append(line.toInt());
        }
        return pids;
    }

    // Starts a batch of four files with two jobs and waits until the first is reduced and
    // two optimisers linger.
    bool startLingeringBatch(QProcess& process, bool ignoreTerm, const QStringList& options = {})
    {
        QStringList sources;
        for (const char* name : {"first.png", "s1.png", "s2.png", "s3.png"}) {
            sources.append(in(QLatin1String(name)));
            makePng(sources.last(), int(sources.size()));
        }
        // A process group of its own, as a shell gives a job: Ctrl-C reaches the whole group.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        program(lingeringProgram(ignoreTerm))
            .start(process,
                QStringList {QStringLiteral("--batch"), QStringLiteral("--optipng"), QStringLiteral("--jobs=2"),
                    QStringLiteral("-o"), QStringLiteral("out")}
                    + options + sources);
        if (!process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (lingeringPids().size() < 2 && waited.elapsed() < 20000)
            QThread::msleep(20);
        return lingeringPids().size() == 2 && process.state() == QProcess::Running;
    }

    void stopSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoreTerm");
        QTest::addColumn<bool>("toGroup");
        QTest::newRow("SIGINT") << int(SIGINT) << false << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
        QTest::newRow("SIGINT, the optimisers ignoring SIGTERM") << int(SIGINT) << true << false;
        // Ctrl-C on a terminal: the optimisers get the signal too, and end by it at once.
        QTest::newRow("SIGINT to the process group") << int(SIGINT) << false << true;
        QTest::newRow("SIGHUP to the process group") << int(SIGHUP) << false << true;
    }

    // A signal stops the batch cleanly: no file starts any more, the optimisers are ended
    // (killed when they do not end), nothing but verified outputs stays, and the summary of
    // what was done comes with a line naming the signal; the exit status is 128 plus the
    // signal's number.
    void stopSignal()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignoreTerm);
        QFETCH(bool, toGroup);
        QProcess process;
        QVERIFY(startLingeringBatch(process, ignoreTerm));
        QElapsedTimer stopping;
        stopping.start();
        const pid_t batch = pid_t(process.processId());
        QCOMPARE(::kill(toGroup ? -batch : batch, signal), 0);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + signal);
        // The grace given to an optimiser that does not end is short.
        QVERIFY(stopping.elapsed() < 10000);

        const QByteArray report = process.readAllStandardOutput();
        const QByteArray name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        QVERIFY2(report.startsWith("[1/4] " + in(QStringLiteral("first.png")).toUtf8()), report.constData());
        QVERIFY2(report.contains("\nReduced 1 of 1 file: "), report.constData());
        QVERIFY2(report.endsWith("\nInterrupted by " + name + ": 3 of 4 files were not done.\n"), report.constData());
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(lingeringPids().size(), 2);
        for (const pid_t pid : lingeringPids())
            QVERIFY2(processEnded(pid), "an optimiser outlived the batch");
        QCOMPARE(QDir(out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList {QStringLiteral("first_reduced.png")});
        QVERIFY(samePixels(in(QStringLiteral("first.png")), out(QStringLiteral("first_reduced.png"))));
    }

    // A second Ctrl-C while the stop waits for the optimisers ends the batch at once; its
    // optimisers end with it, and no output is left half made.
    void secondSignalEndsAtOnce()
    {
        QProcess process;
        QVERIFY(startLingeringBatch(process, true));
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QThread::msleep(100);
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY(process.waitForFinished(1500));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        for (const pid_t pid : lingeringPids())
            QVERIFY2(processEnded(pid), "an optimiser outlived the batch");
        QCOMPARE(QDir(out()).entryList(QStringList {QStringLiteral("*.png")}, QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("first_reduced.png")});
        QVERIFY(samePixels(in(QStringLiteral("first.png")), out(QStringLiteral("first_reduced.png"))));
    }

    // A reader that goes away (a pipe into head) stops the batch as a signal does: the work
    // folder goes, and the exit status is SIGPIPE's 141, as a shell gives; the writes
    // that follow neither kill nor hold it.
    void closedOutputPipe()
    {
        const QString flag = m_home->path(QStringLiteral("go"));
        const QString program = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            BatchProgram::othersWaitFor(in(QStringLiteral("first.png")), flag));
        QStringList sources;
        for (const char* name : {"first.png", "s1.png", "s2.png", "s3.png"}) {
            sources.append(in(QLatin1String(name)));
            makePng(sources.last(), int(sources.size()));
        }
        // The later files wait until head has read the first line and nothing holds the
        // pipe open any more.
        const Result result = run(QStringList {QStringLiteral("-c"),
                                      QStringLiteral("\"$0\" --batch --optipng --json-lines -j1 -o out \"$@\" | "
                                                     "(head -n 1 >first; exec touch '%1' </dev/null); "
                                                     "exit ${PIPESTATUS[0]}")
                                          .arg(flag),
                                      program}
                + sources,
            {}, QStringLiteral("/bin/bash"));
        QCOMPARE(result.exitCode, 141);
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QVERIFY(TemporaryFolder::contents(m_files->path(QStringLiteral("first"))).contains("first.png"));
        const QStringList left = QDir(out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.contains(QStringLiteral("first_reduced.png")), qPrintable(left.join(u' ')));
        QVERIFY2(left.filter(QStringLiteral(".tamberlow-")).isEmpty(), qPrintable(left.join(u' ')));
    }

    // On a terminal the progress line moves as files finish, long before the run ends:
    // files done, bytes saved in the report's one unit style, the file being worked on.
    void progressOnTerminal()
    {
        makePng(in(QStringLiteral("slow.png")), 3);
        const QString program = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            BatchProgram::whenWorkingOn(in(QStringLiteral("slow.png")), "sleep 4")
                + "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"\n");
        // script(1) gives the batch a terminal of its own.
        const QString command
            = QStringLiteral("'%1' --batch --optipng --jobs=1 -o out in/a.png in/b.png in/slow.png").arg(program);
        QProcess process;
        BatchProgram(m_files->path(), m_home->path(), QStringLiteral("script"))
            .start(process, {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
        QByteArray seen;
        QElapsedTimer waited;
        waited.start();
        const QRegularExpression moved(QStringLiteral("2/3 done, [0-9.]+ (B|KiB) saved  slow.png"));
        while (!moved.match(QString::fromUtf8(seen)).hasMatch() && waited.elapsed() < 20000) {
            process.waitForReadyRead(200);
            seen += process.readAllStandardOutput();
        }
        QVERIFY2(moved.match(QString::fromUtf8(seen)).hasMatch(), seen.constData());
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(process.waitForFinished(20000));
        seen += process.readAllStandardOutput();
        QVERIFY2(seen.contains("\r\x1b[KReduced 3 of 3 files: "), seen.constData());
    }

    // Odd but legal names: after "--" a leading "-" is a name, "?" or "*" in a name is no
    // pattern, and a line break in a name does not break the report's one line per file.
    void oddNames()
    {
        const QStringList names {QStringLiteral("-v it's \"q\".png"), QStringLiteral("what?.png"),
            QStringLiteral("*.png"), QStringLiteral("中文 名.png"), QStringLiteral("new\nline.png")};
        for (int k = 0; k < names.size(); ++k)
            makePng(m_files->path(names.at(k)), k + 5);
        const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--output=out"),
                                      QStringLiteral("--jobs=2"), QStringLiteral("--")}
            + names);
        QCOMPARE(result.exitCode, 0);
        for (const QString& name : names) {
            const QString output = out(name.chopped(4) + QStringLiteral("_reduced.png"));
            QVERIFY2(samePixels(m_files->path(name), output), qPrintable(output));
        }
        QCOMPARE(QDir(out()).entryList(QDir::Files).size(), names.size());
        const QList<QByteArray> lines = result.out.trimmed().split('\n');
        QCOMPARE(lines.size(), names.size() + 1);
        QVERIFY2(lines.at(4).startsWith("[5/5] new\\nline.png -> out/new\\nline_reduced.png: "), lines.at(4));
    }

    void folderExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("png") << QStringLiteral("png")
                             << QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png"),
                                    QStringLiteral("d_reduced.png"), QStringLiteral("text_reduced.png")};
        QTest::newRow("every file") << QStringLiteral("*")
                                    << QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png"),
                                           QStringLiteral("c_reduced.png"), QStringLiteral("d_reduced.png"),
                                           QStringLiteral("text_reduced.png")};
        QTest::newRow("gif") << QStringLiteral("gif") << QStringList {};
        // Typed with its dot, the extension still names the same files rather than none.
        QTest::newRow(".png") << QStringLiteral(".png")
                              << QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png"),
                                     QStringLiteral("d_reduced.png"), QStringLiteral("text_reduced.png")};
        const QStringList both {QStringLiteral("a_reduced.png"), QStringLiteral("b_reduced.png"),
            QStringLiteral("c_reduced.png"), QStringLiteral("d_reduced.png"), QStringLiteral("text_reduced.png")};
        QTest::newRow("a list") << QStringLiteral("png,pic") << both;
        QTest::newRow("a list with dots") << QStringLiteral(".pic,.png") << both;
    }

    // A folder is searched with all its sub-folders for one extension; "~" names stay out.
    void folderExtension()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        makePng(in(QStringLiteral("sub/d.png")), 4);
        makePng(in(QStringLiteral("sub/~e.png")), 5);
        QFile::copy(in(QStringLiteral("a.png")), in(QStringLiteral("c.pic")));
        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--output=out"),
            QStringLiteral("--extension=") + extension, QStringLiteral("in")});
        const QJsonArray files = QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray();
        QStringList outputs;
        for (const auto& file : files)
            outputs.append(QFileInfo(file[QStringLiteral("output")].toString()).fileName());
        outputs.sort();
        QCOMPARE(outputs, expected);
        QCOMPARE(result.exitCode, expected.contains(QStringLiteral("text_reduced.png")) ? 1 : 0);
    }

    void protectedSources_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("the same path") << QString();
        QTest::newRow("symbolic link") << QStringLiteral("symbolic");
        QTest::newRow("hard link") << QStringLiteral("hard");
    }

    // An input is never written, also when another input's output path names it directly,
    // through a symbolic link or as another hard link to it: that file is skipped.
    void protectedSources()
    {
        QFETCH(QString, link);
        const QString victim = link.isEmpty() ? out(QStringLiteral("a_reduced.png")) : in(QStringLiteral("b.png"));
        if (link == QLatin1String("symbolic"))
            QVERIFY(QFile::link(victim, out(QStringLiteral("a_reduced.png"))));
        else if (link == QLatin1String("hard"))
            QVERIFY(::link(QFile::encodeName(victim).constData(),
                        QFile::encodeName(out(QStringLiteral("a_reduced.png"))).constData())
                == 0);
        else
            makePng(victim, 9);
        const QByteArray original = TemporaryFolder::contents(victim);

        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--output=out"), QStringLiteral("--json"),
            in(QStringLiteral("a.png")), victim});
        QCOMPARE(result.exitCode, 1);
        const QJsonArray files = QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), 2);
        QVERIFY(files.at(0)[QStringLiteral("reason")].toString().contains(QLatin1String("listed file")));
        QCOMPARE(files.at(0)[QStringLiteral("reason_code")].toString(), QStringLiteral("would_replace_source"));
        QVERIFY(files.at(1)[QStringLiteral("reason")].isNull());
        QCOMPARE(TemporaryFolder::contents(victim), original);
    }

    void engineLevels_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level)
            QTest::addRow("level %d", level) << level;
    }

    // Each level gives outputs no larger than their sources, with the same pixels and
    // every ancillary chunk, and the report says the level and what each file became.
    void engineLevels()
    {
        QFETCH(int, level);
        const QStringList sources = makeEngineFixtures();
        const Result result
            = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--jobs=2"),
                      QStringLiteral("--level=%1").arg(level), QStringLiteral("--output=out")}
                + sources);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(!result.err.contains("warning"), result.err.constData());
        const QJsonObject document = report(result);
        QCOMPARE(document[QStringLiteral("level")].toInt(), level);
        const QJsonArray files = document[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), sources.size());
        for (const auto& file : files) {
            const QString source = file[QStringLiteral("source")].toString();
            const QString output = m_files->path(file[QStringLiteral("output")].toString());
            QVERIFY2(!file[QStringLiteral("method")].toString().isEmpty(), qPrintable(source));
            QVERIFY2(samePixels(source, output), qPrintable(output));
            QVERIFY2(chunksKept(source, output), qPrintable(output));
            QVERIFY(QFileInfo(output).size() <= QFileInfo(source).size());
            QCOMPARE(file[QStringLiteral("sizeAfter")].toInteger(), QFileInfo(output).size());
        }
        // The uncompressed picture always shrinks.
        QVERIFY(files.at(0)[QStringLiteral("sizeAfter")].toInteger()
            < files.at(0)[QStringLiteral("sizeBefore")].toInteger());
        QCOMPARE(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), sources.size());
    }

    // --optipng runs the program folder's optimiser as the window does, and says so.
    void optimiserOnRequest()
    {
        const QString programFolder = m_home->folder(QStringLiteral("program"));
        const QString program = programFolder + QStringLiteral("/tamberlow");
        const QString marker = m_home->path(QStringLiteral("optimiser ran"));
        QVERIFY(QFile::copy(kProgram, program));
        QVERIFY(writeScript(programFolder + QStringLiteral("/optipng"),
            "touch '" + QFile::encodeName(marker) + "'\nexec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"\n"));
        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--optipng"),
                                      QStringLiteral("--output=out"), in(QStringLiteral("a.png"))},
            {}, program);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(QFileInfo::exists(marker));
        const QJsonObject document = report(result);
        QCOMPARE(document[QStringLiteral("level")].toString(), QStringLiteral("optipng"));
        const QJsonObject file = document[QStringLiteral("files")].toArray().at(0).toObject();
        QCOMPARE(file[QStringLiteral("method")].toString(), QStringLiteral("optipng"));
        QVERIFY(file[QStringLiteral("sizeAfter")].toInteger() < file[QStringLiteral("sizeBefore")].toInteger());
        QVERIFY(samePixels(in(QStringLiteral("a.png")), out(QStringLiteral("a_reduced.png"))));
    }

    // Files the optimiser fails on because they are damaged are named for their faults in
    // libpng's words, and libpng prints nothing of its own.
    void optimiserOnDamagedFiles()
    {
        const QMap<QString, QString> faults {{QStringLiteral("xcsn0g01.png"), QStringLiteral("IDAT: CRC error")},
            {QStringLiteral("xd0n2c08.png"), QStringLiteral("Invalid bit depth in IHDR")},
            {QStringLiteral("xs1n0g01.png"), QStringLiteral("Not a PNG file")}};
        QStringList sources;
        for (const QString& name : faults.keys()) {
            sources.append(in(name));
            writeFile(
                sources.last(), TemporaryFolder::contents(QStringLiteral(TAMBERLOW_TEST_DATA "/pngsuite/") + name));
        }
        const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--json"),
                                      QStringLiteral("--optipng"), QStringLiteral("--output=out")}
            + sources);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(!result.err.contains("libpng"), result.err.constData());
        const QJsonArray files = report(result)[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), faults.size());
        for (const auto& file : files) {
            const QString name = QFileInfo(file[QStringLiteral("source")].toString()).fileName();
            QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("unreadable_png"));
            const QString reason = file[QStringLiteral("reason")].toString();
            QVERIFY2(reason.startsWith(QStringLiteral("could not be read as a PNG: ")), qPrintable(reason));
            QVERIFY2(reason.contains(faults.value(name)), qPrintable(reason));
        }
        QCOMPARE(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // An animation is reduced, and proven the same frame by frame; one that breaks the
    // format's rules (an acTL and no frames) is copied as it is with the fault in its method.
    // A file cut short, or with its image data cut short inside a sound chunk, is reported
    // with its reason and leaves nothing behind. The default level is 2.
    void engineReducesAnimationsAndRefusesDamage()
    {
        const QByteArray png = TemporaryFolder::contents(in(QStringLiteral("a.png")));
        writeFile(in(QStringLiteral("broken.png")),
            withPngChunk(png, "IDAT", "acTL", QByteArray::fromHex("0000000100000000")));
        writeFile(in(QStringLiteral("cut.png")), png.left(png.size() / 2));
        QList<PngChunk> chunks = pngChunks(png);
        for (PngChunk& chunk : chunks) {
            if (chunk.type == "IDAT")
                chunk.data.truncate(chunk.data.size() / 2);
        }
        writeFile(in(QStringLiteral("damaged.png")), assemblePng(chunks));
        ApngAnimation animation = animationSamples().constFirst().animation;
        for (ApngFrame& frame : animation.frames)
            frame.picture.compression = 0;
        writeFile(in(QStringLiteral("animated.png")), writeApng(animation));

        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--output=out"),
            in(QStringLiteral("broken.png")), in(QStringLiteral("cut.png")), in(QStringLiteral("damaged.png")),
            in(QStringLiteral("animated.png"))});
        QCOMPARE(result.exitCode, 1);
        const QJsonObject document = report(result);
        QCOMPARE(document[QStringLiteral("level")].toInt(), 2);
        const QJsonArray files = document[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), 4);
        QVERIFY(files.at(0)[QStringLiteral("reason")].isNull());
        QCOMPARE(files.at(0)[QStringLiteral("method")].toString(),
            QStringLiteral("unchanged (animated: 0 frames where acTL gives 1)"));
        QCOMPARE(TemporaryFolder::contents(out(QStringLiteral("broken_reduced.png"))),
            TemporaryFolder::contents(in(QStringLiteral("broken.png"))));
        for (int k : {1, 2}) {
            QCOMPARE(files.at(k)[QStringLiteral("reason_code")].toString(), QStringLiteral("unreadable_png"));
            QVERIFY(files.at(k)[QStringLiteral("method")].isNull());
        }
        QVERIFY2(files.at(3)[QStringLiteral("reason")].isNull(),
            qPrintable(files.at(3)[QStringLiteral("reason")].toString()));
        QVERIFY2(files.at(3)[QStringLiteral("method")].toString().startsWith(QStringLiteral("animated, ")),
            qPrintable(files.at(3)[QStringLiteral("method")].toString()));
        QVERIFY(files.at(3)[QStringLiteral("sizeAfter")].toInteger()
            < files.at(3)[QStringLiteral("sizeBefore")].toInteger());
        QCOMPARE(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            (QStringList {QStringLiteral("animated_reduced.png"), QStringLiteral("broken_reduced.png")}));
    }

    // Without --output the copies go to the output folder the window stored, made if it has
    // gone, and a line on standard error says which it is, but with --quiet.
    void storedOutputFolder()
    {
        const QString folder = m_files->path(QStringLiteral("stored out"));
        QSettings settings(m_home->path(QStringLiteral(".config/Quarnel.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Tamberlow/Output Folder"), folder + QLatin1Char('/'));
        settings.sync();
        const QMap<QString, QByteArray> home = m_home->snapshot();
        Result result = run({QStringLiteral("--batch"), QStringLiteral("in/a.png")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, "tamberlow: using the stored output folder " + QFile::encodeName(folder) + "/\n");
        QVERIFY(samePixels(in(QStringLiteral("a.png")), folder + QStringLiteral("/a_reduced.png")));
        result = run({QStringLiteral("--batch"), QStringLiteral("-q"), QStringLiteral("in/b.png")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray());
        QVERIFY(samePixels(in(QStringLiteral("b.png")), folder + QStringLiteral("/b_reduced.png")));
        // The batch reads settings and never writes them.
        QCOMPARE(m_home->snapshot(), home);
    }

    void sameFileGivenTwice_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("two spellings") << QStringList {QStringLiteral("tree/a.png"),
            QStringLiteral("./tree/../tree/a.png")}
                                       << QStringList {QStringLiteral("a_reduced.png")};
        QTest::newRow("a symbolic link") << QStringList {QStringLiteral("tree/a.png"), QStringLiteral("tree/l.png")}
                                         << QStringList {QStringLiteral("a_reduced.png")};
        QTest::newRow("a hard link") << QStringList {QStringLiteral("tree/sub/h.png"), QStringLiteral("tree/a.png")}
                                     << QStringList {QStringLiteral("h_reduced.png")};
        // In a folder's mirrored tree a link has a place of its own; the folder's file given
        // again by name for the same output is taken once.
        QTest::newRow("a folder and its file")
            << QStringList {QStringLiteral("tree"), QStringLiteral("tree/a.png")}
            << QStringList {QStringLiteral("a_reduced.png"), QStringLiteral("l_reduced.png"),
                   QStringLiteral("sub/h_reduced.png")};
    }

    // One file given twice, by another spelling, a symbolic or a hard link, is done once,
    // in silence: no clash, no failure.
    void sameFileGivenTwice()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, outputs);
        makePng(m_files->path(QStringLiteral("tree/a.png")), 1);
        QVERIFY(QFile::link(QStringLiteral("a.png"), m_files->path(QStringLiteral("tree/l.png"))));
        m_files->folder(QStringLiteral("tree/sub"));
        QCOMPARE(::link(QFile::encodeName(m_files->path(QStringLiteral("tree/a.png"))).constData(),
                     QFile::encodeName(m_files->path(QStringLiteral("tree/sub/h.png"))).constData()),
            0);
        const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--json"),
                                      QStringLiteral("-o"), QStringLiteral("out")}
            + paths);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(report(result)[QStringLiteral("files")].toArray().size(), outputs.size());
        QStringList made;
        QDirIterator it(out(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            made.append(QDir(out()).relativeFilePath(it.next()));
        made.sort();
        QCOMPARE(made, outputs);
    }

    // Files that failed do not change the exit status with --failures-exit-zero.
    void failuresExitZero()
    {
        const Result result = run({QStringLiteral("--batch"), QStringLiteral("--failures-exit-zero"),
            QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/a.png"), QStringLiteral("in/missing.png")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray("tamberlow: in/missing.png: not found\n"));
        QVERIFY(QFileInfo::exists(out(QStringLiteral("a_reduced.png"))));
    }

    void runLevelFailure_data()
    {
        QTest::addColumn<QString>("locked");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("the output folder") << QString() << QStringList();
        QTest::newRow("the output folder, failures exit zero")
            << QString() << QStringList {QStringLiteral("--failures-exit-zero")};
        QTest::newRow("the output folder, two jobs, JSON lines")
            << QString() << QStringList {QStringLiteral("-j2"), QStringLiteral("--json-lines")};
        // A sub-folder of the output tree fails its own files only.
        QTest::newRow("a sub-folder") << QStringLiteral("sub") << QStringList();
    }

    // An output folder that cannot be written ends the run at its first file: one line on
    // standard error, the summary of what was done and not done, exit status 1 whatever
    // --failures-exit-zero says.
    void runLevelFailure()
    {
        if (!goesOnAsUser(kProgram))
            return;
        QFETCH(QString, locked);
        QFETCH(QStringList, options);
        for (int k = 0; k < 6; ++k) {
            makePng(m_files->path(QStringLiteral("tree/p%1.png").arg(k)), k + 1);
            makePng(m_files->path(QStringLiteral("tree/sub/q%1.png").arg(k)), k + 10);
        }
        const QByteArray folder = QFile::encodeName(m_files->folder(QStringLiteral("out/") + locked));
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("out")}
            + options + QStringList {QStringLiteral("tree")});
        QVERIFY(::chmod(folder.constData(), 0700) == 0);
        QCOMPARE(result.exitCode, 1);
        if (!locked.isEmpty()) {
            QCOMPARE(result.err.count('\n'), 6);
            QVERIFY2(!result.err.contains("the run stops"), result.err.constData());
            QCOMPARE(QDir(out()).entryList(QDir::Files).size(), 6);
            return;
        }
        QCOMPARE(result.err, QByteArray("tamberlow: the output folder cannot be written: out; the run stops\n"));
        if (options.contains(QStringLiteral("--json-lines"))) {
            const QList<QByteArray> lines = result.out.trimmed().split('\n');
            QCOMPARE(lines.size(), 2);
            const QJsonObject totals = QJsonDocument::fromJson(lines.at(1))[QStringLiteral("totals")].toObject();
            QCOMPARE(totals[QStringLiteral("stopped")].toString(), QStringLiteral("output_folder_unwritable"));
            QCOMPARE(totals[QStringLiteral("failed")].toInt(), 1);
            QCOMPARE(totals[QStringLiteral("notDone")].toInt(), 11);
        } else {
            QVERIFY2(
                result.out.endsWith("\nStopped, the output folder cannot be written: 11 of 12 files were not done.\n"),
                result.out.constData());
        }
    }

    // A disk too full for one file still takes smaller ones; one too full for any file left
    // ends the run at the first such failure.
    void fullDisk()
    {
        const QByteArray folder = QFile::encodeName(out());
        if (::geteuid() != 0 || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("mounting a small file system needs root, and a system that allows it");
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        makePng(in(QStringLiteral("huge.png")), 1, {700, 700});
        QVERIFY(QFileInfo(in(QStringLiteral("huge.png"))).size() > 1 << 20);
        Result result = run({QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("out"),
            QStringLiteral("in/huge.png"), QStringLiteral("in/a.png"), QStringLiteral("in/b.png")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QByteArray("tamberlow: in/huge.png: the output folder's disk is full\n"));
        QCOMPARE(QDir(out()).entryList(QDir::Files).size(), 2);

        QFile filler(out(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        QStringList more;
        for (int k = 0; k < 5; ++k) {
            more.append(in(QStringLiteral("more%1.png").arg(k)));
            makePng(more.last(), k + 20);
        }
        result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("-o"),
                         QStringLiteral("out")}
            + more);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, QByteArray("tamberlow: the output folder's disk is full: out; the run stops\n"));
        const QJsonObject totals = report(result)[QStringLiteral("totals")].toObject();
        QCOMPARE(totals[QStringLiteral("stopped")].toString(), QStringLiteral("output_folder_full"));
        QCOMPARE(totals[QStringLiteral("notDone")].toInt(), 4);
    }

    // --preserve gives each copy its file's modification time, to the nanosecond, and
    // --update still takes the copy for up to date.
    void preserve()
    {
        const timespec old[2] = {{981173106, 123456789}, {981173106, 123456789}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(in(QStringLiteral("a.png"))).constData(), old, 0), 0);
        const QStringList arguments {QStringLiteral("--batch"), QStringLiteral("--preserve"),
            QStringLiteral("--update"), QStringLiteral("--json"), QStringLiteral("-o"), QStringLiteral("out"),
            QStringLiteral("in/a.png")};
        Result result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        struct stat copy
        {
        };
        QCOMPARE(::stat(QFile::encodeName(out(QStringLiteral("a_reduced.png"))).constData(), &copy), 0);
        QCOMPARE(copy.st_mtim.tv_sec, old[1].tv_sec);
        QCOMPARE(copy.st_mtim.tv_nsec, old[1].tv_nsec);
        result = run(arguments);
        QCOMPARE(
            report(result)[QStringLiteral("files")][0][QStringLiteral("status")].toString(), QStringLiteral("skipped"));
        // Without it the copy is as new as its making.
        QCOMPARE(
            run({QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("plain"), QStringLiteral("in/a.png")})
                .exitCode,
            0);
        QVERIFY(QFileInfo(m_files->path(QStringLiteral("plain/a_reduced.png"))).lastModified().toSecsSinceEpoch()
            > old[1].tv_sec + 1000);
    }

    void dryRun_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("exitCode");
        const QStringList refusals {
            QStringLiteral("in/a.png"), QStringLiteral("in/missing.png"), QStringLiteral("in/sub/a.png")};
        QTest::newRow("a missing output folder")
            << QStringLiteral("new/out") << refusals
            << QStringList {QStringLiteral("planned"), QStringLiteral("not_found"), QStringLiteral("same_output_name")}
            << 1;
        QTest::newRow("failures exit zero")
            << QStringLiteral("new/out") << refusals + QStringList {QStringLiteral("--failures-exit-zero")}
            << QStringList {QStringLiteral("planned"), QStringLiteral("not_found"), QStringLiteral("same_output_name")}
            << 0;
        QTest::newRow("up to date") << QStringLiteral(
            "out") << QStringList {QStringLiteral("--update"), QStringLiteral("in/a.png"), QStringLiteral("in/c.png")}
                                    << QStringList {QStringLiteral("skipped"), QStringLiteral("planned")} << 0;
        // out/a_reduced.png records in/a.png; out/b_reduced.png was made by hand.
        QTest::newRow("another source's output")
            << QStringLiteral("out") << QStringList {QStringLiteral("in/sub/a.png"), QStringLiteral("in/c.png")}
            << QStringList {QStringLiteral("same_output_name"), QStringLiteral("planned")} << 1;
        QTest::newRow("a file with no record") << QStringLiteral("out") << QStringList {QStringLiteral("in/b.png")}
                                               << QStringList {QStringLiteral("output_exists")} << 1;
        QTest::newRow("a file with no record, overwrite")
            << QStringLiteral("out") << QStringList {QStringLiteral("--overwrite"), QStringLiteral("in/b.png")}
            << QStringList {QStringLiteral("planned")} << 0;
        QTest::newRow("a copy that would replace a listed file")
            << QStringLiteral("in") << QStringList {QStringLiteral("in/a.png"), QStringLiteral("in/a_reduced.png")}
            << QStringList {QStringLiteral("would_replace_source"), QStringLiteral("planned")} << 1;
    }

    // A dry run says what would become of each file by the run's own rules, and writes
    // nothing at all: no copy, no work folder, no output folder.
    void dryRun()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, statuses);
        QFETCH(int, exitCode);
        makePng(in(QStringLiteral("sub/a.png")), 3);
        makePng(in(QStringLiteral("c.png")), 4);
        makePng(in(QStringLiteral("a_reduced.png")), 4);
        QCOMPARE(
            run({QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/a.png")})
                .exitCode,
            0);
        makePng(out(QStringLiteral("b_reduced.png")), 5);
        const QMap<QString, QByteArray> before = m_files->snapshot();
        const int planned = static_cast<int>(statuses.count(QStringLiteral("planned")));
        for (const char* form : {"--json", "--json-lines", "-v"}) {
            const Result result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("--dry-run"),
                                          QStringLiteral("-o"), output, QLatin1String(form)}
                + arguments);
            QCOMPARE(result.exitCode, exitCode);
            QCOMPARE(m_files->snapshot(), before);
            if (QLatin1String(form) == QLatin1String("-v")) {
                QCOMPARE(result.out.contains(": would be reduced\n"), planned > 0);
                QVERIFY2(result.out.contains(
                             QStringLiteral("Would reduce %1 of %2 file").arg(planned).arg(statuses.size()).toUtf8()),
                    result.out.constData());
                continue;
            }
            QList<QJsonObject> files;
            QJsonObject totals;
            if (QLatin1String(form) == QLatin1String("--json")) {
                const QJsonObject document = report(result);
                QVERIFY(document[QStringLiteral("dryRun")].toBool());
                for (const auto& file : document[QStringLiteral("files")].toArray())
                    files.append(file.toObject());
                totals = document[QStringLiteral("totals")].toObject();
            } else {
                for (const QByteArray& line : result.out.trimmed().split('\n'))
                    files.append(QJsonDocument::fromJson(line).object());
                const QJsonObject last = files.takeLast();
                QVERIFY(last[QStringLiteral("dryRun")].toBool());
                totals = last[QStringLiteral("totals")].toObject();
            }
            QStringList seen;
            for (const QJsonObject& file : files) {
                const QString status = file[QStringLiteral("status")].toString();
                seen.append(
                    status == QLatin1String("failed") ? file[QStringLiteral("reason_code")].toString() : status);
            }
            QCOMPARE(seen, statuses);
            QCOMPARE(totals[QStringLiteral("planned")].toInt(), planned);
            QCOMPARE(totals[QStringLiteral("reduced")].toInt(), 0);
        }
    }

    void dryRunAgreesWithTheRun_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<QStringList>("codes"); // each file's reason code, empty when reduced
        QTest::addColumn<int>("exitCode");
        const QString a = QStringLiteral("in/a.png");
        const QString b = QStringLiteral("in/b.png");
        const QString longName = QStringLiteral("in/") + QString(250, u'l') + QStringLiteral(".png");
        const QStringList toOut {QStringLiteral("-o"), QStringLiteral("out")};
        QTest::newRow("a folder at the copy's name")
            << QStringList {QStringLiteral("folder:out/a_reduced.png")} << toOut + QStringList {a, b} << false
            << QStringList {QStringLiteral("folder_in_copy_place"), QString()} << 1;
        QTest::newRow("a pipe at the copy's name, overwrite")
            << QStringList {QStringLiteral("pipe:out/a_reduced.png")}
            << toOut + QStringList {QStringLiteral("--overwrite"), a} << false
            << QStringList {QStringLiteral("copy_failed")} << 1;
        QTest::newRow("a file where a sub-folder of the output goes")
            << QStringList {QStringLiteral("png:tree/sub/c.png"), QStringLiteral("file:out/sub")}
            << toOut + QStringList {QStringLiteral("tree")} << false << QStringList {QStringLiteral("copy_failed")}
            << 1;
        QTest::newRow("a copy's path too long")
            << QStringList {QStringLiteral("png:") + longName} << toOut + QStringList {longName} << false
            << QStringList {QStringLiteral("copy_path_too_long")} << 1;
        QTest::newRow("a missing source") << QStringList() << toOut + QStringList {QStringLiteral("in/missing.png"), a}
                                          << false << QStringList {QStringLiteral("not_found"), QString()} << 1;
        QTest::newRow("a copy that would replace a listed file")
            << QStringList {QStringLiteral("png:in/a_reduced.png")}
            << QStringList {QStringLiteral("-o"), QStringLiteral("in"), a, QStringLiteral("in/a_reduced.png")} << false
            << QStringList {QStringLiteral("would_replace_source"), QString()} << 1;
        QTest::newRow("an output folder to make")
            << QStringList() << QStringList {QStringLiteral("-o"), QStringLiteral("new/deeper"), a} << false
            << QStringList {QString()} << 0;
        QTest::newRow("an unreadable source")
            << QStringList {QStringLiteral("mode:in/a.png=000")} << toOut + QStringList {a, b} << true
            << QStringList {QStringLiteral("cannot_read"), QString()} << 1;
        QTest::newRow("a read-only output folder")
            << QStringList {QStringLiteral("mode:out=555")} << toOut + QStringList {a} << true
            << QStringList {QStringLiteral("output_folder_unwritable")} << 1;
        QTest::newRow("a read-only sub-folder of the output")
            << QStringList {QStringLiteral("png:tree/d.png"), QStringLiteral("png:tree/sub/c.png"),
                   QStringLiteral("folder:out/sub"), QStringLiteral("mode:out/sub=555")}
            << toOut + QStringList {QStringLiteral("tree")} << true
            << QStringList {QString(), QStringLiteral("output_folder_unwritable")} << 1;
        // Refused as a usage error, with the same words.
        QTest::newRow("an output folder to make in a read-only folder")
            << QStringList {QStringLiteral("folder:ro"), QStringLiteral("mode:ro=555")}
            << QStringList {QStringLiteral("-o"), QStringLiteral("ro/out"), a} << true << QStringList() << 2;
    }

    // The dry run says what the run then does: the same exit status and, file by file, the
    // same reason codes, also where only a user (not root) is refused. It writes nothing.
    void dryRunAgreesWithTheRun()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, arguments);
        QFETCH(bool, unprivileged);
        QFETCH(QStringList, codes);
        QFETCH(int, exitCode);
        if (unprivileged && !goesOnAsUser(kProgram))
            return;
        QVERIFY(makeEntries(*m_files, entries));
        const auto restore = qScopeGuard([&] { restoreModes(*m_files, entries); });
        const QMap<QString, QByteArray> before = m_files->snapshot();
        const QStringList batch {QStringLiteral("--batch"), QStringLiteral("--json")};
        const Result dry = run(batch + QStringList {QStringLiteral("--dry-run")} + arguments);
        QCOMPARE(m_files->snapshot(), before);
        const Result done = run(batch + arguments);
        for (const Result* result : {&dry, &done}) {
            QCOMPARE(result->exitCode, exitCode);
            if (exitCode == 2)
                continue;
            QStringList seen;
            for (const auto& file : report(*result)[QStringLiteral("files")].toArray())
                seen.append(file[QStringLiteral("reason_code")].toString());
            QCOMPARE(seen, codes);
        }
        if (exitCode == 2)
            QCOMPARE(dry.err, done.err);
    }

    void clashGoesToTheFirstThatCanTakeIt_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("codes"); // each file's reason code, empty when reduced
        QTest::addColumn<QString>("pixelsOf"); // the source the output shows; empty: no output
        const QString d1 = QStringLiteral("d1/a.png");
        const QString d2 = QStringLiteral("d2/a.png");
        const QString d3 = QStringLiteral("d3/a.png");
        QTest::newRow("the first can be reduced")
            << QStringList {QStringLiteral("png:") + d1, QStringLiteral("png:") + d2} << QStringList {d1, d2}
            << QStringList {QString(), QStringLiteral("same_output_name")} << d1;
        QTest::newRow("the first is no PNG")
            << QStringList {QStringLiteral("file:") + d1, QStringLiteral("png:") + d2} << QStringList {d1, d2}
            << QStringList {QStringLiteral("unreadable_png"), QString()} << d2;
        QTest::newRow("the first is missing") << QStringList {QStringLiteral("png:") + d2} << QStringList {d1, d2}
                                              << QStringList {QStringLiteral("not_found"), QString()} << d2;
        QTest::newRow("both are missing")
            << QStringList() << QStringList {d1, d2}
            << QStringList {QStringLiteral("not_found"), QStringLiteral("not_found")} << QString();
        QTest::newRow("no PNG, then two that can be reduced")
            << QStringList {QStringLiteral("file:") + d1, QStringLiteral("png:") + d2, QStringLiteral("png:") + d3}
            << QStringList {d1, d2, d3}
            << QStringList {QStringLiteral("unreadable_png"), QString(), QStringLiteral("same_output_name")} << d2;
    }

    // Of files with one output name, the first that can be reduced takes it: one that
    // leaves no output (missing, no PNG) takes none. The outcome is the same however the
    // list is split: one batch, shards, or a batch for each file in turn.
    void clashGoesToTheFirstThatCanTakeIt()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, codes);
        QFETCH(QString, pixelsOf);
        QVERIFY(makeEntries(*m_files, entries));
        const QStringList batch {QStringLiteral("--batch"), QStringLiteral("--json-lines"), QStringLiteral("--flat"),
            QStringLiteral("-o"), QStringLiteral("out")};
        QList<QList<QStringList>> splits {QList<QStringList> {paths},
            QList<QStringList> {QStringList {QStringLiteral("--shard=0/2")} + paths,
                QStringList {QStringLiteral("--shard=1/2")} + paths}};
        QList<QStringList> eachAlone;
        for (const QString& path : paths)
            eachAlone.append(QStringList {path});
        splits.append(eachAlone);
        for (const QList<QStringList>& split : splits) {
            QDir(out()).removeRecursively();
            QMap<QString, QString> reasons;
            for (const QStringList& arguments : split) {
                const Result result = run(batch + arguments);
                for (const QByteArray& line : result.out.trimmed().split('\n')) {
                    const QJsonObject file = QJsonDocument::fromJson(line).object();
                    if (file.contains(QStringLiteral("source")))
                        reasons.insert(
                            file[QStringLiteral("source")].toString(), file[QStringLiteral("reason_code")].toString());
                }
            }
            QStringList seen;
            for (const QString& path : paths)
                seen.append(reasons.value(path, QStringLiteral("not reported")));
            QCOMPARE(seen, codes);
            const QString output
                = out(QFileInfo(paths.constFirst()).completeBaseName() + QStringLiteral("_reduced.png"));
            if (pixelsOf.isEmpty())
                QVERIFY(!QFileInfo::exists(output));
            else
                QVERIFY(samePixels(m_files->path(pixelsOf), output));
        }
    }

    // A file that gives its name up to an earlier one names the source that holds the name
    // as it is refused: here a third file, placed by another batch while the earlier one was
    // being reduced, and not the earlier one, which lost the name to it too.
    void clashNamesTheHolder()
    {
        makePng(m_files->path(QStringLiteral("x/p.png")), 1);
        makePng(m_files->path(QStringLiteral("y/p.png")), 2);
        const QString z = m_files->path(QStringLiteral("z/p.png"));
        makePng(z, 3);
        const QByteArray other = '"' + QFile::encodeName(kProgram) + "\" --batch -q --optipng -o '"
            + QFile::encodeName(out()) + "' '" + QFile::encodeName(z) + '\'';
        const QString program = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            BatchProgram::whenWorkingOn(m_files->path(QStringLiteral("x/p.png")), other)
                + "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"\n");
        QVERIFY(!program.isEmpty());
        const Result result = run(
            {QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("--optipng"), QStringLiteral("-o"),
                QStringLiteral("out"), QStringLiteral("x/p.png"), QStringLiteral("y/p.png")},
            {}, program);
        QCOMPARE(result.exitCode, 1);
        const QJsonArray files = report(result)[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), 2);
        for (const auto& file : files) {
            QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("same_output_name"));
            QCOMPARE(file[QStringLiteral("reason")].toString(),
                QStringLiteral("another input has the same output name: ") + z);
        }
        QVERIFY(samePixels(z, out(QStringLiteral("p_reduced.png"))));
    }

    void reportAmount_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("fileLines");
        QTest::addColumn<bool>("progress");
        QTest::newRow("lines") << false << QString() << true << false;
        QTest::newRow("lines, quiet") << false << QStringLiteral("-q") << false << false;
        QTest::newRow("terminal") << true << QString() << false << true;
        QTest::newRow("terminal, verbose") << true << QStringLiteral("-v") << true << true;
        QTest::newRow("terminal, quiet") << true << QStringLiteral("--quiet") << false << false;
    }

    // --quiet leaves the failures and the summary; --verbose gives each file its line also
    // on a terminal, above the progress line.
    void reportAmount()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, option);
        QFETCH(bool, fileLines);
        QFETCH(bool, progress);
        QStringList arguments {QStringLiteral("--batch"), QStringLiteral("-o"), QStringLiteral("out"),
            QStringLiteral("in/a.png"), QStringLiteral("in/text.png")};
        if (!option.isEmpty())
            arguments.append(option);
        Result result;
        if (terminal) {
            // script(1) gives the batch a terminal of its own; both streams reach it.
            QString command = QStringLiteral("'%1'").arg(kProgram);
            for (const QString& argument : std::as_const(arguments))
                command += QLatin1Char(' ') + argument;
            result = BatchProgram(m_files->path(), m_home->path(), QStringLiteral("script"))
                         .run({QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
            result.out += result.err;
        } else {
            result = run(arguments);
            // In libpng's words: the engine hands the file to optipng, and the check says
            // why that failed.
            QCOMPARE(result.err, QByteArray("tamberlow: in/text.png: could not be read as a PNG: Not a PNG file\n"));
        }
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out.contains("[1/2] in/a.png -> out/a_reduced.png: "), fileLines);
        QCOMPARE(result.out.contains(" done, "), progress);
        QVERIFY2(result.out.contains("Reduced 1 of 2 files: "), result.out.constData());
        QVERIFY2(result.out.contains("\n  in/text.png: could not be read as a PNG"), result.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestBatchMode)
#include "tst_batchmode.moc"
