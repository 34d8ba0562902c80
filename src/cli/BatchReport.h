#pragma once

#include "core/reduction/FileReduction.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdio>
#include <optional>

namespace Cli {

// What the batch mode prints. On a terminal one progress line rewritten in place, else one
// line per file; with --json one document at the end, with --json-lines one object per
// file and one with the totals. Files are reported in the order given whatever order they
// finish in, so the text does not depend on the number of jobs; a summary follows. Every
// failure is also written to standard error as it is reported, so that it can be kept
// apart from the report; a failure that stops the run is written there once.
class BatchReport
{
public:
    enum class Style { Terminal, Lines, Json, JsonLines };

    BatchReport(std::FILE* out, std::FILE* err, Style style, int terminalWidth = 80);

    // What became of a file that did not fail.
    enum class Kind { Done, UpToDate, WouldReduce };

    // The PNG engine's effort level the run uses, or 0 for the optimiser; the JSON forms
    // name it.
    void setLevel(int level) { m_level = level; }
    // The text report without its line per file and its progress line: the failures and
    // the summary only.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // A line per file also on a terminal, above the progress line.
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // The report of a dry run: what would be done, a line per file also on a terminal.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    // The number of files the report is about; call before anything else.
    void begin(int total);
    void fileStarted(int index, const QString& fileName);
    // The file is done: reduced, failed, left as it was since its copy is up to date, or in
    // a dry run, found to be one the run would reduce.
    void fileFinished(int index, const Core::ReductionOutcome& outcome, Kind kind = Kind::Done);
    // A failure that no file left could escape stops the run: said at once on standard
    // error, once, naming the folder, in place of the line of each file that fails for it.
    void runStopped(Core::ReductionFailure failure, const QString& folder);
    // The end of the run. A run stopped by a signal names it: the files done so far are
    // reported, then a line says that the run was interrupted.
    void runFinished(const QString& interruptedBy = {});

    // Sizes as people read them: bytes below a KiB, else KiB, MiB or GiB with one decimal.
    static QString humanSize(qint64 bytes);
    // How much smaller after is than before, with one decimal and never "-0.0".
    static QString savedPercentText(qint64 before, qint64 after);

private:
    struct Result
    {
        Core::ReductionOutcome outcome;
        Kind kind = Kind::Done;
    };

    QString fileLine(const Result& result, int position) const;
    QString summary(const QString& interruptedBy) const;
    QString notDoneLine(const QString& interruptedBy) const;
    QJsonObject fileObject(const Result& result) const;
    QJsonValue levelValue() const;
    QJsonObject totalsObject(const QString& interruptedBy) const;
    void reportInOrder(bool skipUnfinished);
    void report(int index);
    void write(std::FILE* stream, const QString& text);
    bool showsProgress() const;
    bool showsFileLines() const;
    void showProgress();
    void clearProgress();

    std::FILE* m_out;
    std::FILE* m_err;
    Style m_style;
    int m_width;
    int m_total = 0;
    int m_level = 0;
    bool m_quiet = false;
    bool m_verbose = false;
    bool m_dryRun = false;
    // The failure that stopped the run, None while it goes on.
    Core::ReductionFailure m_stoppedBy = Core::ReductionFailure::None;
    int m_done = 0;
    qint64 m_saved = 0;
    QString m_current;
    bool m_progressShown = false;
    int m_reportedUpTo = 0;
    QList<std::optional<Result>> m_results;
};

} // namespace Cli
