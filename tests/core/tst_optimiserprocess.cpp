/*
 * Exercises Core::OptimiserProcess through its ended signal: each test starts a child, usually
 * /bin/sh running a -c script, and waits with QSignalSpy for the ToolEnd it reports. The rows
 * check how an end is classified (normal exit, crash, missing or unstartable program), which line
 * of the error output is kept, the bounds on address space and time, and that neither the pipes
 * nor the runner's destruction hold up or stop the child. init() points TMPDIR at a fresh folder
 * for each test and cleanup() puts the old value back, so that endsOnce can look into that folder
 * after the run.
 */
#include "TestFiles.h"
#include "core/processes/OptimiserProcess.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Lets both enums be QTest data columns and be read back from QVariant by QFETCH.
Q_DECLARE_METATYPE(Core::ToolEnd::How)
Q_DECLARE_METATYPE(Core::ToolEnd::Limit)

namespace {

// Rows that run a script run it through this shell with -c; endsOnce compares the program against
// it to tell a shell row from a row that names an entry in a temporary folder.
const QString kShell = QStringLiteral("/bin/sh");

} // namespace

class TestOptimiserProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void endsOnce_data();
    void endsOnce();
    void lastErrorLine_data();
    void lastErrorLine();
    void noPipeHoldsTheChild();
    void memoryIsBounded();
    void givenLimits_data();
    void givenLimits();
    void leftRunningWhenDestroyed();

private:
    // Made anew in each init(); TMPDIR points at it while the test runs.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // TMPDIR as it was before init(), handed back to the environment by cleanup().
    QByteArray m_oldTmp;
};

// Each test gets its own temporary folder, so that the error-output file can be seen to go.
void TestOptimiserProcess::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldTmp = qgetenv("TMPDIR");
    // QFile::encodeName gives the path in the local 8-bit encoding that the environment takes.
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
}

void TestOptimiserProcess::cleanup()
{
    qputenv("TMPDIR", m_oldTmp);
    // Resetting after TMPDIR is restored removes the folder along with anything still in it.
    m_tmp.reset();
}

// Each row holds the program, a -c script (empty means no arguments at all), and the expected end;
// code is 0 for the rows whose child never ran, and lastErrorLine is then empty.
void TestOptimiserProcess::endsOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<Core::ToolEnd::How>("how");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("lastErrorLine");

    using How = Core::ToolEnd::How;
    QTest::newRow("exit 0") << kShell << "exit 0" << How::Exited << 0 << "";
    // The Error: line wins over the later count line and loses its prefix: 'Error: Something
    // broke' gives 'Something broke'.
    QTest::newRow("exit 3, error line")
        << kShell << "echo '** Processing: a.png' >&2; echo 'Error: Something broke' >&2; echo '1 error(s)' >&2; exit 3"
        << How::Exited << 3 << "Something broke";
    // kill -SEGV $$ makes the shell signal itself, so the end is a crash whose code is the signal
    // number 11; with no Error: line, the last line written is kept.
    QTest::newRow("killed by a signal") << kShell << "echo 'half done' >&2; kill -SEGV $$" << How::Crashed << 11
                                        << "half done";
    // These three names are looked up inside the test's own temporary folder, not on the PATH.
    QTest::newRow("missing program") << "missing"
                                     << "" << How::Missing << 0 << "";
    QTest::newRow("not executable") << "plain.txt"
                                    << "" << How::CouldNotStart << 0 << "";
    QTest::newRow("a folder") << "folder"
                              << "" << How::CouldNotStart << 0 << "";
}

void TestOptimiserProcess::endsOnce()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(Core::ToolEnd::How, how);
    QFETCH(int, code);
    QFETCH(QString, lastErrorLine);

    QTemporaryDir dir;
    QVERIFY(makeUnstartablePrograms(dir.path()));
    // Only the shell is used by its absolute path; every other row names an entry in dir.
    const QString path = program == kShell ? program : dir.filePath(program);

    Core::OptimiserProcess process;
    QSignalSpy spy(&process, &Core::OptimiserProcess::ended);
    // Arguments are passed only when a script is given, so the unstartable rows run the bare path.
    process.start(path, script.isEmpty() ? QStringList() : QStringList {QStringLiteral("-c"), script});
    // Even a program that cannot start is told of later, so a caller may connect after start().
    QCOMPARE(spy.count(), 0);
    // QTRY_COMPARE spins the event loop until the queued signal arrives or the default timeout
    // passes.
    QTRY_COMPARE(spy.count(), 1);
    // The first argument of ended carries the ToolEnd inside a QVariant.
    const auto end = spy.at(0).at(0).value<Core::ToolEnd>();
    QCOMPARE(end.how, how);
    QCOMPARE(end.code, code);
    QCOMPARE(end.lastErrorLine, lastErrorLine);
    // succeeded() holds only for a normal exit with code 0; a crash or a program that never
    // started is not a success.
    QCOMPARE(end.succeeded(), how == Core::ToolEnd::How::Exited && code == 0);

    // Once only, and the error output's file is gone.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(QDir(m_tmp->path()).entryList({QStringLiteral("tamberlow-optimiser.*")}, QDir::Files), QStringList());
}

// lastErrorLine is static and takes the raw bytes; the rows cover empty input, whitespace-only
// lines, CRLF endings, a lower-case prefix and a bare word.
void TestOptimiserProcess::lastErrorLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("line");
    QTest::newRow("nothing") << QByteArray() << "";
    QTest::newRow("blank lines") << QByteArray("\n  \r\n") << "";
    // Only the Error: line of the full report is kept, although blank and status lines follow it.
    QTest::newRow("the optimiser's report")
        << QByteArray("** Processing: x.png\n4x4 pixels\nError: Can't back up the existing output file\n\n"
                      "** Status report\n1 file(s) have been processed.\n1 error(s) have been encountered.\n")
        << "Can't back up the existing output file";
    // The last Error: line wins, 'error:' in lower case counts too, and the \r of a CRLF ending is
    // dropped.
    QTest::newRow("last of two errors") << QByteArray("Error: first\r\nerror: second\r\n") << "second";
    // Without any Error: line the last non-blank line is taken, its trailing spaces trimmed.
    QTest::newRow("no error line: the last line") << QByteArray("one\ntwo  \n") << "two";
    // 'Error' with no colon is no prefix, so the line is kept whole.
    QTest::newRow("bare Error") << QByteArray("Error\n") << "Error";
}

void TestOptimiserProcess::lastErrorLine()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, line);
    QCOMPARE(Core::OptimiserProcess::lastErrorLine(output), line);
}

// A PNG header can claim 100000 x 100000 pixels: the optimiser then asks for tens of
// gigabytes, and without a bound the kernel ends processes once memory runs out. The
// child's address space is at most half of the machine's memory.
void TestOptimiserProcess::memoryIsBounded()
{
#ifndef Q_OS_UNIX
    QSKIP("address-space limits are a Unix matter");
#else
    // No limit is set here, so the bound seen is the one the process applies by itself.
    Core::OptimiserProcess process;
    QSignalSpy spy(&process, &Core::OptimiserProcess::ended);
    // ulimit -v prints the shell's address-space limit in KiB on standard error, where it becomes
    // the only, and so the last, error line.
    process.start(kShell, {QStringLiteral("-c"), QStringLiteral("ulimit -v >&2")});
    QTRY_COMPARE(spy.count(), 1);
    const QString limit = spy.at(0).at(0).value<Core::ToolEnd>().lastErrorLine;
    bool isNumber = false;
    // A limit printed as 'unlimited' does not parse as a number and fails the check below.
    const qint64 kibibytes = limit.toLongLong(&isNumber);
    QVERIFY2(isNumber, qPrintable(QStringLiteral("the child's address space is %1").arg(limit)));
    // Physical memory in bytes is pages times page size; e.g. 4194304 pages of 4096 bytes is 16
    // GiB, so the limit may be at most 8388608 KiB.
    const qint64 halfMemory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 2;
    QVERIFY(kibibytes > 0);
    // Multiplying by 1024 brings the KiB figure into bytes before it is compared.
    QVERIFY(kibibytes * 1024 <= halfMemory);
#endif
}

// detail is compared with end.limit when a limit is named and with lastErrorLine otherwise; the
// memory rows pass 0 milliseconds and the time rows pass 0 memory.
void TestOptimiserProcess::givenLimits_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<Core::ToolEnd::How>("how");
    QTest::addColumn<Core::ToolEnd::Limit>("limitPassed");
    QTest::addColumn<QString>("detail"); // the limit passed, or else the last error line

    using How = Core::ToolEnd::How;
    using Limit = Core::ToolEnd::Limit;
    const qint64 mebibytes = 1024 * 1024;
    // 256 MiB is 268435456 bytes, which ulimit -v reports as 262144 KiB; a bound that is not
    // passed names no limit.
    QTest::newRow("the address space given")
        << "ulimit -v >&2" << 256 * mebibytes << 0 << How::Exited << Limit::None << "262144";
    // An out-of-memory message in the error output is taken as the memory limit passed, stated as
    // '64 MiB', while the end itself stays a normal exit.
    QTest::newRow("out of memory, in optipng's words")
        << "echo 'Error: Out of memory' >&2; exit 1" << 64 * mebibytes << 0 << How::Exited << Limit::Memory << "64 MiB";
    // zlib's wording for the same failure is recognised as well.
    QTest::newRow("in zlib's words") << "echo 'Error: deflate: insufficient memory' >&2; exit 1" << 64 * mebibytes << 0
                                     << How::Exited << Limit::Memory << "64 MiB";
    // Any other error names no limit, so detail is the error line itself.
    QTest::newRow("another failure") << "echo 'Error: Not a PNG file' >&2; exit 1" << 64 * mebibytes << 0 << How::Exited
                                     << Limit::None << "Not a PNG file";
    // exec turns the shell into sleep, so the kill at 300 ms lands on the sleeping child itself;
    // the end is a crash, with the limit written as '0.3 s'.
    QTest::newRow("past its time") << "exec sleep 60" << qint64(0) << 300 << How::Crashed << Limit::Time << "0.3 s";
    QTest::newRow("within its time") << "exit 0" << qint64(0) << 60000 << How::Exited << Limit::None << "";
}

// The limits given: the child's address space, and its time, at which it is killed; the
// end says which limit ended it.
void TestOptimiserProcess::givenLimits()
{
#ifndef Q_OS_UNIX
    QSKIP("address-space limits are a Unix matter");
#else
    QFETCH(QString, script);
    QFETCH(qint64, memory);
    QFETCH(int, milliseconds);
    QFETCH(Core::ToolEnd::How, how);
    QFETCH(Core::ToolEnd::Limit, limitPassed);
    QFETCH(QString, detail);
    Core::OptimiserProcess process;
    QSignalSpy spy(&process, &Core::OptimiserProcess::ended);
    // The limits are set before start() so that this run is started with them.
    process.setLimits(memory, std::chrono::milliseconds(milliseconds));
    process.start(kShell, {QStringLiteral("-c"), script});
    // 20 s leaves room for the time row to be cut off long before its 60 s sleep would end.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    const auto end = spy.at(0).at(0).value<Core::ToolEnd>();
    QCOMPARE(end.how, how);
    QCOMPARE(end.limitPassed, limitPassed);
    // A row that names a limit checks how it is stated; any other row checks the error line.
    QCOMPARE(limitPassed == Core::ToolEnd::Limit::None ? end.lastErrorLine : end.limit, detail);
#endif
}

// Standard input is empty and nothing reads the child's output, yet a child that reads
// its input and writes a lot still ends.
void TestOptimiserProcess::noPipeHoldsTheChild()
{
    Core::OptimiserProcess process;
    QSignalSpy spy(&process, &Core::OptimiserProcess::ended);
    // cat returns only at end-of-file on standard input, and 4000000 bytes on each output stream
    // is far more than a pipe buffer holds, so a child blocked on any of the three would never
    // reach exit 0.
    process.start(kShell,
        {QStringLiteral("-c"),
            QStringLiteral("cat; head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; exit 0")});
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Core::ToolEnd>().succeeded(), true);
}

// Whoever owns the runner may go while the child works; the child finishes its work.
void TestOptimiserProcess::leftRunningWhenDestroyed()
{
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString done = dir.filePath(QStringLiteral("done"));
    const QString started = dir.filePath(QStringLiteral("started"));
    // In the script $1, $2 and $3 are go, done and started; the 'sh' argument fills $0.
    auto process = std::make_unique<Core::OptimiserProcess>();
    process->start(kShell,
        {QStringLiteral("-c"), QStringLiteral("touch \"$3\"; while [ ! -e \"$1\" ]; do sleep 0.01; done; touch \"$2\""),
            QStringLiteral("sh"), go, done, started});
    // Waiting for started means the child is surely running before its runner is destroyed.
    QTRY_VERIFY(QFile::exists(started));
    // The runner is destroyed while the script is still looping; done can appear only if the child
    // was left alive.
    process.reset();
    // Creating go lets the script leave its loop and touch done.
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QTRY_VERIFY(QFile::exists(done));
}

// Builds a main() that runs each private slot, with init() before and cleanup() after each one.
QTEST_MAIN(TestOptimiserProcess)
#include "tst_optimiserprocess.moc"
