#pragma once

#include <QStringList>

class QProcess;

// Root passes the permission checks that users fail, so a suite running as root runs
// some of its test functions again in a copy of itself that has become user nobody
// (setpriv, supplementary groups dropped). The copy's output and errors are merged; its
// environment (the system's unless set) and working folder are the caller's to set
// beforehand. False when the copy did not end within two minutes.
bool runCopyAsNobody(QProcess& copy, const QStringList& arguments);

// True in such a copy.
bool isUnprivilegedCopy();

// True when user nobody may run the program at path: a build folder below a private
// folder (such as root's home) is out of its reach.
bool nobodyCanRun(const QString& path);

// Runs the current test function (its current data row, if any) again in a copy as
// nobody, with TMPDIR and HOME at /tmp, and checks that it passed there. Returns why the
// copy could not run as nobody, for the caller to skip with; empty when it ran.
QString runThisTestAsNobody();

// For a test of permissions, at its start: true when it goes on here, as a user who is not
// root. As root it runs the test again as nobody instead (runThisTestAsNobody(), once it
// has made sure that nobody may run program, when one is given), skips it when that cannot
// be done, and answers false.
bool goesOnAsUser(const QString& program = {});
