// The batch on large trees and on many machines: mirrored output trees, refused output-name
// collisions, incremental runs, shards and their JSON lines, and GNU parallel, each on the
// built program run as a real process.

#include "BatchProgram.h"
#include "RecordsInFolder.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

namespace {

// The JSON lines of a report: the file records, then the totals objects.
struct JsonLines
{
    QList<QJsonObject> files;
    QList<QJsonObject> totals;
};

JsonLines parseJsonLines(const QByteArray& text)
{
    JsonLines lines;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("totals")))
            lines.totals.append(object[QStringLiteral("totals")].toObject());
        else
            lines.files.append(object);
    }
    return lines;
}

QStringList sourcesOf(const QList<QJsonObject>& files)
{
    QStringList sources;
    for (const QJsonObject& file : files)
        sources.append(file[QStringLiteral("source")].toString());
    return sources;
}

// One file's line of a report, in JSON or as text: "[k/n] source -> output: ..." for a
// file reduced or up to date, "[k/n] source: reason" for one that failed.
struct ReportedFile
{
    QString source;
    QString output;
    bool failed = false;
    QString reason;
};

QList<ReportedFile> reportedFiles(const QByteArray& report)
{
    static const QRegularExpression done(QStringLiteral("^\\[\\d+/\\d+\\] (.+) -> (.+): "));
    static const QRegularExpression failed(QStringLiteral("^\\[\\d+/\\d+\\] (.+?): (.+)$"));
    QList<ReportedFile> files;
    for (const QByteArray& bytes : report.split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        if (line.startsWith(QLatin1Char('{'))) {
            const QJsonObject object = QJsonDocument::fromJson(bytes).object();
            if (!object.contains(QStringLiteral("totals")))
                files.append({object[QStringLiteral("source")].toString(), object[QStringLiteral("output")].toString(),
                    object[QStringLiteral("status")].toString() == QLatin1String("failed"),
                    object[QStringLiteral("reason")].toString()});
        } else if (const QRegularExpressionMatch match = done.match(line); match.hasMatch()) {
            files.append({match.captured(1), match.captured(2), false, {}});
        } else if (const QRegularExpressionMatch match = failed.match(line); match.hasMatch()) {
            files.append({match.captured(1), {}, true, match.captured(2)});
        }
    }
    return files;
}

// Deletes a file and makes a new one with the given bytes at its name, on the inode number
// it had, as a file system may give a freed number to a file made later: new files are made
// beside it, and kept while more are made, until one gets the number. False when none does.
bool replaceAtItsInode(const QString& path, const QByteArray& bytes)
{
    struct stat old
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &old) != 0 || !QFile::remove(path))
        return false;
    QStringList made;
    bool replaced = false;
    for (int k = 0; k < 200 && !replaced; ++k) {
        made.append(path + QStringLiteral(".new%1").arg(k));
        writeFile(made.constLast(), bytes);
        struct stat info
        {
        };
        replaced = ::stat(QFile::encodeName(made.constLast()).constData(), &info) == 0 && info.st_ino == old.st_ino
            && QFile::rename(made.takeLast(), path);
    }
    for (const QString& other : made)
        QFile::remove(other);
    return replaced;
}

// Flips one byte in the middle of a file, in place, and gives it back its modification
// time: damage that leaves its size and time as they were.
void flipByteKeepingTime(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before
    {
    };
    QCOMPARE(::stat(name.constData(), &before), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 middle = file.size() / 2;
    QVERIFY(file.seek(middle));
    const char byte = static_cast<char>(file.read(1).at(0) ^ 0x5a);
    QVERIFY(file.seek(middle) && file.write(&byte, 1) == 1);
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

// Makes an output's record one an older version wrote: the same, without the output's time.
// The record is the output's attribute, or the one file in records that holds such a time.
void dropOutputTime(const QString& output, const QString& records)
{
    const auto withoutTime = [](const QByteArray& record) {
        QJsonObject object = QJsonDocument::fromJson(record).object();
        return object.take(QStringLiteral("outputModified")).isString()
            ? QJsonDocument(object).toJson(QJsonDocument::Compact)
            : QByteArray();
    };
    if (records.isEmpty()) {
        const QByteArray name = QFile::encodeName(output);
        QByteArray record(4096, '\0');
        const ssize_t size = ::getxattr(name.constData(), "user.tamberlow.source", record.data(), record.size());
        QVERIFY(size > 0);
        const QByteArray old = withoutTime(record.left(size));
        QVERIFY(!old.isEmpty());
        QCOMPARE(::setxattr(name.constData(), "user.tamberlow.source", old.constData(), old.size(), 0), 0);
        return;
    }
    const QStringList kept = QDir(records).entryList({QStringLiteral("*")}, QDir::Files);
    QStringList written;
    for (const QString& name : kept) {
        const QString path = records + QLatin1Char('/') + name;
        const QByteArray old = withoutTime(TemporaryFolder::contents(path));
        if (!old.isEmpty()) {
            writeFile(path, old);
            written.append(name);
        }
    }
    QCOMPARE(written.size(), 1);
}

} // namespace

class TestBatchScale : public QObject
{
    Q_OBJECT

private:
    BatchResult run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return BatchProgram(m_files->path(), m_home->path()).run(arguments, input);
    }

    QString path(const QString& name) const { return m_files->path(name); }

    // The files below a folder by relative path, with their bytes.
    static QMap<QString, QByteArray> filesBelow(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(QDir(folder).relativeFilePath(file), TemporaryFolder::contents(file));
        }
        return files;
    }

    // photos/ holds two x.png in different sub-folders, and more.
    void makePhotos()
    {
        makePng(path(QStringLiteral("photos/a/x.png")), 1);
        makePng(path(QStringLiteral("photos/b/x.png")), 2);
        makePng(path(QStringLiteral("photos/logo.png")), 3);
        makePng(path(QStringLiteral("photos/a/deep/y.png")), 4);
        makePng(path(QStringLiteral("extra/z.png")), 5);
    }

    std::unique_ptr<TemporaryFolder> m_files;
    std::unique_ptr<TemporaryFolder> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(BatchProgram::builtProgram()).isExecutable(), qPrintable(BatchProgram::builtProgram()));
    }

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

    void outputLayout_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QMap<QString, QString>>("expected");
        QTest::addColumn<QString>("refused");
        QMap<QString, QString> mirrored {
            {QStringLiteral("a/x_reduced.png"), QStringLiteral("photos/a/x.png")},
            {QStringLiteral("b/x_reduced.png"), QStringLiteral("photos/b/x.png")},
            {QStringLiteral("logo_reduced.png"), QStringLiteral("photos/logo.png")},
            {QStringLiteral("a/deep/y_reduced.png"), QStringLiteral("photos/a/deep/y.png")},
            {QStringLiteral("z_reduced.png"), QStringLiteral("extra/z.png")},
        };
        QTest::newRow("mirrored") << QStringList() << mirrored << QString();
        QMap<QString, QString> flat {
            {QStringLiteral("x_reduced.png"), QStringLiteral("photos/a/x.png")},
            {QStringLiteral("logo_reduced.png"), QStringLiteral("photos/logo.png")},
            {QStringLiteral("y_reduced.png"), QStringLiteral("photos/a/deep/y.png")},
            {QStringLiteral("z_reduced.png"), QStringLiteral("extra/z.png")},
        };
        QTest::newRow("flat") << QStringList {QStringLiteral("--flat")} << flat << QStringLiteral("photos/b/x.png");
        QMap<QString, QString> parents;
        for (const QString& source : mirrored)
            parents.insert(source.chopped(4) + QStringLiteral("_reduced.png"), source);
        QTest::newRow("parents") << QStringList {QStringLiteral("--parents")} << parents << QString();
    }

    // A folder's tree is mirrored under the output folder and a file given by name goes
    // directly into it; with --flat everything goes directly into it, and of two files
    // that would then share an output name the later one is refused, never written over
    // the earlier one's copy; with --parents every path keeps its own layout.
    void outputLayout()
    {
        QFETCH(QStringList, options);
        using Layout = QMap<QString, QString>;
        QFETCH(Layout, expected);
        QFETCH(QString, refused);
        makePhotos();
        const BatchResult result = run(QStringList {QStringLiteral("--batch"), QStringLiteral("-o"),
                                           QStringLiteral("out"), QStringLiteral("--jobs=3")}
            + options + QStringList {QStringLiteral("photos/"), QStringLiteral("extra/z.png")});
        QCOMPARE(result.exitCode, refused.isEmpty() ? 0 : 1);
        QCOMPARE(filesBelow(path(QStringLiteral("out"))).keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(samePixels(path(it.value()), path(QStringLiteral("out/") + it.key())), qPrintable(it.key()));
        if (!refused.isEmpty())
            QCOMPARE(result.err,
                "tamberlow: " + refused.toUtf8() + ": another input has the same output name: photos/a/x.png\n");
    }

    void parentsStayBelowTheOutputFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("output");
        QTest::newRow("a file") << "a/x.png"
                                << "a/x_reduced.png";
        QTest::newRow("a file, cleaned") << "./a/../a/x.png"
                                         << "a/x_reduced.png";
        QTest::newRow("a folder") << "a/deep"
                                  << "a/deep/y_reduced.png";
        // Taken whole from the root: ROOT is the test's folder.
        QTest::newRow("an absolute path") << "ROOT/extra/z.png"
                                          << "ROOT/extra/z_reduced.png";
        QTest::newRow("a path climbing out") << "../extra/z.png"
                                             << "ROOT/extra/z_reduced.png";
        QTest::newRow("a folder climbing out") << "../extra"
                                               << "ROOT/extra/z_reduced.png";
    }

    // With --parents a path keeps its layout below the output folder; one that is absolute
    // or climbs out of the working folder keeps its whole path, never reaching outside.
    void parentsStayBelowTheOutputFolder()
    {
        QFETCH(QString, given);
        QFETCH(QString, output);
        makePhotos();
        const QString root = QDir(m_files->path()).canonicalPath();
        const BatchResult result
            = BatchProgram(path(QStringLiteral("photos")), m_home->path())
                  .run({QStringLiteral("--batch"), QStringLiteral("--parents"), QStringLiteral("-o"),
                      path(QStringLiteral("out")), given.replace(QStringLiteral("ROOT"), root)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(filesBelow(path(QStringLiteral("out"))).keys(),
            QStringList {output.replace(QStringLiteral("ROOT/"), root.mid(1) + QLatin1Char('/'))});
    }

    // The sub-folders of the output tree are made without following links: a link planted
    // where a sub-folder goes is reported, and nothing is written where it leads.
    void linkInOutputTree()
    {
        makePhotos();
        const QString elsewhere = m_files->folder(QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(elsewhere, path(QStringLiteral("out/a"))));
        const BatchResult result = run({QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("-o"),
            QStringLiteral("out"), QStringLiteral("photos")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        const QJsonArray files = QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray();
        QCOMPARE(files.size(), 4);
        for (const auto& file : files) {
            const bool underA = file[QStringLiteral("source")].toString().startsWith(QLatin1String("photos/a/"));
            QCOMPARE(file[QStringLiteral("status")].toString(), underA ? "failed" : "reduced");
        }
        QVERIFY(QFileInfo(path(QStringLiteral("out/b/x_reduced.png"))).isFile());
    }

    // --update passes over a file whose copy exists and is not older than it: a second run
    // over an unchanged tree reduces nothing and leaves the copies alone; a file changed
    // since, or whose copy has gone, is reduced again.
    void update()
    {
        makePhotos();
        const QStringList arguments {QStringLiteral("--batch"), QStringLiteral("--update"), QStringLiteral("--json"),
            QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("photos")};
        const auto statuses = [](const BatchResult& result) {
            QMap<QString, QString> byOutput;
            for (const auto& file : QJsonDocument::fromJson(result.out)[QStringLiteral("files")].toArray())
                byOutput.insert(file[QStringLiteral("source")].toString(), file[QStringLiteral("status")].toString());
            return byOutput;
        };
        const QString reduced = QStringLiteral("reduced");
        const QString skipped = QStringLiteral("skipped");

        BatchResult result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(statuses(result).values(), QStringList(4, reduced));
        const QMap<QString, QByteArray> outputs = filesBelow(path(QStringLiteral("out")));
        const QMap<QString, QByteArray> before = m_files->snapshot();

        result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(statuses(result).values(), QStringList(4, skipped));
        QCOMPARE(m_files->snapshot(), before);
        const QJsonObject totals = QJsonDocument::fromJson(result.out)[QStringLiteral("totals")].toObject();
        QCOMPARE(totals[QStringLiteral("skipped")].toInt(), 4);
        QCOMPARE(totals[QStringLiteral("reduced")].toInt(), 0);
        QStringList asText = arguments;
        asText.removeOne(QStringLiteral("--json"));
        result = run(asText);
        QVERIFY2(result.out.startsWith("[1/4] photos/logo.png -> out/logo_reduced.png: up to date\n"),
            result.out.constData());
        QVERIFY2(
            result.out.endsWith("\nReduced 0 of 4 files, 4 already up to date: 0 B before, 0 B after, 0.0% saved.\n"),
            result.out.constData());

        // A source newer than its copy, and a copy that has gone.
        const QByteArray logo = QFile::encodeName(path(QStringLiteral("photos/logo.png")));
        utimbuf later {};
        later.actime = later.modtime
            = QFileInfo(path(QStringLiteral("out/logo_reduced.png"))).lastModified().toSecsSinceEpoch() + 10;
        QCOMPARE(::utime(logo.constData(), &later), 0);
        QVERIFY(QFile::remove(path(QStringLiteral("out/a/deep/y_reduced.png"))));
        result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        const QMap<QString, QString> third = statuses(result);
        QCOMPARE(third.value(QStringLiteral("photos/logo.png")), reduced);
        QCOMPARE(third.value(QStringLiteral("photos/a/deep/y.png")), reduced);
        QCOMPARE(third.value(QStringLiteral("photos/a/x.png")), skipped);
        QCOMPARE(third.value(QStringLiteral("photos/b/x.png")), skipped);
        QCOMPARE(filesBelow(path(QStringLiteral("out"))), outputs);
    }

    void shards_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("mirrored") << QStringList();
        // Two files share an output name: every shard must refuse the same one.
        QTest::newRow("flat") << QStringList {QStringLiteral("--flat")};
    }

    // N shards run at once as separate processes give together exactly the full run's
    // records and outputs, no file twice; a shard takes the same files wherever the tree is.
    void shards()
    {
        QFETCH(QStringList, options);
        makePhotos();
        for (int k = 0; k < 14; ++k)
            makePng(path(QStringLiteral("photos/%1/p%2.png").arg(QLatin1Char('c' + k % 3)).arg(k)), 10 + k);
        const QStringList batch
            = QStringList {QStringLiteral("--batch"), QStringLiteral("--json-lines"), QStringLiteral("--jobs=1")}
            + options;

        m_files->folder(QStringLiteral("full"));
        const BatchResult full
            = run(batch + QStringList {QStringLiteral("-o"), QStringLiteral("full"), QStringLiteral("photos")});
        QCOMPARE(full.exitCode, options.isEmpty() ? 0 : 1);
        const JsonLines fullLines = parseJsonLines(full.out);
        QCOMPARE(fullLines.files.size(), 18);

        m_files->folder(QStringLiteral("sharded"));
        constexpr int kShards = 3;
        const BatchProgram program(m_files->path(), m_home->path());
        QProcess shards[kShards];
        for (int k = 0; k < kShards; ++k)
            program.start(shards[k],
                batch
                    + QStringList {QStringLiteral("--shard=%1/%2").arg(k).arg(kShards), QStringLiteral("-o"),
                        QStringLiteral("sharded"), QStringLiteral("photos")});
        QList<QJsonObject> records;
        int files = 0;
        for (int k = 0; k < kShards; ++k) {
            QVERIFY(shards[k].waitForFinished(120000));
            const JsonLines lines = parseJsonLines(shards[k].readAllStandardOutput());
            QVERIFY2(!lines.files.isEmpty(), "a shard took no file");
            QCOMPARE(lines.totals.size(), 1);
            files += lines.totals.at(0)[QStringLiteral("files")].toInt();
            records += lines.files;
        }
        QCOMPARE(files, fullLines.files.size());
        QStringList sharded = sourcesOf(records);
        QStringList whole = sourcesOf(fullLines.files);
        sharded.sort();
        whole.sort();
        QCOMPARE(sharded, whole);
        QCOMPARE(QSet<QString>(sharded.cbegin(), sharded.cend()).size(), sharded.size());
        for (QJsonObject& record : records)
            record[QStringLiteral("output")] = record[QStringLiteral("output")].toString().section(QLatin1Char('/'), 1);
        QList<QJsonObject> fullRecords = fullLines.files;
        for (QJsonObject& record : fullRecords)
            record[QStringLiteral("output")] = record[QStringLiteral("output")].toString().section(QLatin1Char('/'), 1);
        for (const QJsonObject& record : std::as_const(records))
            QVERIFY(fullRecords.contains(record));
        QCOMPARE(filesBelow(path(QStringLiteral("sharded"))), filesBelow(path(QStringLiteral("full"))));

        // The same tree elsewhere: shard 1 takes the same files by their place in the tree.
        QVERIFY(QProcess::execute(QStringLiteral("cp"),
                    {QStringLiteral("-r"), path(QStringLiteral("photos")),
                        m_files->folder(QStringLiteral("moved/deeper")) + QStringLiteral("/pics")})
            == 0);
        const auto shardOne = [&](const QString& folder) {
            const QStringList arguments = batch
                + QStringList {QStringLiteral("--shard=1/3"), QStringLiteral("-o"),
                    m_files->folder(QStringLiteral("any")), folder};
            QStringList taken;
            for (const QString& source : sourcesOf(parseJsonLines(run(arguments).out).files))
                taken.append(source.mid(folder.size()));
            return taken;
        };
        QCOMPARE(shardOne(QStringLiteral("moved/deeper/pics")), shardOne(QStringLiteral("photos")));
    }

    // --json-lines prints each file's record as soon as its result is known, in the order
    // given, and the totals last: a script can follow a long run as it goes.
    void jsonLinesAsFilesFinish()
    {
        makePng(path(QStringLiteral("a.png")), 1);
        makePng(path(QStringLiteral("b.png")), 2);
        makePng(path(QStringLiteral("slow.png")), 3);
        const QString slowProgram = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            BatchProgram::whenWorkingOn(path(QStringLiteral("slow.png")), "sleep 4")
                + "exec \"" TAMBERLOW_TEST_OPTIPNG "\" \"$@\"\n");
        QProcess process;
        BatchProgram(m_files->path(), m_home->path(), slowProgram)
            .start(process,
                {QStringLiteral("--batch"), QStringLiteral("--optipng"), QStringLiteral("--json-lines"),
                    QStringLiteral("-j1"), QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("a.png"),
                    QStringLiteral("b.png"), QStringLiteral("slow.png")});
        QByteArray seen;
        QElapsedTimer waited;
        waited.start();
        while (seen.count('\n') < 2 && waited.elapsed() < 20000) {
            process.waitForReadyRead(200);
            seen += process.readAllStandardOutput();
        }
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(process.waitForFinished(20000));
        seen += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        const JsonLines lines = parseJsonLines(seen);
        QCOMPARE(sourcesOf(lines.files),
            QStringList({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("slow.png")}));
        QCOMPARE(lines.totals.size(), 1);
        QVERIFY(seen.endsWith("}}\n"));
        QCOMPARE(lines.totals.at(0)[QStringLiteral("reduced")].toInt(), 3);
    }

    // With every processor busy optimising, a file whose optimiser has ended is still
    // checked, placed and reported at once: the run's progress does not wait for its last
    // optimisers, and an interrupted run keeps what was done.
    void outputsPlacedWhileOthersOptimise()
    {
        const QString flag = m_home->path(QStringLiteral("go"));
        const QString program = BatchProgram::withOptimiser(m_home->path(QStringLiteral("program")),
            BatchProgram::othersWaitFor(path(QStringLiteral("first.png")), flag));
        // The default jobs, one per processor, and one file more than that waiting on the flag.
        QStringList sources {QStringLiteral("first.png")};
        for (int k = 0; k <= QThread::idealThreadCount(); ++k)
            sources.append(QStringLiteral("held%1.png").arg(k));
        for (int k = 0; k < sources.size(); ++k)
            makePng(path(sources.at(k)), k + 1);
        QProcess process;
        BatchProgram(m_files->path(), m_home->path(), program)
            .start(process,
                QStringList {QStringLiteral("--batch"), QStringLiteral("--optipng"), QStringLiteral("--json-lines"),
                    QStringLiteral("-o"), QStringLiteral("out")}
                    + sources);
        // Lets the held optimisers end whatever becomes of the test.
        auto release = qScopeGuard([&] { QFile(flag).open(QIODevice::WriteOnly); });
        QVERIFY(process.waitForStarted());
        QByteArray seen;
        QElapsedTimer waited;
        waited.start();
        while (!seen.contains('\n') && process.state() == QProcess::Running && waited.elapsed() < 20000) {
            process.waitForReadyRead(200);
            seen += process.readAllStandardOutput();
        }
        QCOMPARE(sourcesOf(parseJsonLines(seen).files), QStringList {QStringLiteral("first.png")});
        QVERIFY(samePixels(path(QStringLiteral("first.png")), path(QStringLiteral("out/first_reduced.png"))));
        QCOMPARE(process.state(), QProcess::Running);

        release.dismiss();
        QVERIFY(QFile(flag).open(QIODevice::WriteOnly));
        QVERIFY(process.waitForFinished(60000));
        seen += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(sourcesOf(parseJsonLines(seen).files), sources);
    }

    void outputFolderInTheTree_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("runs");
        // Besides these, ph/out/old_reduced.png, out/prior_reduced.png and a work folder
        // ph/.tamberlow-1 left by a killed run; ph/outlink leads to out.
        QTest::newRow("output folder below the walk")
            << QStringLiteral("ph/out") << QStringList {QStringLiteral("ph")}
            << QStringList {QStringLiteral("old_reduced.png"), QStringLiteral("outlink/prior_reduced_reduced.png"),
                   QStringLiteral("sub/y_reduced.png"), QStringLiteral("x_reduced.png")}
            << 2;
        QTest::newRow("link to the output folder below the walk")
            << QStringLiteral("out") << QStringList {QStringLiteral("ph")}
            << QStringList {QStringLiteral("out/old_reduced_reduced.png"), QStringLiteral("prior_reduced.png"),
                   QStringLiteral("sub/y_reduced.png"), QStringLiteral("x_reduced.png")}
            << 2;
        QTest::newRow("output folder given itself")
            << QStringLiteral("ph/out") << QStringList {QStringLiteral("ph/out")}
            << QStringList {QStringLiteral("old_reduced.png"), QStringLiteral("old_reduced_reduced.png")} << 1;
    }

    // A walk never takes the output folder, by whatever path it is reached, nor a work
    // folder: a repeated run does not reduce its own copies again. A folder given as it
    // is, the output folder too, is walked.
    void outputFolderInTheTree()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, expected);
        QFETCH(int, runs);
        makePng(path(QStringLiteral("ph/x.png")), 1);
        makePng(path(QStringLiteral("ph/sub/y.png")), 2);
        makePng(path(QStringLiteral("ph/out/old_reduced.png")), 3);
        makePng(path(QStringLiteral("ph/.tamberlow-1/w.png")), 4);
        makePng(path(QStringLiteral("out/prior_reduced.png")), 5);
        QVERIFY(QFile::link(path(QStringLiteral("out")), path(QStringLiteral("ph/outlink"))));
        for (int run = 0; run < runs; ++run) {
            const BatchResult result = this->run(
                QStringList {QStringLiteral("--batch"), QStringLiteral("--update"), QStringLiteral("-o"), output}
                + inputs);
            QVERIFY2(result.exitCode == 0, result.err.constData());
            QCOMPARE(filesBelow(path(output)).keys(), expected);
        }
    }

    void recordsDecide_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("pixelsOf");
        const QStringList update {QStringLiteral("--update"), QStringLiteral("photos")};
        for (const bool inFolder : {false, true}) {
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(QLatin1String(name) + (inFolder ? " (records folder)" : "")));
            };
            *row("unchanged") << inFolder << "" << update << "skipped"
                              << "photos/sub/x.png";
            *row("replaced by an older file") << inFolder << "older" << update << "reduced"
                                              << "photos/sub/x.png";
            *row("rewritten with its size and time") << inFolder << "same stamp" << update << "reduced"
                                                     << "photos/sub/x.png";
            *row("another level") << inFolder << "" << QStringList {QStringLiteral("--level=1")} + update << "reduced"
                                  << "photos/sub/x.png";
            *row("the tree moved") << inFolder << "moved" << QStringList {QStringLiteral("--update"), "moved"}
                                   << "skipped"
                                   << "moved/sub/x.png";
            *row("another tree with its names")
                << inFolder << "" << QStringList {QStringLiteral("--update"), "other"} << "same_output_name"
                << "photos/sub/x.png";
            *row("another tree, overwrite")
                << inFolder << "" << QStringList {QStringLiteral("--overwrite"), QStringLiteral("other")}
                << "same_output_name"
                << "photos/sub/x.png";
            *row("the copy written over") << inFolder << "edited" << update << "output_exists" << QString();
            *row("the copy written over, overwrite")
                << inFolder << "edited" << QStringList {QStringLiteral("--overwrite")} + update << "reduced"
                << "photos/sub/x.png";
            *row("the copy zeroed in place, its size kept")
                << inFolder << "zeroed" << update << "output_exists" << QString();
            *row("a same-size file at the copy's freed inode")
                << inFolder << "same inode" << update << "output_exists" << QString();
            // What the copy's size and time cannot show, the check of its pixels does.
            *row("a byte of the copy flipped, its time put back")
                << inFolder << "flipped" << update << "skipped" << QString();
            *row("a byte of the copy flipped, its time put back, verify")
                << inFolder << "flipped" << QStringList {QStringLiteral("--verify")} + update << "reduced"
                << "photos/sub/x.png";
            *row("unchanged, verify") << inFolder << "" << QStringList {QStringLiteral("--verify")} + update
                                      << "skipped"
                                      << "photos/sub/x.png";
            // An older version's record kept no output time: still the source's, made again once.
            *row("recorded by an older version") << inFolder << "old record" << update << "reduced"
                                                 << "photos/sub/x.png";
        }
    }

    // An output's record decides what a later run does with it: --update passes over the
    // output of the source as it is now, by its content whatever its age, at the same level,
    // wherever its tree has moved; an output of another source is never replaced, and a
    // file that is not as the batch left it (by its size and time, or with --verify its
    // pixels) only with --overwrite. The same with the records in the output folder, where
    // the file system keeps no attributes; and a dry run says what the run then does.
    void recordsDecide()
    {
        QFETCH(bool, inFolder);
        QFETCH(QString, change);
        QFETCH(QStringList, arguments);
        QFETCH(QString, outcome);
        QFETCH(QString, pixelsOf);
        const RecordsInFolder records(inFolder);
        const QString source = path(QStringLiteral("photos/sub/x.png"));
        makePng(source, 1);
        makePng(path(QStringLiteral("other/sub/x.png")), 2);
        const QStringList batch {
            QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("-o"), QStringLiteral("out")};
        QCOMPARE(run(batch + QStringList {QStringLiteral("photos")}).exitCode, 0);
        const QString output = path(QStringLiteral("out/sub/x_reduced.png"));
        if (change == QLatin1String("older")) {
            QVERIFY(QFile::remove(source));
            QVERIFY(QFile::copy(path(QStringLiteral("other/sub/x.png")), source));
            const timespec old[2] = {{981173106, 0}, {981173106, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), old, 0), 0);
        } else if (change == QLatin1String("same stamp")) {
            struct stat before
            {
            };
            QCOMPARE(::stat(QFile::encodeName(source).constData(), &before), 0);
            makePng(source, 3);
            QCOMPARE(QFileInfo(source).size(), before.st_size);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
        } else if (change == QLatin1String("moved")) {
            QVERIFY(QDir().rename(path(QStringLiteral("photos")), path(QStringLiteral("moved"))));
        } else if (change == QLatin1String("edited")) {
            QFile file(output);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write("more") == 4);
        } else if (change == QLatin1String("zeroed")) {
            QFile file(output);
            const qint64 size = file.size();
            QVERIFY(file.open(QIODevice::ReadWrite) && file.write(QByteArray(size, '\0')) == size);
        } else if (change == QLatin1String("same inode")) {
            if (!replaceAtItsInode(output, QByteArray(QFileInfo(output).size(), 'x')))
                QSKIP("the file system gave no new file the freed inode number");
        } else if (change == QLatin1String("flipped")) {
            flipByteKeepingTime(output);
        } else if (change == QLatin1String("old record")) {
            dropOutputTime(output, inFolder ? path(QStringLiteral("out/.tamberlow-records")) : QString());
        }
        if (QTest::currentTestFailed())
            return;
        const QByteArray edited = TemporaryFolder::contents(output);

        const BatchResult dry = run(batch + QStringList {QStringLiteral("--dry-run")} + arguments);
        const QJsonObject planned = QJsonDocument::fromJson(dry.out)[QStringLiteral("files")][0].toObject();
        const QString plannedStatus = planned[QStringLiteral("status")].toString();
        QCOMPARE(plannedStatus == QLatin1String("failed") ? planned[QStringLiteral("reason_code")].toString()
                                                          : plannedStatus,
            outcome == QLatin1String("reduced") ? QStringLiteral("planned") : outcome);
        QCOMPARE(TemporaryFolder::contents(output), edited);

        const BatchResult result = run(batch + arguments);
        const QJsonObject file = QJsonDocument::fromJson(result.out)[QStringLiteral("files")][0].toObject();
        const QString status = file[QStringLiteral("status")].toString();
        QCOMPARE(status == QLatin1String("failed") ? file[QStringLiteral("reason_code")].toString() : status, outcome);
        QCOMPARE(result.exitCode, status == QLatin1String("failed") ? 1 : 0);
        if (outcome == QLatin1String("same_output_name"))
            QCOMPARE(file[QStringLiteral("reason")].toString(),
                QStringLiteral("another input has the same output name: ") + source);
        if (pixelsOf.isEmpty())
            QCOMPARE(TemporaryFolder::contents(output), edited);
        else
            QVERIFY(samePixels(path(pixelsOf), output));
    }

    void outputsAreNoInputs_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("attributes") << false;
        QTest::newRow("records folder") << true;
    }

    // The batch's outputs are never reduced again: a folder that holds them, the output
    // folder itself too, is walked without them, run after run; one given by name is
    // refused, saying why.
    void outputsAreNoInputs()
    {
        QFETCH(bool, inFolder);
        const RecordsInFolder records(inFolder);
        makePng(path(QStringLiteral("inner/x.png")), 1);
        makePng(path(QStringLiteral("inner/sub/y.png")), 2);
        for (int k = 0; k < 3; ++k) {
            const BatchResult result = run({QStringLiteral("--batch"), QStringLiteral("--update"), QStringLiteral("-o"),
                QStringLiteral("inner"), QStringLiteral("inner")});
            QCOMPARE(result.exitCode, 0);
        }
        QStringList made = filesBelow(path(QStringLiteral("inner"))).keys();
        made.removeIf([](const QString& name) { return name.startsWith(QLatin1String(".tamberlow-records/")); });
        QCOMPARE(made,
            QStringList({QStringLiteral("sub/y.png"), QStringLiteral("sub/y_reduced.png"), QStringLiteral("x.png"),
                QStringLiteral("x_reduced.png")}));

        const BatchResult named = run({QStringLiteral("--batch"), QStringLiteral("--json"), QStringLiteral("-o"),
            QStringLiteral("inner"), QStringLiteral("inner/x_reduced.png")});
        QCOMPARE(named.exitCode, 1);
        const QJsonObject file = QJsonDocument::fromJson(named.out)[QStringLiteral("files")][0].toObject();
        QCOMPARE(file[QStringLiteral("reason_code")].toString(), QStringLiteral("is_output"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("inner/x_reduced_reduced.png"))));
    }

    // The README's GNU parallel recipes, as written and run on this machine (those over
    // ssh left out), twice over a tree where names repeat in sub-folders: every file is
    // reported once, every output holds its own source's pixels, and of the files that
    // share an output name one is reduced or up to date and every other one is reported.
    void readmeRecipes()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
            QSKIP("GNU parallel is not installed (scripts/install-deps.sh installs it)");
        const QString readme = QString::fromUtf8(TemporaryFolder::contents(QStringLiteral(TAMBERLOW_TEST_README)));
        const qsizetype section = readme.indexOf(QStringLiteral("### Many files, many machines"));
        const QString text = readme.mid(section, readme.indexOf(QStringLiteral("A Kubernetes"), section) - section);
        QStringList recipes;
        static const QRegularExpression block(
            QStringLiteral("```sh\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
        for (const QRegularExpressionMatch& match : block.globalMatch(text))
            recipes += match.captured(1).replace(QStringLiteral("|\n"), QStringLiteral("| ")).split(u'\n');
        static const QRegularExpression inlined(QStringLiteral("`(parallel [^`]+)`"));
        for (const QRegularExpressionMatch& match : inlined.globalMatch(text))
            recipes.append(match.captured(1));
        recipes.removeIf(
            [](const QString& recipe) { return recipe.isEmpty() || recipe.contains(QLatin1String(" -S ")); });
        QCOMPARE(recipes.size(), 2);

        for (const char* folder : {"a", "b", "c/deeper"}) {
            for (const char* name : {"x.png", "y.png"})
                makePng(path(QStringLiteral("photos/%1/%2").arg(QLatin1String(folder), QLatin1String(name))),
                    int(qHash(QLatin1String(folder) + QLatin1String(name)) % 1000));
        }
        makePng(path(QStringLiteral("photos/a/x.PNG")), 7);
        makePng(path(QStringLiteral("photos/alone.png")), 8);
        const QString bin = m_home->folder(QStringLiteral("bin"));
        QVERIFY(QFile::link(BatchProgram::builtProgram(), bin + QStringLiteral("/tamberlow")));
        const BatchProgram shell(m_files->path(), m_home->path(), QStringLiteral("/bin/sh"));
        for (const QString& recipe : std::as_const(recipes)) {
            QDir(path(QStringLiteral("OUT"))).removeRecursively();
            for (int round = 0; round < 2; ++round) {
                const BatchResult result
                    = shell.run({QStringLiteral("-c"), QStringLiteral("PATH=\"%1:$PATH\"; %2").arg(bin, recipe)});
                QVERIFY2(result.exitCode >= 0, qPrintable(recipe));
                QByteArray report = result.out;
                if (recipe.contains(QLatin1String("> report.jsonl")))
                    report = TemporaryFolder::contents(path(QStringLiteral("report.jsonl")));
                // By output name: the files reported for it, and whether each failed.
                QMap<QString, QList<ReportedFile>> byOutput;
                int files = 0;
                for (const ReportedFile& file : reportedFiles(report)) {
                    ++files;
                    const QString layout = recipe.contains(QLatin1String("--shard"))
                        ? file.source.section(u'/', 1, -2) + QLatin1Char('/')
                        : QString();
                    const QString name = QFileInfo(file.source).completeBaseName() + QStringLiteral("_reduced.png");
                    byOutput[QDir::cleanPath(QStringLiteral("OUT/") + layout + name)].append(file);
                    if (file.failed) {
                        QVERIFY2(file.reason.startsWith(QLatin1String("another input has the same output name: ")),
                            qPrintable(recipe + QLatin1Char('\n') + file.source + QStringLiteral(": ") + file.reason));
                    } else {
                        QVERIFY2(samePixels(path(file.source), path(file.output)), qPrintable(recipe + file.source));
                    }
                }
                QCOMPARE(files, recipe.contains(QLatin1String("--shard")) ? 8 : 7);
                for (auto it = byOutput.cbegin(); it != byOutput.cend(); ++it) {
                    const qsizetype kept = std::count_if(
                        it.value().cbegin(), it.value().cend(), [](const ReportedFile& file) { return !file.failed; });
                    QVERIFY2(kept == 1, qPrintable(recipe + QStringLiteral(": ") + it.key()));
                    // A refused file names the one that has the name, never another that lost it.
                    const auto holder = std::find_if(
                        it.value().cbegin(), it.value().cend(), [](const ReportedFile& file) { return !file.failed; });
                    const auto fileAt = [this](const QString& named) {
                        return QFileInfo(QDir::isAbsolutePath(named) ? named : path(named)).canonicalFilePath();
                    };
                    for (const ReportedFile& file : it.value()) {
                        QVERIFY2(!file.failed
                                || fileAt(file.reason.section(QStringLiteral(": "), 1)) == fileAt(holder->source),
                            qPrintable(recipe + QLatin1Char('\n') + file.source + QStringLiteral(": ") + file.reason));
                    }
                }
            }
        }
    }

    // GNU parallel with two local workers, paths from find -print0 on its standard input,
    // gives the same outputs as one batch over the same files.
    void gnuParallel()
    {
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel is not installed (scripts/install-deps.sh installs it)");
        makePhotos();
        for (int k = 0; k < 8; ++k)
            makePng(path(QStringLiteral("photos/more/m%1.png").arg(k)), 20 + k);
        QStringList sources;
        QDirIterator it(
            path(QStringLiteral("photos")), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            sources.append(QDir(m_files->path()).relativeFilePath(it.next()));
        sources.removeOne(QStringLiteral("photos/b/x.png"));

        const BatchResult one
            = run(QStringList {QStringLiteral("--batch"), QStringLiteral("-o"), m_files->folder(QStringLiteral("one"))}
                + sources);
        QCOMPARE(one.exitCode, 0);

        QByteArray input;
        for (const QString& source : std::as_const(sources))
            input += QFile::encodeName(source) + '\0';
        const BatchProgram shell(m_files->path(), m_home->path(), QStringLiteral("/bin/sh"));
        const BatchResult two = shell.run(
            {QStringLiteral("-c"), QStringLiteral("exec parallel -0 -X -j2 \"$0\" --batch --json-lines -o \"$1\""),
                BatchProgram::builtProgram(), m_files->folder(QStringLiteral("two"))},
            input);
        QCOMPARE(two.exitCode, 0);
        const JsonLines lines = parseJsonLines(two.out);
        QCOMPARE(lines.totals.size(), 2);
        QCOMPARE(lines.files.size(), sources.size());
        QCOMPARE(filesBelow(path(QStringLiteral("two"))), filesBelow(path(QStringLiteral("one"))));
    }
};

QTEST_GUILESS_MAIN(TestBatchScale)
#include "tst_batchscale.moc"
