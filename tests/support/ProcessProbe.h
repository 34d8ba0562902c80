#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// Processes as the suites watch them from outside, through /proc.

// True once the process has ended: gone, or a zombie that its new parent has yet to
// reap. Waits a little for the kernel to deliver a kill.
bool processEnded(pid_t pid);

// The children of a process with this name, as the system keeps it (its first 15 bytes).
QList<pid_t> childProcesses(pid_t parent, const QByteArray& name);

// The bytes a process has read so far, from files, pipes and sockets alike; -1 when it
// cannot be told.
qint64 bytesRead(pid_t pid);
