/*
 * Watches processes from outside through /proc. processEnded polls the process for about a second.
 * childProcesses scans every numeric /proc entry for a matching name and parent. bytesRead reads
 * the process's rchar counter. Files that cannot be read come back empty, so a process that has
 * vanished matches nothing.
 */
#include "ProcessProbe.h"

#include "TemporaryFolder.h"

#include <QDir>
#include <QString>
#include <QThread>

#include <csignal>

namespace {

// The fields of /proc/PID/stat after the name, which is in parentheses and may hold
// anything: state, parent, ...
QList<QByteArray> statusAfterName(const QByteArray& stat)
{
    // The last ')' is used because the name itself may contain ')'; the +2 skips ") " to reach the
    // state field.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

} // namespace

bool processEnded(pid_t pid)
{
    // 50 tries of 20 ms each, about one second in all.
    for (int k = 0; k < 50; ++k) {
        // Signal 0 delivers nothing; it only tests whether the process can be signalled.
        if (::kill(pid, 0) != 0)
            return true;
        const QByteArray stat = TemporaryFolder::contents(QStringLiteral("/proc/%1/stat").arg(pid));
        if (statusAfterName(stat).value(0) == "Z")
            return true;
        QThread::msleep(20);
    }
    return false;
}

QList<pid_t> childProcesses(pid_t parent, const QByteArray& name)
{
    QList<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = TemporaryFolder::contents(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray comm = stat.mid(stat.indexOf('(') + 1, stat.lastIndexOf(')') - stat.indexOf('(') - 1);
        // The kernel keeps only the first 15 bytes of a name, so the name is cut the same way. The
        // parent is the second field after the name.
        if (comm == name.left(15) && statusAfterName(stat).value(1).toInt() == parent)
            children.append(pid);
    }
    return children;
}

qint64 bytesRead(pid_t pid)
{
    for (const QByteArray& line : TemporaryFolder::contents(QStringLiteral("/proc/%1/io").arg(pid)).split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // Also -1 when the io file cannot be read, for example because the process is gone.
    return -1;
}
