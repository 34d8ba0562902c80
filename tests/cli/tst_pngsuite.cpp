// The PngSuite, the standard set of conforming and broken PNGs, through the built program
// at every effort level and with optipng: every valid file comes out with exactly its
// pixels, every broken one is refused with its fault named, and no other file suffers.

#include "BatchProgram.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kSuite = QStringLiteral(TAMBERLOW_TEST_DATA "/pngsuite");

// The broken files all start with "x": a bad signature, header, checksum or data.
bool isBroken(const QString& name)
{
    return name.startsWith(QLatin1Char('x'));
}

} // namespace

class TestPngSuite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(BatchProgram::builtProgram()).isExecutable(), qPrintable(BatchProgram::builtProgram()));
        QCOMPARE(QDir(kSuite).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 175);
    }

    void wholeSuite_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QString>("method");
        for (int level = 1; level <= 4; ++level)
            QTest::addRow("level %d", level) << QStringList {QStringLiteral("--level=%1").arg(level)} << QString();
        QTest::newRow("optipng") << QStringList {QStringLiteral("--optipng")} << QStringLiteral("optipng");
    }

    void wholeSuite()
    {
        QFETCH(QStringList, mode);
        QFETCH(QString, method);
        TemporaryFolder files, home;
        const QString out = files.folder(QStringLiteral("out"));
        const BatchResult result = BatchProgram(files.path(), home.path())
                                       .run(QStringList {QStringLiteral("--batch"), QStringLiteral("--json"),
                                                QStringLiteral("--flat"), QStringLiteral("--output"), out}
                                           + mode + QStringList {kSuite});
        QCOMPARE(result.exitCode, 1);
        const QJsonArray records
            = QJsonDocument::fromJson(result.out).object().value(QStringLiteral("files")).toArray();
        QCOMPARE(records.size(), 175);

        int broken = 0;
        for (const auto& value : records) {
            const QJsonObject record = value.toObject();
            const QString source = record.value(QStringLiteral("source")).toString();
            const QString name = QFileInfo(source).fileName();
            const QString status = record.value(QStringLiteral("status")).toString();
            const QString reason = record.value(QStringLiteral("reason")).toString();
            if (isBroken(name)) {
                ++broken;
                QVERIFY2(status == QLatin1String("failed"), qPrintable(name));
                QCOMPARE(record.value(QStringLiteral("reason_code")).toString(), QStringLiteral("unreadable_png"));
                // The fault itself, not only that the file is unreadable.
                QVERIFY2(reason.section(QLatin1Char(':'), 1).trimmed().size() > 3, qPrintable(name + ": " + reason));
                QVERIFY2(!QFileInfo::exists(record.value(QStringLiteral("output")).toString()), qPrintable(name));
                continue;
            }
            QVERIFY2(status == QLatin1String("reduced"), qPrintable(name + ": " + reason));
            const QString output = record.value(QStringLiteral("output")).toString();
            QVERIFY2(samePixels(source, output), qPrintable(name));
            QVERIFY2(
                record.value(QStringLiteral("sizeAfter")).toInteger() <= QFileInfo(source).size(), qPrintable(name));
            const QString how = record.value(QStringLiteral("method")).toString();
            // The engine's own deflater never falls back on these; and the engine hands
            // none of the valid files to optipng.
            QVERIFY2(!how.contains(QLatin1String("fallback")), qPrintable(name + ": " + how));
            if (!method.isEmpty())
                QCOMPARE(how, method);
            else
                QVERIFY2(how != QLatin1String("optipng"), qPrintable(name));
        }
        QCOMPARE(broken, 14);
    }
};

QTEST_GUILESS_MAIN(TestPngSuite)
#include "tst_pngsuite.moc"
