// The batch trusts no answer of an engine worker that the protocol does not allow: a worker
// of another build, or one whose memory was damaged, may send anything. A fake worker
// answers each request with the header a row gives it; every malformed answer ends the
// worker and counts as its crash, and a sound one is taken as it is.
#include "TemporaryFolder.h"

#include "core/processes/EngineWorker.h"

#include <QFile>
#include <QTest>

#include <chrono>

using namespace Core;
using namespace std::chrono_literals;

namespace {

// Reads the request (a 24-byte header whose last field is the source's size, then the
// source), then answers with the header fields and texts of its arguments: status,
// method size, error size, time limit reached, output size, magic; then as many bytes of
// method, error and output as it says it sends; with a seventh argument "short", it ends
// after the header instead.
const char* const kFakeWorker = R"(#!/usr/bin/python3
import struct, sys
args = sys.argv[sys.argv.index("--answer") + 1:]
status, method, error, limit, output, magic = (int(a, 0) for a in args[:6])
stdin = sys.stdin.buffer
header = stdin.read(24)
size = struct.unpack("<IiiIQ", header)[4]
stdin.read(size)
out = sys.stdout.buffer
out.write(struct.pack("<IIIIIIQ", magic, status, method, error, limit, 0, output))
if args[6:] == ["short"]:
    sys.exit(0)
out.write(b"m" * min(method, 1 << 20) + b"e" * min(error, 1 << 20) + b"p" * min(output, 1 << 20))
out.flush()
stdin.read()
)";

constexpr int kAnswerMagic = 0x54424157;

} // namespace

class TestWorkerAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<int>("how");
        const QString magic = QString::number(kAnswerMagic);
        auto row = [&](const char* name, QStringList fields, EngineAnswer::How how) {
            QTest::newRow(name) << fields << int(how);
        };
        // Status numbers: 0 smaller, 1 unchanged, 2 animated, 3 invalid, 6 timed out.
        row("smaller, sound", {"0", "6", "0", "0", "10", magic}, EngineAnswer::How::Smaller);
        row("unchanged, sound", {"1", "0", "0", "0", "0", magic}, EngineAnswer::How::Unchanged);
        row("another build's magic", {"1", "0", "0", "0", "0", "0x12345678"}, EngineAnswer::How::Crashed);
        row("a status that does not exist", {"99", "0", "0", "0", "0", magic}, EngineAnswer::How::Crashed);
        row("smaller, but not smaller", {"0", "0", "0", "0", "100", magic}, EngineAnswer::How::Crashed);
        row("unchanged, with bytes", {"1", "0", "0", "0", "5", magic}, EngineAnswer::How::Crashed);
        row("a method too long", {"1", "70000", "0", "0", "0", magic}, EngineAnswer::How::Crashed);
        row("an error too long", {"3", "0", "70000", "0", "0", magic}, EngineAnswer::How::Crashed);
        row("timed out with no limit reached", {"6", "0", "0", "0", "0", magic}, EngineAnswer::How::Crashed);
        row("a limit flag that is no flag", {"0", "0", "0", "2", "10", magic}, EngineAnswer::How::Crashed);
        row("unchanged at the limit", {"1", "0", "0", "1", "0", magic}, EngineAnswer::How::Crashed);
        row("fewer bytes than it says", {"0", "6", "0", "0", "10", magic, "short"}, EngineAnswer::How::Crashed);
    }

    void answers()
    {
        QFETCH(QStringList, answer);
        QFETCH(int, how);
        const TemporaryFolder folder;
        const QString program = folder.file(QStringLiteral("fake-worker"), kFakeWorker);
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The fake reads its answer from its arguments: a shell wrapper adds them.
        const QString wrapper = folder.file(QStringLiteral("worker"),
            QStringLiteral("#!/bin/sh\nexec \"%1\" \"$@\" --answer %2\n")
                .arg(program, answer.join(QLatin1Char(' ')))
                .toUtf8());
        QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        EngineWorker worker({.program = wrapper});
        const QByteArray source(50, 'x');
        const EngineAnswer got = worker.reduce(source, 2, 1, 10s);
        QCOMPARE(int(got.how), how);
        if (got.how == EngineAnswer::How::Smaller) {
            QCOMPARE(got.method, QStringLiteral("mmmmmm"));
            QCOMPARE(got.bytes, QByteArray(10, 'p'));
        }
        if (got.how == EngineAnswer::How::Crashed)
            QVERIFY(!worker.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestWorkerAnswers)
#include "tst_workeranswers.moc"
