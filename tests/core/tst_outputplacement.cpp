/*
 * Tests Core::OutputPlacement, which writes outputs into a private work folder below the output
 * folder and then moves them to their names, both alone and as FileReduction and BatchRun use it
 * with the optipng set by TAMBERLOW_TEST_OPTIPNG. The checks cover the work folder's mode and
 * removal, clearing of unlocked leftovers, names that would leave the folder, links and files
 * planted while the optimiser is paused, a small full tmpfs disk, recorded placements that refuse
 * another source's output, races between separate placements, and one sync at the end of a run.
 * Helpers build PNGs, place bytes with a record as a batch process would, and mount a small disk
 * when running as root.
 */
#include "RecordsInFolder.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"
#include "UnprivilegedCopy.h"

#include "core/batch/BatchRun.h"
#include "core/placement/OutputPlacement.h"
#include "core/placement/OutputRecords.h"
#include "core/processes/OptimiserProcess.h"
#include "core/reduction/FileReduction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <latch>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Path of the real optimiser, fixed when the tests are built.
const QString kOptipng = QStringLiteral(TAMBERLOW_TEST_OPTIPNG);

// Lists every entry named .tamberlow-* in folder, hidden ones and links included; an empty list
// means no work or records folder is left there.
QStringList workFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".tamberlow-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A PNG of one colour stored without compression: about 1 MB that the optimiser makes tiny.
void makeFlatPng(const QString& path, int seed)
{
    // Quality 100 makes Qt's PNG writer store without compression, so 512 x 512 x 4 bytes is about
    // 1 MB; seed only moves the red channel, in steps of 20.
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(qRgba(seed * 20, 100, 200, 255));
    // On failure QVERIFY returns from this helper and marks the test failed; the caller goes on.
    QVERIFY(image.save(path, "PNG", 100));
}

// What a placement of bytes, made from source, at a name answered.
struct Placed
{
    // Stays -1 when the work file could not be written, so that no placement was tried.
    int error = -1;
    Core::NameClaim claim = Core::NameClaim::Free;
    // The record already at the name, when placeRecorded found one there.
    std::optional<Core::Provenance> found;
};

// Places bytes at a name below out as the output of source, through a placement of its
// own, as a batch process would.
Placed placeAs(
    const QString& out, const QString& name, const QString& source, const QByteArray& bytes, bool overwrite = false)
{
    // Each call opens a placement, and so a work folder, of its own, as a separate process would.
    Core::OutputPlacement placement(out);
    const QByteArray work = placement.newWorkName();
    Placed placed;
    if (placement.writeWorkFile(work, bytes, 0644) != 0)
        return placed;
    // The stamp's size and the hash are set from the bytes, so the record fits only these exact
    // bytes.
    Core::Provenance record = Core::Provenance::forSource(source, name, QStringLiteral("2"));
    record.stamp.size = bytes.size();
    record.hash = Core::Provenance::hashOf(bytes);
    // overwrite allows replacing a file with no record; claim and found report what held the name.
    placed.error = placement.placeRecorded(work, name, record, overwrite, placed.claim, placed.found);
    return placed;
}

// A 2 MB file system mounted on a folder for as long as it lives; root only.
class SmallDisk
{
public:
    // mount runs only for an effective uid of 0; otherwise, or when mounting fails, mounted() is
    // false and the destructor does nothing.
    explicit SmallDisk(const QString& folder)
        : m_folder(QFile::encodeName(folder))
        , m_mounted(::geteuid() == 0 && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=2m") == 0)
    {
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount away at once, even while files on it are still open.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // Copying is deleted so that the mount is undone exactly once.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted;
};

} // namespace

class TestOutputPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workFolderIsPrivateAndGoes();
    void leftoversOfKilledRunsAreCleared();
    void placesBelowTheFolder_data();
    void placesBelowTheFolder();
    void attacker_data();
    void attacker();
    void fullDisk();
    void optimiserOutOfRoom();
    void recordedPlacement_data();
    void recordedPlacement();
    void racingPlacements_data();
    void racingPlacements();
    void outputsReachTheDiskAtTheEnd();
};

void TestOutputPlacement::workFolderIsPrivateAndGoes()
{
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    {
        // The braces end the placement before the last check, so its work folder must be gone by
        // then.
        Core::OutputPlacement placement(out);
        QCOMPARE(placement.error(), 0);
        const QStringList work = workFolders(out);
        // Constructing the placement makes exactly one work folder.
        QCOMPARE(work.size(), 1);
        struct stat info
        {
        };
        // lstat rather than stat, so a link in the folder's place would fail S_ISDIR.
        QVERIFY(::lstat(QFile::encodeName(out + QLatin1Char('/') + work.constFirst()).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // Mode 0700: only the owner may list or enter it.
        QCOMPARE(info.st_mode & 0777, 0700u);
        // A file written inside still lets the folder be removed when the placement ends.
        QCOMPARE(placement.writeWorkFile(placement.newWorkName(), "bytes", 0644), 0);
    }
    QCOMPARE(workFolders(out), QStringList());

    // A missing or non-folder output folder is reported through error() with the errno value.
    Core::OutputPlacement missing(root.path(QStringLiteral("nothing here")));
    QCOMPARE(missing.error(), ENOENT);
    Core::OutputPlacement file(root.file(QStringLiteral("a file")));
    QCOMPARE(file.error(), ENOTDIR);
}

// A killed run leaves its work folder with a lock nobody holds; the next run clears it,
// but never one whose lock is held, nor one that is not the user's own.
void TestOutputPlacement::leftoversOfKilledRunsAreCleared()
{
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    // Builds a leftover as a killed run would leave it: a 0700 folder with a lock file and a
    // backup.
    const auto leftover = [&](const QString& name) {
        const QString path = out + QLatin1Char('/') + name;
        QDir().mkdir(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
        writeFile(path + QStringLiteral("/lock"), {});
        writeFile(path + QStringLiteral("/0001.png.bak"), "a backup");
        return path;
    };
    leftover(QStringLiteral(".tamberlow-killed"));
    const QString held = leftover(QStringLiteral(".tamberlow-running"));
    // Holding flock on the lock file marks that run as alive; it stays held until the end of the
    // test.
    const int lock = ::open(QFile::encodeName(held + QStringLiteral("/lock")).constData(), O_RDWR);
    QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
    const QString foreign = leftover(QStringLiteral(".tamberlow-foreign"));
    const bool root_ = ::geteuid() == 0;
    // As root the folder is handed to uid 65534 so that it is not the running user's; without root
    // it stays the user's own and may be cleared.
    if (root_)
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
    // Someone's link with the prefix: never followed.
    const QString victim = root.file(QStringLiteral("victim/keep"), "keep");
    // .tamberlow-link points at the victim folder, whose file must outlive the clearing.
    QVERIFY(QFile::link(root.path(QStringLiteral("victim")), out + QStringLiteral("/.tamberlow-link")));
    {
        Core::OutputPlacement placement(out);
        QCOMPARE(placement.error(), 0);
        // These entries may remain with their backup; every other .tamberlow-* entry, the new
        // placement's own folder included, must hold none.
        QStringList expected {QStringLiteral(".tamberlow-link"), QStringLiteral(".tamberlow-running")};
        if (root_)
            expected << QStringLiteral(".tamberlow-foreign");
        for (const QString& name : workFolders(out))
            QVERIFY2(expected.contains(name)
                    || !QFileInfo(out + QLatin1Char('/') + name + QStringLiteral("/0001.png.bak")).exists(),
                qPrintable(name));
        // The unlocked leftover of the user's own is removed as a whole.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/.tamberlow-killed")));
        QVERIFY(QFileInfo::exists(held + QStringLiteral("/0001.png.bak")));
        if (root_)
            QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/0001.png.bak")));
    }
    ::close(lock);
    // The file behind the link still has its content after the placement has gone.
    QCOMPARE(TemporaryFolder::contents(victim), QByteArray("keep"));
}

void TestOutputPlacement::placesBelowTheFolder_data()
{
    // error is the errno that place() returns; 0 means the file was placed.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::newRow("a name") << "x_reduced.png" << 0;
    QTest::newRow("new folders on the way") << "a/b/x_reduced.png" << 0;
    // A leading dash, quotes, a question mark, a newline and non-ASCII text are taken as plain
    // bytes; 'what?.png' becomes a folder.
    QTest::newRow("odd names") << "-a/what?.png/'\"\n文件.png" << 0;
    // out/link is a link to the victim folder: refused rather than followed.
    QTest::newRow("a link on the way") << "link/x.png" << ENOTDIR;
    QTest::newRow("a file on the way") << "file/x.png" << ENOTDIR;
    // out/folder has content inside, so it is refused rather than replaced.
    QTest::newRow("a folder at the name") << "folder" << EISDIR;
    // '..', '.', empty components, an absolute path and an empty name are refused with EINVAL,
    // whatever the rest of the path.
    QTest::newRow("up") << "../x.png" << EINVAL;
    QTest::newRow("inner up") << "a/../../x.png" << EINVAL;
    QTest::newRow("absolute") << "/tmp/x.png" << EINVAL;
    QTest::newRow("empty component") << "a//x.png" << EINVAL;
    QTest::newRow("dot") << "./x.png" << EINVAL;
    QTest::newRow("nothing") << "" << EINVAL;
}

void TestOutputPlacement::placesBelowTheFolder()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    root.file(QStringLiteral("victim/x.png"), "keep");
    QVERIFY(QFile::link(root.path(QStringLiteral("victim")), out + QStringLiteral("/link")));
    root.file(QStringLiteral("out/file"), "a file");
    root.folder(QStringLiteral("out/folder/inside"));

    Core::OutputPlacement placement(out);
    const QByteArray name = placement.newWorkName();
    // The work file gets mode 0640, which the placed file must keep: read and write for the user,
    // read for the group.
    QCOMPARE(placement.writeWorkFile(name, "the output", 0640), 0);
    QCOMPARE(placement.place(name, path), error);
    if (error == 0) {
        const QString target = out + QLatin1Char('/') + path;
        QCOMPARE(TemporaryFolder::contents(target), QByteArray("the output"));
        // 0x0FFF drops Qt's owner bits, leaving the user, group and other flags.
        QCOMPARE(QFileInfo(target).permissions() & 0x0FFF, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    }
    // Whatever the row, the files set up around the output folder stay as they were.
    QCOMPARE(TemporaryFolder::contents(root.path(QStringLiteral("victim/x.png"))), QByteArray("keep"));
    QCOMPARE(TemporaryFolder::contents(out + QStringLiteral("/file")), QByteArray("a file"));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/folder/inside")));
}

void TestOutputPlacement::attacker_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<bool>("plainCopy"); // the window's run: the plain copy where no optimised one goes
    // Every case runs twice: as the batch runs, with nothing placed on failure, and as the window
    // runs, with the plain copy placed instead.
    for (const bool plain : {false, true}) {
        const char* side = plain ? " (window)" : " (batch)";
        // link puts a link to the user's file at the output name; file puts another file there;
        // work renames the work folder aside and puts a link to the victim folder in its place;
        // out does the same to the output folder; kill ends the paused optimiser.
        QTest::newRow(qPrintable(QStringLiteral("link at the output name") + side)) << "link" << plain;
        QTest::newRow(qPrintable(QStringLiteral("another file at the output name") + side)) << "file" << plain;
        QTest::newRow(qPrintable(QStringLiteral("work folder swapped for a link") + side)) << "work" << plain;
        QTest::newRow(qPrintable(QStringLiteral("output folder swapped for a link") + side)) << "out" << plain;
        QTest::newRow(qPrintable(QStringLiteral("optimiser killed mid-write") + side)) << "kill" << plain;
    }
}

// A stand-in optimiser does what optipng does (the copy renamed to a backup, the new file
// written at the copy's name), stops half-way and waits for the test, which plays the
// attacker at that moment; then it finishes the file with the real optimiser. The user's
// files elsewhere stay as they were, and the output is right or reported.
void TestOutputPlacement::attacker()
{
    QFETCH(QString, attack);
    QFETCH(bool, plainCopy);
    // Root passes checks that a user fails, and the kernel treats links planted by another
    // user otherwise: both run it.
    if (!goesOnAsUser({}, AsRoot::AlsoRuns))
        return;

    TemporaryFolder root;
    QString out = root.folder(QStringLiteral("out"));
    const QString source = root.path(QStringLiteral("in/p.png"));
    makePng(source, 3);
    const QString victim = root.file(QStringLiteral("victim/keep.png"), "the user's own file");
    const QString ready = root.path(QStringLiteral("ready"));
    const QString go = root.path(QStringLiteral("go"));
    const QString standIn = root.path(QStringLiteral("optimiser"));
    // The script renames its first argument to a .bak name and writes its first 40 bytes back at
    // that name, writes its pid to ready, waits for go, puts the file back and then execs optipng
    // with the same arguments.
    QVERIFY(writeScript(standIn,
        QStringLiteral("mv \"$1\" \"$1.bak\"\nhead -c 40 \"$1.bak\" > \"$1\"\necho $$ > '%1'\n"
                       "while [ ! -e '%2' ]; do sleep 0.01; done\nmv \"$1.bak\" \"$1\"\nexec '%3' \"$@\"\n")
            .arg(ready, go, kOptipng)
            .toUtf8()));
    const QString output = out + QStringLiteral("/p_reduced.png");

    // One shared placement holds the copy and is handed to the process as its working folder.
    auto placement = std::make_shared<Core::OutputPlacement>(out);
    Core::FileReduction file(source);
    file.setOutputFolder(out);
    file.setPlainCopyOnFailure(plainCopy);
    QVERIFY(file.copy(placement, {}));
    Core::OptimiserProcess process;
    process.setWorkingFolder(*placement);
    QSignalSpy ended(&process, &Core::OptimiserProcess::ended);
    process.start(standIn, file.optimiserArguments());
    // ready ends with a newline only once the pid is fully written, so the test acts only while
    // the script is paused.
    QTRY_VERIFY_WITH_TIMEOUT(TemporaryFolder::contents(ready).endsWith('\n'), 30000);

    // The only .tamberlow-* entry below out is this placement's work folder.
    const QByteArray work = QFile::encodeName(out + QLatin1Char('/') + workFolders(out).value(0));
    const QByteArray victimFolder = QFile::encodeName(root.path(QStringLiteral("victim")));
    QString aside;
    if (attack == QLatin1String("link")) {
        QVERIFY(QFile::link(victim, output));
    } else if (attack == QLatin1String("file")) {
        writeFile(output, "someone else's file");
    } else if (attack == QLatin1String("work")) {
        aside = root.path(QStringLiteral("aside"));
        QVERIFY(::rename(work.constData(), QFile::encodeName(aside).constData()) == 0);
        QVERIFY(::symlink(victimFolder.constData(), work.constData()) == 0);
    } else if (attack == QLatin1String("out")) {
        const QString moved = root.path(QStringLiteral("out.moved"));
        QVERIFY(::rename(QFile::encodeName(out).constData(), QFile::encodeName(moved).constData()) == 0);
        QVERIFY(::symlink(victimFolder.constData(), QFile::encodeName(out).constData()) == 0);
        // From here out names the moved folder, where the output must still arrive; the old path
        // is now a link to the victim folder.
        out = moved;
    } else if (attack == QLatin1String("kill")) {
        // SIGKILL to the script's pid, so the run ends as a crash with signal 9.
        QVERIFY(::kill(TemporaryFolder::contents(ready).trimmed().toInt(), SIGKILL) == 0);
    }
    // Taken after the change is made, so only what the run does from here on is compared.
    const QMap<QString, QByteArray> before = root.snapshot();
    writeFile(go, {});
    // wait() returns false when the signal already came during the earlier loop; the spy's
    // contents then count.
    QVERIFY(ended.wait(60000) || !ended.isEmpty());
    file.finish(ended.at(0).at(0).value<Core::ToolEnd>());
    // Dropping the last reference ends the placement, after which no work folder may be left.
    placement.reset();

    // Nothing outside the output folder was written.
    QCOMPARE(TemporaryFolder::contents(victim), QByteArray("the user's own file"));
    QCOMPARE(
        QDir(root.path(QStringLiteral("victim"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("keep.png")});
    const QMap<QString, QByteArray> after = root.snapshot();
    // Entries under out and aside may change; every other one must match byte for byte.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("out")) && !it.key().startsWith(QLatin1String("aside")))
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    // The output is right or reported, and no work folder is left.
    const QString placed = out + QStringLiteral("/p_reduced.png");
    QVERIFY(!QFileInfo(placed).isSymLink());
    if (attack == QLatin1String("kill")) {
        QCOMPARE(file.outcome().reason(), QStringLiteral("the optimiser crashed (signal 9)"));
        if (plainCopy)
            QCOMPARE(TemporaryFolder::contents(placed), TemporaryFolder::contents(source));
        else
            QVERIFY(!QFileInfo::exists(placed));
    } else {
        QCOMPARE(file.outcome().reason(), QString());
        QVERIFY(samePixels(source, placed));
        // Smaller than the source with the same pixels: the optimised file was placed, not the
        // plain copy.
        QVERIFY(QFileInfo(placed).size() < QFileInfo(source).size());
    }
    if (aside.isEmpty()) {
        QCOMPARE(workFolders(out), QStringList());
    } else {
        // The planted link stays, and the work folder renamed aside is left there, emptied.
        QCOMPARE(workFolders(out).size(), 1);
        QVERIFY(QFileInfo(out + QLatin1Char('/') + workFolders(out).constFirst()).isSymLink());
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

// A run that fits one file at a time never fails for want of room it used itself; a file
// that cannot fit says that the disk is full.
void TestOutputPlacement::fullDisk()
{
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("small disk"));
    const SmallDisk disk(out);
    if (!disk.mounted())
        QSKIP("mounting a small file system needs root, and a system that allows it");

    QStringList sources;
    for (int i = 0; i < 10; ++i) {
        sources << root.path(QStringLiteral("in/f%1.png").arg(i));
        QDir().mkpath(root.path(QStringLiteral("in")));
        makeFlatPng(sources.constLast(), i);
    }
    // Each source is over 1 MB, so the 2 MB disk holds little more than one such file at a time.
    QVERIFY(QFileInfo(sources.constFirst()).size() > 1000000);
    // 1024 x 1024 x 4 bytes stored without compression is about 4 MB, more than the whole disk.
    QImage huge(1024, 1024, QImage::Format_ARGB32);
    huge.fill(Qt::red);
    const QString tooLarge = root.path(QStringLiteral("in/huge.png"));
    QVERIFY(huge.save(tooLarge, "PNG", 100));

    // One and two jobs must end alike; the outputs of the previous pass are removed first.
    for (const int jobs : {1, 2}) {
        for (const QString& name : QDir(out).entryList(QDir::Files))
            QFile::remove(out + QLatin1Char('/') + name);
        // The huge file comes last, so its outcome sits at index sources.size().
        const QStringList all = sources + QStringList {tooLarge};
        QList<Core::BatchRun::File> files;
        for (const QString& source : all)
            files.append({source, QFileInfo(source).completeBaseName() + QStringLiteral("_reduced.png")});
        Core::BatchRun run(files, out, all, kOptipng, jobs);
        QSignalSpy finished(&run, &Core::BatchRun::finished);
        run.start();
        // finished may already have come while start() ran; wait only when it has not.
        QVERIFY(!finished.isEmpty() || finished.wait(120000));
        for (int i = 0; i < sources.size(); ++i)
            QVERIFY2(!run.outcome(i).failed(), qPrintable(run.outcome(i).reason()));
        QCOMPARE(run.outcome(sources.size()).reason(), QStringLiteral("the output folder's disk is full"));
        QCOMPARE(workFolders(out), QStringList());
    }
}

// The optimiser itself runs out of room for its new file beside the copy: the reason is the
// full disk, not the optimiser's failure. Files that ran out of room only because others ran
// beside them are done again alone, so two jobs reduce as many files as one.
void TestOutputPlacement::optimiserOutOfRoom()
{
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("small disk"));
    const SmallDisk disk(out);
    if (!disk.mounted())
        QSKIP("mounting a small file system needs root, and a system that allows it");

    // Stored without compression, each is about 1 MB and shrinks to about a quarter: the
    // disk holds a few outputs, then only the copy and not the optimiser's new file.
    QDir().mkpath(root.path(QStringLiteral("in")));
    QList<Core::BatchRun::File> files;
    QStringList sources;
    // Rows are a gradient mixed with a little xorshift noise, so each 580 x 580 x 3 image (about 1
    // MB stored) compresses to part of its size and not to almost nothing; the seed differs by
    // file.
    for (int i = 0; i < 6; ++i) {
        QImage image(580, 580, QImage::Format_RGB888);
        quint32 noise = 2463534242u + quint32(i);
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // noise % 8 adds 0 to 7 to the gradient, and & 255 keeps the sum in one byte.
                const int v = (x * 7 + y * 3 + int(noise % 8)) & 255;
                row[3 * x] = uchar(v);
                row[3 * x + 1] = uchar(v * 3);
                row[3 * x + 2] = uchar(x ^ y);
            }
        }
        sources << root.path(QStringLiteral("in/f%1.png").arg(i));
        QVERIFY(image.save(sources.constLast(), "PNG", 100));
        files.append({sources.constLast(), QStringLiteral("f%1_reduced.png").arg(i)});
    }

    QList<int> reducedByJobs;
    for (const int jobs : {1, 2}) {
        for (const QString& name : QDir(out).entryList(QDir::Files))
            QVERIFY(QFile::remove(QDir(out).filePath(name)));
        Core::BatchRun run(files, out, sources, kOptipng, jobs);
        QSignalSpy finished(&run, &Core::BatchRun::finished);
        QSignalSpy fileFinished(&run, &Core::BatchRun::fileFinished);
        run.start();
        QVERIFY(!finished.isEmpty() || finished.wait(120000));
        // Every file reports its end once, whether reduced or not.
        QCOMPARE(fileFinished.size(), sources.size());
        int reduced = 0;
        for (int i = 0; i < sources.size(); ++i) {
            if (!run.outcome(i).failed()) {
                ++reduced;
                QVERIFY(QFileInfo::exists(run.outcome(i).output));
            } else {
                QCOMPARE(run.outcome(i).reason(), QStringLiteral("the output folder's disk is full"));
            }
        }
        // The disk must fit some outputs but not all, or the row would prove nothing.
        QVERIFY2(reduced > 0 && reduced < sources.size(), qPrintable(QString::number(jobs)));
        QCOMPARE(workFolders(out), QStringList());
        reducedByJobs.append(reduced);
    }
    // A file that failed only for room its neighbour took is done again alone, so two jobs reduce
    // at least as many files as one.
    QVERIFY2(reducedByJobs.at(1) >= reducedByJobs.at(0),
        qPrintable(QStringLiteral("%1 with two jobs, %2 with one").arg(reducedByJobs.at(1)).arg(reducedByJobs.at(0))));
}

void TestOutputPlacement::recordedPlacement_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<QString>("there");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("error");
    QTest::addColumn<Core::NameClaim>("claim");
    using Core::NameClaim;
    // Each case runs with records kept in a records folder and without it; row returns the new
    // row's address so the values can be streamed into it.
    for (const bool inFolder : {false, true}) {
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(QLatin1String(name) + (inFolder ? " (records folder)" : "")));
        };
        *row("a free name") << inFolder << "nothing" << false << 0 << NameClaim::Free;
        *row("the same source's output") << inFolder << "own" << false << 0 << NameClaim::Own;
        *row("the same tree, moved") << inFolder << "moved" << false << 0 << NameClaim::Own;
        *row("another source's output") << inFolder << "other" << false << EEXIST << NameClaim::OtherSource;
        *row("another source's output, overwrite") << inFolder << "other" << true << EEXIST << NameClaim::OtherSource;
        *row("a file with no record") << inFolder << "plain" << false << EEXIST << NameClaim::Unrecorded;
        *row("a file with no record, overwrite") << inFolder << "plain" << true << 0 << NameClaim::Unrecorded;
        *row("an output written over in place") << inFolder << "rewritten" << false << EEXIST << NameClaim::Unrecorded;
        *row("an output written over in place, its size kept")
            << inFolder << "rewritten, same size" << false << EEXIST << NameClaim::Unrecorded;
        *row("a link, overwrite") << inFolder << "link" << true << 0 << NameClaim::Unrecorded;
        *row("a folder") << inFolder << "folder" << true << EISDIR << NameClaim::Unrecorded;
    }
}

// The batch's placement takes a name only where what has it allows: a free name, the same
// source's output (by its path, or by its path in the layout and its content), or with
// overwrite a file with no record; never another source's output. The record arrives with
// the output, and is read back as it was written.
void TestOutputPlacement::recordedPlacement()
{
    QFETCH(bool, inFolder);
    QFETCH(QString, there);
    QFETCH(bool, overwrite);
    QFETCH(int, error);
    QFETCH(Core::NameClaim, claim);
    const RecordsInFolder records(inFolder);
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    const QString name = QStringLiteral("sub/x_reduced.png");
    const QString target = out + QLatin1Char('/') + name;
    const QString source = root.path(QStringLiteral("photos/sub/x.png"));
    const QString victim = root.file(QStringLiteral("victim"), "keep");
    const QByteArray bytes("the source's bytes");
    // Each setup placement goes through placeAs with its own OutputPlacement, as an earlier run
    // would.
    if (there == QLatin1String("own") || there.startsWith(QLatin1String("rewritten")))
        QCOMPARE(placeAs(out, name, source, bytes).error, 0);
    else if (there == QLatin1String("moved"))
        QCOMPARE(placeAs(out, name, root.path(QStringLiteral("old/sub/x.png")), bytes).error, 0);
    else if (there == QLatin1String("other"))
        QCOMPARE(placeAs(out, name, root.path(QStringLiteral("other/x.png")), "other bytes").error, 0);
    else if (there == QLatin1String("plain"))
        root.file(QStringLiteral("out/") + name, "made by hand");
    else if (there == QLatin1String("link"))
        QVERIFY(QFile::link(victim, root.folder(QStringLiteral("out/sub")) + QStringLiteral("/x_reduced.png")));
    else if (there == QLatin1String("folder"))
        root.folder(QStringLiteral("out/") + name);
    if (there == QLatin1String("rewritten"))
        writeFile(target, "edited");
    // Zeros of the same length replace the content, so the size matches the record but the hash
    // does not.
    if (there == QLatin1String("rewritten, same size")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(QByteArray(bytes.size(), '\0')) == bytes.size());
    }
    // Taken after the setup, since a refused placement must change nothing at all.
    const QMap<QString, QByteArray> before = root.snapshot();

    const Placed placed = placeAs(out, name, source, bytes, overwrite);
    QCOMPARE(placed.error, error);
    QCOMPARE(placed.claim, claim);
    const Core::OutputRecords::NameState state = Core::OutputRecords::lookAt(out, name);
    if (error == 0) {
        QCOMPARE(TemporaryFolder::contents(target), bytes);
        QVERIFY(state.record);
        QCOMPARE(state.record->source, source);
        // Besides the absolute source, the record keeps its path in the layout, here sub/x.png.
        QCOMPARE(state.record->relativeSource, QStringLiteral("sub/x.png"));
        QCOMPARE(state.record->hash, Core::Provenance::hashOf(bytes));
        QCOMPARE(state.record->outputSize, bytes.size());
        struct stat placed
        {
        };
        // The record's output time must match the placed file's mtime to the nanosecond.
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &placed), 0);
        QVERIFY(state.record->outputTimeKnown);
        QCOMPARE(state.record->outputModifiedSeconds, qint64(placed.st_mtim.tv_sec));
        QCOMPARE(state.record->outputModifiedNanoseconds, qint64(placed.st_mtim.tv_nsec));
    } else {
        QCOMPARE(root.snapshot(), before);
    }
    // found names the holder of the name; it is checked only where another source holds it.
    if (claim == Core::NameClaim::OtherSource)
        QCOMPARE(placed.found->source, root.path(QStringLiteral("other/x.png")));
    QCOMPARE(TemporaryFolder::contents(victim), QByteArray("keep"));
    // The records folder stays only where it holds records.
    const bool recorded
        = error == 0 || QStringList {"own", "moved", "other", "rewritten", "rewritten, same size"}.contains(there);
    QCOMPARE(workFolders(out).size(), inFolder && recorded ? 1 : 0);
}

void TestOutputPlacement::racingPlacements_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<bool>("handMade");
    QTest::newRow("a free name") << false << false;
    QTest::newRow("a file with no record, overwrite") << false << true;
    QTest::newRow("a free name (records folder)") << true << false;
    QTest::newRow("a file with no record, overwrite (records folder)") << true << true;
}

// Placements of different sources racing for one name, each with a placement of its own
// as separate processes have: exactly one takes the name, every other is refused naming
// it, and the name holds the winner's bytes and record.
void TestOutputPlacement::racingPlacements()
{
    QFETCH(bool, inFolder);
    QFETCH(bool, handMade);
    const RecordsInFolder records(inFolder);
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    // Eight rounds of six racers, each round on a name of its own.
    constexpr int kRacers = 6;
    for (int round = 0; round < 8; ++round) {
        const QString name = QStringLiteral("r%1_reduced.png").arg(round);
        if (handMade)
            root.file(QStringLiteral("out/") + name, "made by hand");
        Placed placed[kRacers];
        // The latch holds every thread until all six have written their work files, so their
        // placeRecorded calls start together.
        std::latch start(kRacers);
        std::vector<std::thread> racers;
        for (int k = 0; k < kRacers; ++k) {
            racers.emplace_back([&, k] {
                Core::OutputPlacement placement(out);
                const QByteArray work = placement.newWorkName();
                // Each racer's bytes are its index, so the placed file shows who won.
                const QByteArray bytes = QByteArray::number(k);
                Core::Provenance record
                    = Core::Provenance::forSource(root.path(QStringLiteral("in%1/r.png").arg(k)), name, "2");
                record.stamp.size = bytes.size();
                record.hash = Core::Provenance::hashOf(bytes);
                placement.writeWorkFile(work, bytes, 0644);
                start.arrive_and_wait();
                // All race with overwrite, so a hand-made file never keeps the first one out.
                placed[k].error = placement.placeRecorded(work, name, record, true, placed[k].claim, placed[k].found);
            });
        }
        for (std::thread& racer : racers)
            racer.join();
        int winner = -1;
        for (int k = 0; k < kRacers; ++k) {
            if (placed[k].error == 0) {
                // A second success fails here: at most one racer may take the name.
                QCOMPARE(winner, -1);
                winner = k;
            }
        }
        QVERIFY(winner >= 0);
        const QString winnerSource = root.path(QStringLiteral("in%1/r.png").arg(winner));
        for (int k = 0; k < kRacers; ++k) {
            if (k == winner)
                continue;
            // Each loser sees the name taken by another source, and found names the winner's
            // source.
            QCOMPARE(placed[k].error, EEXIST);
            QCOMPARE(placed[k].claim, Core::NameClaim::OtherSource);
            QCOMPARE(placed[k].found->source, winnerSource);
        }
        QCOMPARE(TemporaryFolder::contents(out + QLatin1Char('/') + name), QByteArray::number(winner));
        QCOMPARE(Core::OutputRecords::lookAt(out, name).record->source, winnerSource);
    }
    // With records in a folder exactly one .tamberlow-* entry remains, shared by all placements;
    // otherwise none.
    QCOMPARE(workFolders(out).size(), inFolder ? 1 : 0);
}

// The outputs placed, the window's (place()) and the batch's (placeRecorded()) alike, reach
// the disk in one sync as their run ends, not one by one. A batch output that keeps its
// source's time has it before it is placed, so its record holds that time.
void TestOutputPlacement::outputsReachTheDiskAtTheEnd()
{
    TemporaryFolder root;
    const QString out = root.folder(QStringLiteral("out"));
    const QString source = root.path(QStringLiteral("in/x.png"));
    makePng(source, 1);
    // Access and modification times set to one fixed moment with nanoseconds, so a copied time
    // shows exactly.
    const timespec old[2] = {{981173106, 123456789}, {981173106, 123456789}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), old, 0), 0);
    const auto placement = std::make_shared<Core::OutputPlacement>(out);

    // As the window runs: copy, then finish with an empty ToolEnd, with no record kept.
    Core::FileReduction window(source);
    window.setOutputFolder(out);
    QVERIFY(window.copy(placement, {}));
    window.finish({});
    QCOMPARE(window.outcome().reason(), QString());

    Core::FileReduction batch(source);
    // As the batch runs: a name of its own below out, a record kept, and the source's time kept.
    batch.setOutputFolder(out, QStringLiteral("sub/x_reduced.png"));
    batch.keepRecord(QStringLiteral("2"), false);
    batch.keepSourceTime(true);
    QVERIFY(batch.copy(placement, {}));
    batch.finish({});
    QCOMPARE(batch.outcome().reason(), QString());
    // Nothing has synced while the two were placed; syncOutputs() returns 0 and counts one sync
    // covering both.
    QCOMPARE(placement->syncs(), 0);
    QCOMPARE(placement->syncOutputs(), 0);
    QCOMPARE(placement->syncs(), 1);
    struct stat placed
    {
    };
    QCOMPARE(::stat(QFile::encodeName(batch.outputPath()).constData(), &placed), 0);
    // utimensat's second entry is the modification time, so the placed file carries old[1].
    QCOMPARE(placed.st_mtim.tv_sec, old[1].tv_sec);
    QCOMPARE(placed.st_mtim.tv_nsec, old[1].tv_nsec);
    const std::optional<Core::Provenance> record
        = Core::OutputRecords::lookAt(out, QStringLiteral("sub/x_reduced.png")).record;
    QVERIFY(record && record->outputTimeKnown);
    // The record holds the time the file had once placed, that is the source's own.
    QCOMPARE(record->outputModifiedSeconds, qint64(old[1].tv_sec));
    QCOMPARE(record->outputModifiedNanoseconds, qint64(old[1].tv_nsec));
}

QTEST_MAIN(TestOutputPlacement)
#include "tst_outputplacement.moc"
