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
