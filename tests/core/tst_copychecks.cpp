// The checks before a copy, as the run and the dry run ask them: each answer on a real
// folder, with nothing made or changed by the asking.

#include "FolderEntries.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"

#include "core/reduction/CopyChecks.h"
#include "core/reduction/FailureKinds.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>

// Each case builds a tree of entries in a temporary folder and compares a snapshot of it before
// and after the call. A check that creates, removes or changes anything therefore fails the test,
// even when its answer is right.
class TestCopyChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beforeCopy_data();
    void beforeCopy();
    void folderMaking_data();
    void folderMaking();
};

void TestCopyChecks::beforeCopy_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QString>("relativeOutput");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("code"); // empty: the copy may be made

    const QString x = QStringLiteral("x_reduced.png");
    const QString a = QStringLiteral("in/a.png");
    const QString out = QStringLiteral("out");
    QTest::newRow("a free name") << QStringList() << a << out << x << false << "";
    QTest::newRow("sub-folders to make") << QStringList() << a << out << "s/t/" + x << false << "";
    // The nearest folder that is there is the one looked at.
    QTest::newRow("an output folder to make") << QStringList() << a << "new/deeper" << x << false << "";
    // An existing file, or a link to nowhere, at the copy's name does not stop the copy; it may be
    // replaced.
    QTest::newRow("a file at the copy's name") << QStringList {"file:out/" + x} << a << out << x << false << "";
    QTest::newRow("a link to nowhere at the copy's name")
        << QStringList {"link:out/" + x + ">nowhere"} << a << out << x << false << "";
    // A folder, or a link that resolves to one, gives folder_in_copy_place instead.
    QTest::newRow("a folder at the copy's name")
        << QStringList {"folder:out/" + x} << a << out << x << false << "folder_in_copy_place";
    QTest::newRow("a link to a folder at the copy's name")
        << QStringList {"link:out/" + x + ">.."} << a << out << x << false << "folder_in_copy_place";
    // A pipe at the name is neither a file nor a folder and gives copy_failed.
    QTest::newRow("a pipe at the copy's name")
        << QStringList {"pipe:out/" + x} << a << out << x << false << "copy_failed";
    QTest::newRow("a file where a folder goes")
        << QStringList {"file:out/s"} << a << out << "s/" + x << false << "copy_failed";
    // The run enters the output tree's sub-folders without following a link.
    QTest::newRow("a link where a folder goes")
        << QStringList {"link:out/s>.."} << a << out << "s/" + x << false << "copy_failed";
    // 252 'x' plus ".png" makes a single 256-character name.
    QTest::newRow("a copy's name too long")
        << QStringList() << a << out << QString(252, u'x') + ".png" << false << "copy_path_too_long";
    // Here the 256-character name is a folder that would have to be made.
    QTest::newRow("a folder to make with too long a name")
        << QStringList() << a << out << "s/" + QString(256, u's') + "/" + x << false << "copy_path_too_long";
    QTest::newRow("a missing source") << QStringList() << "in/missing.png" << out << x << false << "not_found";
    QTest::newRow("a folder as the source") << QStringList() << "in" << out << x << false << "is_folder";
    // isProtected matches only out/protected.png, so an existing file at that path gives
    // would_replace_source.
    QTest::newRow("a copy that would replace a protected file")
        << QStringList {"file:out/protected.png"} << a << out << "protected.png" << false << "would_replace_source";
    QTest::newRow("an unreadable source")
        << QStringList {"mode:in/a.png=000"} << a << out << x << true << "cannot_read";
    QTest::newRow("a read-only output folder")
        << QStringList {"mode:out=555"} << a << out << x << true << "output_folder_unwritable";
    QTest::newRow("a read-only sub-folder") << QStringList {"folder:out/s", "mode:out/s=555"} << a << out << "s/t/" + x
                                            << true << "output_folder_unwritable";
    QTest::newRow("an output folder to make in a read-only one")
        << QStringList {"folder:ro", "mode:ro=555"} << a << "ro/new/deeper" << x << true << "output_folder_unwritable";
    // Only the nearest folder that is there is checked for writing, so a read-only parent above it
    // does not matter.
    QTest::newRow("a read-only folder above a writable output folder")
        << QStringList {"folder:ro/out", "mode:ro=555"} << a << "ro/out" << x << true << "";
}

void TestCopyChecks::beforeCopy()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, source);
    QFETCH(QString, outputFolder);
    QFETCH(QString, relativeOutput);
    QFETCH(bool, unprivileged);
    QFETCH(QString, code);
    // Cases that rest on permission bits are skipped unless goesOnAsUser holds.
    if (unprivileged && !goesOnAsUser())
        return;
    TemporaryFolder folder;
    // The source and the output folder are made before the entries, so "mode:in/a.png" changes a
    // file that already exists.
    makePng(folder.path(QStringLiteral("in/a.png")), 1);
    folder.folder(QStringLiteral("out"));
    QVERIFY(makeEntries(folder, entries));
    // Restores modes on every exit, including the early return of a failed QVERIFY or QCOMPARE, so
    // read-only entries do not stay behind.
    const auto restore = qScopeGuard([&] { restoreModes(folder, entries); });
    const QMap<QString, QByteArray> before = folder.snapshot();
    const QString protectedFile = folder.path(QStringLiteral("out/protected.png"));
    const auto isProtected = [&](const QString& path) { return path == protectedFile; };

    const Core::ReductionFailure failure
        = Core::CopyChecks::beforeCopy(folder.path(source), folder.path(outputFolder), relativeOutput, isProtected);
    // Compares the failure kind's code as text, so the expected column names a kind rather than an
    // enum value.
    QCOMPARE(QString::fromLatin1(Core::failureKind(failure).code), code);
    QCOMPARE(folder.snapshot(), before);
}

void TestCopyChecks::folderMaking_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<bool>("unprivileged");
    // The errno expected from whyFolderCannotBeMade, with 0 meaning the folder is there or could
    // be made.
    QTest::addColumn<int>("error");

    QTest::newRow("there") << QStringList {"folder:out"} << "out" << false << 0;
    // A trailing slash must not change the answer.
    QTest::newRow("to make with its parents") << QStringList() << "new/deeper/" << false << 0;
    QTest::newRow("below a file") << QStringList {"file:a.png"} << "a.png/x" << false << ENOTDIR;
    // A link on the way is followed as the user named it; one to nowhere leads nowhere.
    QTest::newRow("below a link to a folder") << QStringList {"folder:real", "link:l>real"} << "l/x" << false << 0;
    QTest::newRow("below a link to nowhere") << QStringList {"link:l>nowhere"} << "l/x" << false << ENOTDIR;
    QTest::newRow("in a read-only folder")
        << QStringList {"folder:ro", "mode:ro=555"} << "ro/new/deeper" << true << EACCES;
    // A read-only folder that already exists gives 0; only making something inside it fails.
    QTest::newRow("a read-only folder that is there") << QStringList {"folder:ro", "mode:ro=555"} << "ro" << true << 0;
}

void TestCopyChecks::folderMaking()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, outputFolder);
    QFETCH(bool, unprivileged);
    QFETCH(int, error);
    if (unprivileged && !goesOnAsUser())
        return;
    TemporaryFolder folder;
    QVERIFY(makeEntries(folder, entries));
    const auto restore = qScopeGuard([&] { restoreModes(folder, entries); });
    const QMap<QString, QByteArray> before = folder.snapshot();
    // The call only answers; the snapshot check that follows shows it made no folders.
    QCOMPARE(Core::CopyChecks::whyFolderCannotBeMade(folder.path(outputFolder)), error);
    QCOMPARE(folder.snapshot(), before);
}

QTEST_GUILESS_MAIN(TestCopyChecks)
#include "tst_copychecks.moc"
