/*
 * Turns the per-file outcomes of a batch run into output in one of four styles: plain lines, a
 * terminal with a progress line redrawn in place, one JSON document at the end, or one JSON object
 * per line. begin(total) makes an empty slot for each file, and it must come before any
 * fileFinished, whose index picks the slot. reportInOrder prints filled slots strictly in their
 * given order, so a file that ends early waits for those before it. runStopped records the first
 * run-level failure, so that files failing for that same reason are not each repeated on standard
 * error. runFinished flushes what is left, skipping slots that were never filled, then writes the
 * summary or the JSON totals.
 */
#include "cli/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace Cli {

namespace {

// Tallies over the filled slots only; failed() is not counted directly but is whatever is neither
// reduced, up to date nor planned.
struct Totals
{
    int known = 0;
    int reduced = 0;
    int upToDate = 0;
    int planned = 0;
    // before and after add up only the files actually reduced, never failed, skipped or planned
    // ones.
    qint64 before = 0;
    qint64 after = 0;

    int failed() const { return known - reduced - upToDate - planned; }
};

double savedPercent(qint64 before, qint64 after)
{
    // Example: before 200, after 150 gives 25.0; an output larger than its source gives a negative
    // figure; a before of 0 gives 0 rather than dividing by zero.
    return before > 0 ? 100.0 * static_cast<double>(before - after) / static_cast<double>(before) : 0.0;
}

QString filesWord(qsizetype n)
{
    return n == 1 ? QStringLiteral("file") : QStringLiteral("files");
}

// A path as the report shows it: a control character (a name may hold a line break) is
// written as an escape, so that each file keeps to its one line.
QString shown(const QString& path)
{
    QString text;
    text.reserve(path.size());
    for (const QChar c : path) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            text += QStringLiteral("\\n");
        else if (code == u'\r')
            text += QStringLiteral("\\r");
        else if (code == u'\t')
            text += QStringLiteral("\\t");
        else if (code < 0x20 || code == 0x7f)
            text += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

QJsonValue sizeValue(qint64 size)
{
    // A negative size is written as JSON null rather than as a number.
    return size < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(size);
}

} // namespace

BatchReport::BatchReport(std::FILE* out, std::FILE* err, Style style, int terminalWidth)
    : m_out(out)
    , m_err(err)
    , m_style(style)
    , m_width(std::max(20, terminalWidth))
{
}

QString BatchReport::humanSize(qint64 bytes)
{
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    double value = std::abs(static_cast<double>(bytes));
    // Below one KiB the exact byte count is shown, e.g. 1023 gives "1023 B".
    if (value < 1024)
        return sign + QString::number(std::abs(bytes)) + QStringLiteral(" B");
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    value /= 1024;
    // Moves up while the rounded figure would read 1024.0 or more.
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return sign + QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString BatchReport::savedPercentText(qint64 before, qint64 after)
{
    const QString text = QString::number(savedPercent(before, after), 'f', 1);
    // A tiny growth, such as 10000 to 10001 bytes, rounds to "-0.0"; it is shown as 0.0 so the
    // sign does not suggest a change.
    return text == QLatin1String("-0.0") ? QStringLiteral("0.0") : text;
}

void BatchReport::write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushed after each write so that standard output and standard error lines appear in the
    // order they were written.
    std::fflush(stream);
}

void BatchReport::begin(int total)
{
    m_total = total;
    // One empty slot per file.
    m_results = QList<std::optional<Result>>(total);
}

QString BatchReport::fileLine(const Result& result, int position) const
{
    const Core::ReductionOutcome& outcome = result.outcome;
    // position is 1-based, e.g. "[3/10]".
    QString line = QStringLiteral("[%1/%2] %3").arg(position).arg(m_total).arg(shown(outcome.source));
    if (outcome.failed())
        return line + QStringLiteral(": ") + shown(outcome.reason());
    line += QStringLiteral(" -> %1: ").arg(shown(outcome.output));
    if (result.kind == Kind::UpToDate)
        return line + QStringLiteral("up to date");
    if (result.kind == Kind::WouldReduce)
        return line + QStringLiteral("would be reduced");
    const QString saved = savedPercentText(outcome.sizeBefore, outcome.sizeAfter);
    QString change;
    // The saved percentage is turned into a size change with the opposite sign: 25.0 saved shows
    // "-25.0%", -3.2 saved shows "+3.2%".
    if (saved == QLatin1String("0.0"))
        change = QStringLiteral("0.0%");
    else if (saved.startsWith(QLatin1Char('-')))
        change = QLatin1Char('+') + saved.mid(1) + QLatin1Char('%');
    else
        change = QLatin1Char('-') + saved + QLatin1Char('%');
    return line
        + QStringLiteral("%1 -> %2 (%3)").arg(humanSize(outcome.sizeBefore), humanSize(outcome.sizeAfter), change);
}

QJsonValue BatchReport::levelValue() const
{
    // A level of 0 or less is written as the string "optipng" instead of a number.
    return m_level > 0 ? QJsonValue(m_level) : QJsonValue(QStringLiteral("optipng"));
}

QJsonObject BatchReport::fileObject(const Result& result) const
{
    const Core::ReductionOutcome& outcome = result.outcome;
    QString status = QStringLiteral("reduced");
    QJsonValue reason(QJsonValue::Null);
    QJsonValue reasonCodeValue(QJsonValue::Null);
    // A failure takes precedence over the kind, so a failed file is "failed" whatever kind it was
    // given.
    if (outcome.failed()) {
        status = QStringLiteral("failed");
        reason = outcome.reason();
        reasonCodeValue = Core::reasonCode(outcome.failure);
    } else if (result.kind == Kind::UpToDate) {
        status = QStringLiteral("skipped");
        reason = QStringLiteral("up to date");
        reasonCodeValue = QStringLiteral("up_to_date");
    } else if (result.kind == Kind::WouldReduce) {
        status = QStringLiteral("planned");
    }
    return QJsonObject {
        {QStringLiteral("source"), outcome.source},
        // A folder the walk left out has none.
        {QStringLiteral("output"),
            outcome.output.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(outcome.output)},
        {QStringLiteral("status"), status},
        {QStringLiteral("sizeBefore"), sizeValue(outcome.sizeBefore)},
        {QStringLiteral("sizeAfter"), sizeValue(outcome.sizeAfter)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("reason_code"), reasonCodeValue},
        {QStringLiteral("method"),
            !outcome.failed() && result.kind == Kind::Done ? QJsonValue(outcome.method) : QJsonValue(QJsonValue::Null)},
    };
}

namespace {

template<class Results> Totals totalsOf(const Results& results)
{
    Totals totals;
    for (const auto& result : results) {
        if (!result)
            continue;
        // known counts every filled slot, failed ones included, which is what failed() subtracts
        // from.
        ++totals.known;
        if (result->outcome.failed())
            continue;
        if (result->kind == BatchReport::Kind::UpToDate) {
            ++totals.upToDate;
            continue;
        }
        if (result->kind == BatchReport::Kind::WouldReduce) {
            ++totals.planned;
            continue;
        }
        ++totals.reduced;
        totals.before += result->outcome.sizeBefore;
        totals.after += result->outcome.sizeAfter;
    }
    return totals;
}

} // namespace

QJsonObject BatchReport::totalsObject(const QString& interruptedBy) const
{
    const Totals totals = totalsOf(m_results);
    QJsonObject object {
        {QStringLiteral("files"), totals.known},
        {QStringLiteral("reduced"), totals.reduced},
        {QStringLiteral("skipped"), totals.upToDate},
        {QStringLiteral("failed"), totals.failed()},
        {QStringLiteral("sizeBefore"), totals.before},
        {QStringLiteral("sizeAfter"), totals.after},
        {QStringLiteral("savedPercent"), savedPercent(totals.before, totals.after)},
    };
    // "planned" is present only in a dry run.
    if (m_dryRun)
        object.insert(QStringLiteral("planned"), totals.planned);
    if (!interruptedBy.isEmpty())
        object.insert(QStringLiteral("interrupted"), interruptedBy);
    if (m_stoppedBy != Core::ReductionFailure::None)
        object.insert(QStringLiteral("stopped"), Core::reasonCode(m_stoppedBy));
    // notDone is the number of slots never filled, and appears only when a signal or a run-level
    // failure cut the run short.
    if (!interruptedBy.isEmpty() || m_stoppedBy != Core::ReductionFailure::None)
        object.insert(QStringLiteral("notDone"), m_total - totals.known);
    return object;
}

QString BatchReport::summary(const QString& interruptedBy) const
{
    const Totals totals = totalsOf(m_results);
    QString text;
    // With no results but an interruption, this line stays empty and only the not-done line is
    // written.
    if (totals.known == 0) {
        if (interruptedBy.isEmpty())
            text = QStringLiteral("No files to reduce.\n");
    } else if (m_dryRun) {
        text = QStringLiteral("Would reduce %1 of %2 %3")
                   .arg(totals.planned)
                   .arg(totals.known)
                   .arg(filesWord(totals.known));
        if (totals.upToDate > 0)
            text += QStringLiteral(", %1 already up to date").arg(totals.upToDate);
        text += QStringLiteral(".\n");
    } else {
        text = QStringLiteral("Reduced %1 of %2 %3").arg(totals.reduced).arg(totals.known).arg(filesWord(totals.known));
        if (totals.upToDate > 0)
            text += QStringLiteral(", %1 already up to date").arg(totals.upToDate);
        text += QStringLiteral(": %1 before, %2 after, %3% saved.\n")
                    .arg(humanSize(totals.before), humanSize(totals.after),
                        savedPercentText(totals.before, totals.after));
    }
    const int failed = totals.failed();
    if (failed > 0) {
        text += QStringLiteral("%1 %2 %3 be reduced:\n")
                    .arg(failed)
                    .arg(filesWord(failed), m_dryRun ? QStringLiteral("would not") : QStringLiteral("could not"));
        for (const std::optional<Result>& result : m_results) {
            if (result && result->outcome.failed())
                text += QStringLiteral("  ") + shown(result->outcome.source) + QStringLiteral(": ")
                    + shown(result->outcome.reason()) + QLatin1Char('\n');
        }
    }
    return text + notDoneLine(interruptedBy);
}

// What a run cut short left undone, and why: a signal, or a failure no file could escape.
QString BatchReport::notDoneLine(const QString& interruptedBy) const
{
    const int notDone = m_total - totalsOf(m_results).known;
    QString cause;
    if (!interruptedBy.isEmpty())
        cause = QStringLiteral("Interrupted by ") + interruptedBy;
    else if (m_stoppedBy != Core::ReductionFailure::None && notDone > 0)
        cause = QStringLiteral("Stopped, ") + Core::reasonText(m_stoppedBy);
    if (cause.isEmpty())
        return {};
    return QStringLiteral("%1: %2 of %3 %4 not done.\n")
        .arg(cause)
        .arg(notDone)
        .arg(m_total)
        .arg(m_total == 1 ? QStringLiteral("file was") : QStringLiteral("files were"));
}

// A dry run works on no file, and shows each on its line also on a terminal.
bool BatchReport::showsProgress() const
{
    return m_style == Style::Terminal && !m_quiet && !m_dryRun;
}

bool BatchReport::showsFileLines() const
{
    if (m_quiet)
        return false;
    // Plain lines always show each file unless quiet; a terminal does so only when verbose or in a
    // dry run; the JSON styles never do.
    return m_style == Style::Lines || (m_style == Style::Terminal && (m_verbose || m_dryRun));
}

void BatchReport::showProgress()
{
    QString line
        = QStringLiteral("%1/%2 done, %3 saved  %4").arg(m_done).arg(m_total).arg(humanSize(m_saved)).arg(m_current);
    // Example: with a width of 80, a longer line keeps 78 characters plus an ellipsis, staying one
    // column short of the edge.
    if (line.size() >= m_width)
        line = line.left(m_width - 2) + QChar(0x2026);
    // The carriage return goes back to the start of the row and ESC [ K erases the rest of it, so
    // each update overwrites the last.
    write(m_out, QStringLiteral("\r\x1b[K") + line);
    m_progressShown = true;
}

void BatchReport::clearProgress()
{
    if (!m_progressShown)
        return;
    write(m_out, QStringLiteral("\r\x1b[K"));
    m_progressShown = false;
}

void BatchReport::fileStarted(int, const QString& fileName)
{
    if (!showsProgress())
        return;
    m_current = shown(fileName);
    showProgress();
}

void BatchReport::fileFinished(int index, const Core::ReductionOutcome& outcome, Kind kind)
{
    ++m_done;
    // A running total of saved bytes for the progress line; it can go negative when outputs grew.
    if (!outcome.failed() && kind == Kind::Done)
        m_saved += outcome.sizeBefore - outcome.sizeAfter;
    // The slot is filled before reportInOrder runs, so this file, and any later ones already
    // waiting on it, may print now.
    m_results[index] = Result {outcome, kind};
    reportInOrder(false);
    if (showsProgress())
        showProgress();
}

void BatchReport::runStopped(Core::ReductionFailure failure, const QString& folder)
{
    // Only the first stop is kept; later calls neither change it nor write again.
    if (m_stoppedBy != Core::ReductionFailure::None)
        return;
    m_stoppedBy = failure;
    // The progress row is cleared first so the message is not printed over it.
    if (m_style == Style::Terminal)
        clearProgress();
    write(m_err, QStringLiteral("tamberlow: %1: %2; the run stops\n").arg(Core::reasonText(failure), shown(folder)));
}

// Files are reported in the order given: one that ends early waits for those before it.
// At the end of an interrupted run the files that never finished are passed over.
void BatchReport::reportInOrder(bool skipUnfinished)
{
    // Example: with three files and slots 0 and 2 filled, the first call prints 0 and halts at the
    // empty slot 1; once 1 fills, it prints 1 and 2. With skipUnfinished, an empty slot is passed
    // over without output.
    while (m_reportedUpTo < m_total && (m_results.at(m_reportedUpTo) || skipUnfinished)) {
        if (m_results.at(m_reportedUpTo))
            report(m_reportedUpTo);
        ++m_reportedUpTo;
    }
}

void BatchReport::report(int index)
{
    const Result& result = *m_results.at(index);
    // A terminal shows standard error on the progress line's row: that line goes first.
    if (m_style == Style::Terminal && (showsFileLines() || result.outcome.failed()))
        clearProgress();
    // The run's own failure has been said once for every file.
    if (result.outcome.failed() && result.outcome.failure != m_stoppedBy)
        write(m_err,
            QStringLiteral("tamberlow: %1: %2\n").arg(shown(result.outcome.source), shown(result.outcome.reason())));
    // The Json style prints nothing per file; its array is built in runFinished.
    if (showsFileLines())
        write(m_out, fileLine(result, index + 1) + QLatin1Char('\n'));
    else if (m_style == Style::JsonLines)
        write(m_out, QString::fromUtf8(QJsonDocument(fileObject(result)).toJson(QJsonDocument::Compact)) + '\n');
}

void BatchReport::runFinished(const QString& interruptedBy)
{
    // Flushes the files still waiting, passing over any that never finished, before the final
    // output.
    reportInOrder(true);
    switch (m_style) {
    case Style::Json: {
        QJsonArray files;
        // Files that never finished are left out of the array.
        for (const std::optional<Result>& result : std::as_const(m_results)) {
            if (result)
                files.append(fileObject(*result));
        }
        QJsonObject document {{QStringLiteral("level"), levelValue()}, {QStringLiteral("files"), files},
            {QStringLiteral("totals"), totalsObject(interruptedBy)}};
        if (m_dryRun)
            document.insert(QStringLiteral("dryRun"), true);
        write(m_out, QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
        return;
    }
    case Style::JsonLines: {
        QJsonObject totals {
            {QStringLiteral("level"), levelValue()}, {QStringLiteral("totals"), totalsObject(interruptedBy)}};
        if (m_dryRun)
            totals.insert(QStringLiteral("dryRun"), true);
        write(m_out, QString::fromUtf8(QJsonDocument(totals).toJson(QJsonDocument::Compact)) + '\n');
        return;
    }
    case Style::Terminal:
        clearProgress();
        break;
    case Style::Lines:
        break;
    }
    // The Lines and Terminal styles end with the text summary; the JSON styles returned above.
    write(m_out, summary(interruptedBy));
}

} // namespace Cli
