// The engine's worker processes as the batch uses them: a worker that crashes, stalls or
// takes too much memory fails its one file and every other file goes on; a file the engine
// refuses goes to the optimiser; no worker outlives the batch. Each on the built program
// run as a real process, its workers found as its children.

#include "BatchProgram.h"
#include "PngChunks.h"
#include "ProcessProbe.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>

namespace {

const QByteArray kWorkerName = "tamberlow-engine";

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG of grey samples, compressed; zlib's stream is qCompress's without its size.
QByteArray greyPng(int width, int height, int depth, const QByteArray& palette = {})
{
    const int rowBytes = (width * depth + 7) / 8;
    QByteArray rows;
    rows.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; ++y)
        rows += QByteArray(1, '\0') + QByteArray(rowBytes, char(y % 2 ? 0x55 : 0));
    QByteArray header = bigEndian(width) + bigEndian(height);
    header += char(depth);
    header += char(palette.isEmpty() ? 0 : 3);
    header += QByteArray(3, '\0');
    QList<PngChunk> chunks {PngChunk {"IHDR", header}};
    if (!palette.isEmpty())
        chunks.append(PngChunk {"PLTE", palette});
    chunks.append(PngChunk {"IDAT", qCompress(rows, 9).mid(4)});
    chunks.append(PngChunk {"IEND", {}});
    return assemblePng(chunks);
}

// The files' records of a JSON-lines report, by source name.
QMap<QString, QJsonObject> records(const QByteArray& report)
{
    QMap<QString, QJsonObject> byName;
    for (const QByteArray& line : report.split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.contains(QStringLiteral("source")))
            byName.insert(QFileInfo(record[QStringLiteral("source")].toString()).fileName(), record);
    }
    return byName;
}

} // namespace

class TestEngineWorkers : public QObject
{
    Q_OBJECT

private:
    BatchProgram program(const QString& path = BatchProgram::builtProgram()) const
    {
        return BatchProgram(m_files->path(), m_home->path(), path);
    }

    QString path(const QString& name) const { return m_files->path(name); }

    // Small a.png and b.png, and large.png, which the engine takes seconds over at level 4.
    void makeSources()
    {
        makePng(path(QStringLiteral("a.png")), 1);
        makePng(path(QStringLiteral("large.png")), 2, QSize(1500, 1500));
        makePng(path(QStringLiteral("b.png")), 3);
    }

    // The batch at this level, or with optipng at level 0.
    QStringList batch(int level) const
    {
        return {QStringLiteral("--batch"), QStringLiteral("--json-lines"), QStringLiteral("--jobs=1"),
            level > 0 ? QStringLiteral("--level=%1").arg(level) : QStringLiteral("--optipng"), QStringLiteral("-o"),
            QStringLiteral("out")};
    }

    // Starts a batch over the files, one at a time, and waits until its worker has read
    // all of the second: the engine is then at work on it. Answers the worker.
    pid_t startOnSecond(QProcess& process, int level, const QStringList& files, QByteArray& report)
    {
        program().start(process, batch(level) + files);
        if (!process.waitForStarted())
            return 0;
        QElapsedTimer waited;
        waited.start();
        while (!report.contains('\n') && process.state() == QProcess::Running && waited.elapsed() < 60000) {
            process.waitForReadyRead(100);
            report += process.readAllStandardOutput();
        }
        const QList<pid_t> workers = childProcesses(pid_t(process.processId()), kWorkerName);
        if (workers.size() != 1)
            return 0;
        const qint64 sources = QFileInfo(path(files.at(0))).size() + QFileInfo(path(files.at(1))).size();
        while (bytesRead(workers.first()) < sources && waited.elapsed() < 60000)
            QThread::msleep(20);
        return workers.first();
    }

    std::unique_ptr<TemporaryFolder> m_files;
    std::unique_ptr<TemporaryFolder> m_home;

private Q_SLOTS:
    void init()
    {
        m_files = std::make_unique<TemporaryFolder>();
        m_home = std::make_unique<TemporaryFolder>();
        m_files->folder(QStringLiteral("out"));
    }

    void cleanup()
    {
        m_files.reset();
        m_home.reset();
    }

    // A worker killed in the middle of a file fails that file, naming the signal; a new
    // worker takes the next file, and the exit status is 1.
    void killedWorker()
    {
        makeSources();
        QProcess process;
        QByteArray report;
        const pid_t worker = startOnSecond(
            process, 4, {QStringLiteral("a.png"), QStringLiteral("large.png"), QStringLiteral("b.png")}, report);
        QVERIFY(worker > 0);
        QCOMPARE(::kill(worker, SIGKILL), 0);
        QVERIFY(process.waitForFinished(60000));
        report += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 1);

        const QMap<QString, QJsonObject> files = records(report);
        QCOMPARE(files.size(), 3);
        const QJsonObject large = files.value(QStringLiteral("large.png"));
        QCOMPARE(large[QStringLiteral("reason_code")].toString(), QStringLiteral("engine_crashed"));
        QCOMPARE(large[QStringLiteral("reason")].toString(), QStringLiteral("the engine crashed (signal 9, SIGKILL)"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/large_reduced.png"))));
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            QCOMPARE(files.value(name + QStringLiteral(".png"))[QStringLiteral("status")].toString(),
                QStringLiteral("reduced"));
            QVERIFY(
                samePixels(path(name + QStringLiteral(".png")), path(QStringLiteral("out/%1_reduced.png").arg(name))));
        }
        QVERIFY2(process.readAllStandardError().contains("large.png: the engine crashed"), "not on standard error");
    }

    void limits_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reasonCode");
        QTest::addColumn<QString>("reason");
        // Short enough that the engine has found nothing by then.
        QTest::newRow("engine, time") << 4 << QByteArray("TAMBERLOW_ENGINE_TIME_LIMIT") << QByteArray("3")
                                      << QStringLiteral("slow.png") << QStringLiteral("engine_timed_out")
                                      << QStringLiteral("the engine took longer than its time limit of 3 s");
        QTest::newRow("engine, memory") << 4 << QByteArray("TAMBERLOW_ENGINE_MEMORY_LIMIT") << QByteArray("64")
                                        << QStringLiteral("huge.png") << QStringLiteral("engine_out_of_memory")
                                        << QStringLiteral("the engine ran out of memory (limit 64 MiB)");
        // The real optipng, under the same limits.
        QTest::newRow("optipng, time") << 0 << QByteArray("TAMBERLOW_ENGINE_TIME_LIMIT") << QByteArray("8")
                                       << QStringLiteral("slow.png") << QStringLiteral("optimiser_timed_out")
                                       << QStringLiteral("the optimiser took longer than its time limit of 8 s");
        QTest::newRow("optipng, memory") << 0 << QByteArray("TAMBERLOW_ENGINE_MEMORY_LIMIT") << QByteArray("64")
                                         << QStringLiteral("huge.png") << QStringLiteral("optimiser_out_of_memory")
                                         << QStringLiteral("the optimiser ran out of memory (limit 64 MiB)");
    }

    // A limit from the environment fails the file that passes it, alone.
    void limits()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, file);
        QFETCH(QString, reasonCode);
        QFETCH(QString, reason);
        makePng(path(QStringLiteral("a.png")), 1);
        makePng(path(QStringLiteral("b.png")), 3);
        // Far more than the limit's seconds of work at level 4 or for optipng however many
        // processors there are, with nothing found by the engine in them (its first finalist,
        // at libdeflate 10 on all of its 64 MB, takes longer), while the small files stay
        // well within it on a busy machine; 64 MB of samples in a small file.
        if (file == QLatin1String("slow.png"))
            makePng(path(file), 2, QSize(4000, 4000));
        else
            writeFile(path(file), greyPng(8000, 8000, 8));
        QVERIFY(qputenv(variable.constData(), value));
        const BatchResult result
            = program().run(batch(level) + QStringList {QStringLiteral("a.png"), file, QStringLiteral("b.png")});
        qunsetenv(variable.constData());
        QCOMPARE(result.exitCode, 1);
        const QMap<QString, QJsonObject> files = records(result.out);
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.value(file)[QStringLiteral("reason_code")].toString(), reasonCode);
        QCOMPARE(files.value(file)[QStringLiteral("reason")].toString(), reason);
        QCOMPARE(files.value(QStringLiteral("a.png"))[QStringLiteral("status")].toString(), QStringLiteral("reduced"));
        QCOMPARE(files.value(QStringLiteral("b.png"))[QStringLiteral("status")].toString(), QStringLiteral("reduced"));
    }

    void tooLargeBeforeAnyTool_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("optipng") << 0;
        QTest::newRow("engine") << 2;
    }

    // A file whose header claims more pixels than the check reads is refused before any
    // tool runs: neither the engine, which would hand it on, nor optipng, which would take
    // gigabytes and minutes over it, is given it. The stand-in optipng notes every file it
    // is given, and that file by name.
    void tooLargeBeforeAnyTool()
    {
        QFETCH(int, level);
        // 30000 x 30000 RGBA, in a few hundred bytes.
        QList<PngChunk> chunks = pngChunks(greyPng(16, 16, 8));
        chunks[0].data = bigEndian(30000) + bigEndian(30000) + QByteArray("\x08\x06\0\0\0", 5);
        writeFile(path(QStringLiteral("claim.png")), assemblePng(chunks));
        makePng(path(QStringLiteral("a.png")), 1);
        const QString started = m_home->path(QStringLiteral("started"));
        const QString claimed = m_home->path(QStringLiteral("claim given"));
        const QString executable = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            "echo \"$1\" >> '" + QFile::encodeName(started) + "'\n"
                + BatchProgram::whenWorkingOn(
                    path(QStringLiteral("claim.png")), "touch '" + QFile::encodeName(claimed) + "'")
                + "exit 0\n");
        QVERIFY(!executable.isEmpty());
        const BatchResult result
            = program(executable)
                  .run(batch(level) + QStringList {QStringLiteral("claim.png"), QStringLiteral("a.png")});
        QCOMPARE(result.exitCode, 1);
        const QMap<QString, QJsonObject> files = records(result.out);
        QCOMPARE(files.value(QStringLiteral("claim.png"))[QStringLiteral("reason_code")].toString(),
            QStringLiteral("image_too_large"));
        QCOMPARE(files.value(QStringLiteral("claim.png"))[QStringLiteral("reason")].toString(),
            QStringLiteral("the image is too large: 30000 x 30000 pixels, more than the limit of 67108864"));
        QCOMPARE(files.value(QStringLiteral("a.png"))[QStringLiteral("status")].toString(), QStringLiteral("reduced"));
        QVERIFY2(!QFileInfo::exists(claimed), "optipng was given the file");
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/claim_reduced.png"))));
        if (level == 0)
            QCOMPARE(TemporaryFolder::contents(started).count('\n'), 1);
    }

    // A worker at its time limit hands in the best it has found by then, which is checked as
    // any output is: the file is reduced, its method says that the limit cut it short, and
    // a new worker takes the next file.
    void timeLimitHandsInTheBest()
    {
        makePng(path(QStringLiteral("a.png")), 1);
        makePng(path(QStringLiteral("b.png")), 3);
        // Level 4 takes about 25 s over it on a quiet machine of two cores; its first trials,
        // on every row, a few seconds.
        makePng(path(QStringLiteral("slow.png")), 2, QSize(2000, 2000));
        QVERIFY(qputenv("TAMBERLOW_ENGINE_TIME_LIMIT", "8"));
        const BatchResult result = program().run(
            batch(4) + QStringList {QStringLiteral("a.png"), QStringLiteral("slow.png"), QStringLiteral("b.png")});
        qunsetenv("TAMBERLOW_ENGINE_TIME_LIMIT");
        QCOMPARE(result.exitCode, 0);
        const QMap<QString, QJsonObject> files = records(result.out);
        QCOMPARE(files.size(), 3);
        const QJsonObject slow = files.value(QStringLiteral("slow.png"));
        QCOMPARE(slow[QStringLiteral("status")].toString(), QStringLiteral("reduced"));
        const QString method = slow[QStringLiteral("method")].toString();
        QVERIFY2(method.endsWith(QStringLiteral(" (the best found within the time limit of 8 s)")), qPrintable(method));
        QVERIFY(slow[QStringLiteral("sizeAfter")].toInteger() < slow[QStringLiteral("sizeBefore")].toInteger());
        QVERIFY(samePixels(path(QStringLiteral("slow.png")), path(QStringLiteral("out/slow_reduced.png"))));
        QCOMPARE(files.value(QStringLiteral("b.png"))[QStringLiteral("status")].toString(), QStringLiteral("reduced"));
    }

    // A limit that is no number is a usage error, before anything is done.
    void badLimit()
    {
        makeSources();
        QVERIFY(qputenv("TAMBERLOW_ENGINE_MEMORY_LIMIT", "lots"));
        const BatchResult result = program().run(batch(2) + QStringList {QStringLiteral("a.png")});
        qunsetenv("TAMBERLOW_ENGINE_MEMORY_LIMIT");
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err,
            QByteArray("tamberlow: TAMBERLOW_ENGINE_MEMORY_LIMIT must be a whole number of MiB above 0, not 'lots'\n"));
        QVERIFY(QDir(path(QStringLiteral("out"))).isEmpty());
    }

    void refusedByTheEngine_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("withOptimiser");
        QTest::addColumn<QString>("reason"); // empty: reduced by the optimiser
        // More colours than the bit depth can index, as some encoders write a palette:
        // libpng reads it, the engine does not.
        QByteArray palette;
        for (int k = 0; k < 256; ++k) {
            palette += char(k);
            palette += char(255 - k);
            palette += char(k / 2);
        }
        const QByteArray longPalette = greyPng(64, 64, 1, palette);
        const QString paletteFault
            = QStringLiteral("could not be read as a PNG: PLTE has more entries than the bit depth allows");
        QTest::newRow("optimiser in the program folder") << longPalette << true << QString();
        QTest::newRow("no optimiser") << longPalette << false << paletteFault;
        // Which the optimiser refuses too.
        QList<PngChunk> chunks = pngChunks(greyPng(16, 16, 8));
        chunks.last().data = "x";
        QTest::newRow("IEND with data") << assemblePng(chunks) << true
                                        << QStringLiteral("could not be read as a PNG: IEND carries data");
    }

    // A file the engine refuses goes to the optimiser when there is one, and is reduced by
    // it with the same check; when the optimiser fails too, or there is none, the fault the
    // engine found is the reason.
    void refusedByTheEngine()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, withOptimiser);
        QFETCH(QString, reason);
        writeFile(path(QStringLiteral("refused.png")), png);
        makePng(path(QStringLiteral("a.png")), 1);
        const QString executable = withOptimiser ? BatchProgram::builtProgram()
                                                 : BatchProgram::copiedTo(m_home->path(QStringLiteral("program")));
        const BatchResult result
            = program(executable).run(batch(2) + QStringList {QStringLiteral("refused.png"), QStringLiteral("a.png")});
        QCOMPARE(result.exitCode, reason.isEmpty() ? 0 : 1);
        const QJsonObject refused = records(result.out).value(QStringLiteral("refused.png"));
        if (reason.isEmpty()) {
            QCOMPARE(refused[QStringLiteral("method")].toString(), QStringLiteral("optipng"));
            QVERIFY(
                refused[QStringLiteral("sizeAfter")].toInteger() < refused[QStringLiteral("sizeBefore")].toInteger());
            QVERIFY(samePixels(path(QStringLiteral("refused.png")), path(QStringLiteral("out/refused_reduced.png"))));
        } else {
            QCOMPARE(refused[QStringLiteral("reason_code")].toString(), QStringLiteral("unreadable_png"));
            QCOMPARE(refused[QStringLiteral("reason")].toString(), reason);
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/refused_reduced.png"))));
        }
    }

    // Without the worker program every file fails saying so; nothing crashes.
    void missingWorker()
    {
        makeSources();
        const QString folder = m_home->path(QStringLiteral("program"));
        const QString executable = BatchProgram::copiedTo(folder);
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + QString::fromLatin1(kWorkerName)));
        const BatchResult result
            = program(executable).run(batch(2) + QStringList {QStringLiteral("a.png"), QStringLiteral("b.png")});
        QCOMPARE(result.exitCode, 1);
        const QMap<QString, QJsonObject> files = records(result.out);
        QCOMPARE(files.size(), 2);
        for (const QJsonObject& file : files) {
            QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("engine_missing"));
            QCOMPARE(
                file[QStringLiteral("reason")].toString(), QStringLiteral("the engine's worker program was not found"));
        }
    }

    void noWorkerOutlivesTheBatch_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("signal");
        QTest::newRow("the run ends") << 1 << 0;
        QTest::newRow("SIGINT") << 4 << int(SIGINT);
        QTest::newRow("SIGKILL") << 4 << int(SIGKILL);
    }

    // However the batch ends, its workers end with it; a stop does not wait for the
    // engine to finish its file.
    void noWorkerOutlivesTheBatch()
    {
        QFETCH(int, level);
        QFETCH(int, signal);
        makeSources();
        QProcess process;
        QByteArray report;
        const pid_t worker
            = startOnSecond(process, level, {QStringLiteral("a.png"), QStringLiteral("large.png")}, report);
        QVERIFY(worker > 0);
        QElapsedTimer ending;
        ending.start();
        if (signal != 0)
            QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(60000));
        report += process.readAllStandardOutput();
        if (signal == SIGINT) {
            QCOMPARE(process.exitCode(), 130);
            QVERIFY2(ending.elapsed() < 5000, "the stop waited for the engine");
            QCOMPARE(records(report).keys(), QStringList {QStringLiteral("a.png")});
        } else if (signal == 0) {
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(records(report).size(), 2);
        }
        QVERIFY2(processEnded(worker), "a worker outlived the batch");
    }
};

QTEST_GUILESS_MAIN(TestEngineWorkers)
#include "tst_engineworkers.moc"
