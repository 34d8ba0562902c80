#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// What a finished run of the program left: exit status -1 when it did not end by itself
// within two minutes.
struct BatchResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The built program run as a user runs it from a console without a display: in a working
// folder, with a home of its own.
class BatchProgram
{
public:
    BatchProgram(const QString& workingFolder, const QString& home, const QString& program = builtProgram());

    static QString builtProgram();
    // Copies the built program and the engine's worker into folder; returns the copy's
    // path, empty when it cannot be made.
    static QString copiedTo(const QString& folder);
    // The copy with a stand-in optimiser beside it, a shell script with this body.
    static QString withOptimiser(const QString& folder, const QByteArray& scriptBody);

    // A line of a stand-in optimiser's script that runs command when the optimiser works on
    // the copy of source: it is only ever given a copy's bare name, so the copy is told by
    // its bytes.
    static QByteArray whenWorkingOn(const QString& source, const QByteArray& command);
    // A stand-in optimiser's whole script: the real optimiser at once on the copy of first,
    // and on every other copy only once the file flag exists.
    static QByteArray othersWaitFor(const QString& first, const QString& flag);

    const QString& program() const { return m_program; }
    QProcessEnvironment environment() const;

    // Runs it to its end with input on its standard input.
    BatchResult run(const QStringList& arguments, const QByteArray& input = {}) const;
    // Starts it and returns at once, for a caller that watches or signals it; its standard
    // input is closed.
    void start(QProcess& process, const QStringList& arguments) const;

private:
    QString m_workingFolder;
    QString m_home;
    QString m_program;
};
