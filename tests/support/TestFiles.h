#pragma once

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QStringList>

class TemporaryFolder;

// Files and lists as the suites make and read them.

// A file the project ships, from its resources folder.
QString resource(const QString& name);

// Writes a file holding data, with the permissions when they are given.
void writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions = {});

// Writes a shell script that anyone may run, such as a stand-in for the optimiser: the
// "#!/bin/sh" line, then the body. False when it cannot be written.
bool writeScript(const QString& path, const QByteArray& body);

// A PNG stored without compression, so the optimiser always makes it smaller: a smaller
// output shows that the optimiser ran on it. The folders on its way are made; each seed
// gives other pixels.
void makePng(const QString& path, int seed, QSize size = {24, 24});

// Programs that cannot start, in folder: "plain.txt", a script that may not be run, and
// "folder", a folder. False when they cannot be made.
bool makeUnstartablePrograms(const QString& folder);

// True when both files are PNGs holding the same pixels, as the exact check reads them;
// otherwise the check's reason is logged.
bool samePixels(const QString& a, const QString& b);

// Paths relative to the test's folder, so expectations read as trees; paths outside it
// stay as they are.
QStringList relative(const TemporaryFolder& root, const QStringList& paths);
