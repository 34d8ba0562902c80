#include "cli/BatchReport.h"

#include "core/BatchRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

struct Totals
{
    int reduced = 0;
    qint64 before = 0;
    qint64 after = 0;
};

Totals totalsOf(const QList<ReductionOutcome>& outcomes)
{
    Totals totals;
    for (const ReductionOutcome& outcome : outcomes) {
        if (!outcome.reduced())
            continue;
        ++totals.reduced;
        totals.before += outcome.sizeBefore;
        totals.after += outcome.sizeAfter;
    }
    return totals;
}

double savedPercent(qint64 before, qint64 after)
{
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
    return size < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(size);
}

} // namespace

BatchReport::BatchReport(std::FILE* out, Style style, int terminalWidth)
    : m_out(out)
    , m_style(style)
    , m_width(std::max(20, terminalWidth))
{
}

void BatchReport::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}

QString BatchReport::fileLine(const ReductionOutcome& outcome, int position, int total)
{
    QString line = QStringLiteral("[%1/%2] %3").arg(position).arg(total).arg(shown(outcome.source));
    if (!outcome.reduced())
        return line + QStringLiteral(": ") + outcome.reason();
    return line
        + QStringLiteral(" -> %1: %2 -> %3 bytes (-%4%)")
              .arg(shown(outcome.output))
              .arg(outcome.sizeBefore)
              .arg(outcome.sizeAfter)
              .arg(savedPercent(outcome.sizeBefore, outcome.sizeAfter), 0, 'f', 1);
}

QString BatchReport::summary(const QList<ReductionOutcome>& outcomes)
{
    if (outcomes.isEmpty())
        return QStringLiteral("No files to reduce.\n");
    const Totals totals = totalsOf(outcomes);
    QString text = QStringLiteral("Reduced %1 of %2 %3: %4 bytes before, %5 bytes after, %6% saved.\n")
                       .arg(totals.reduced)
                       .arg(outcomes.size())
                       .arg(filesWord(outcomes.size()))
                       .arg(totals.before)
                       .arg(totals.after)
                       .arg(savedPercent(totals.before, totals.after), 0, 'f', 1);
    const qsizetype failed = outcomes.size() - totals.reduced;
    if (failed == 0)
        return text;
    text += QStringLiteral("%1 %2 could not be reduced:\n").arg(failed).arg(filesWord(failed));
    for (const ReductionOutcome& outcome : outcomes) {
        if (!outcome.reduced())
            text += QStringLiteral("  ") + shown(outcome.source) + QStringLiteral(": ") + outcome.reason()
                + QLatin1Char('\n');
    }
    return text;
}

QByteArray BatchReport::json(const QList<ReductionOutcome>& outcomes, int level)
{
    QJsonArray files;
    for (const ReductionOutcome& outcome : outcomes) {
        files.append(QJsonObject {
            {QStringLiteral("source"), outcome.source},
            {QStringLiteral("output"), outcome.output},
            {QStringLiteral("sizeBefore"), sizeValue(outcome.sizeBefore)},
            {QStringLiteral("sizeAfter"), sizeValue(outcome.sizeAfter)},
            {QStringLiteral("reason"), outcome.reduced() ? QJsonValue(QJsonValue::Null) : QJsonValue(outcome.reason())},
            {QStringLiteral("reason_code"),
                outcome.reduced() ? QJsonValue(QJsonValue::Null) : QJsonValue(reasonCode(outcome.failure))},
            {QStringLiteral("method"), outcome.reduced() ? QJsonValue(outcome.method) : QJsonValue(QJsonValue::Null)},
        });
    }
    const Totals totals = totalsOf(outcomes);
    const QJsonObject totalsObject {
        {QStringLiteral("files"), outcomes.size()},
        {QStringLiteral("reduced"), totals.reduced},
        {QStringLiteral("failed"), outcomes.size() - totals.reduced},
        {QStringLiteral("sizeBefore"), totals.before},
        {QStringLiteral("sizeAfter"), totals.after},
        {QStringLiteral("savedPercent"), savedPercent(totals.before, totals.after)},
    };
    const QJsonValue levelValue = level > 0 ? QJsonValue(level) : QJsonValue(QStringLiteral("optipng"));
    return QJsonDocument(QJsonObject {{QStringLiteral("level"), levelValue}, {QStringLiteral("files"), files},
                             {QStringLiteral("totals"), totalsObject}})
        .toJson(QJsonDocument::Indented);
}

void BatchReport::showProgress(const BatchRun& run)
{
    QString line = QStringLiteral("%1/%2 done, %3 saved  %4")
                       .arg(m_done)
                       .arg(run.count())
                       .arg(QLocale::c().formattedDataSize(m_saved))
                       .arg(m_current);
    if (line.size() >= m_width)
        line = line.left(m_width - 2) + QChar(0x2026);
    write(QStringLiteral("\r\x1b[K") + line);
}

void BatchReport::fileStarted(const BatchRun& run, int index)
{
    if (m_style != Style::Terminal)
        return;
    m_current = shown(run.fileName(index));
    showProgress(run);
}

void BatchReport::fileFinished(const BatchRun& run, int index)
{
    ++m_done;
    const ReductionOutcome& outcome = run.outcome(index);
    if (outcome.reduced())
        m_saved += outcome.sizeBefore - outcome.sizeAfter;
    if (m_style == Style::Terminal) {
        showProgress(run);
        return;
    }
    if (m_style != Style::Lines)
        return;
    // Lines come out in list order: a file that ends early waits for those before it.
    if (m_finished.size() != run.count())
        m_finished = QList<bool>(run.count(), false);
    m_finished[index] = true;
    while (m_printedUpTo < run.count() && m_finished.at(m_printedUpTo)) {
        write(fileLine(run.outcome(m_printedUpTo), m_printedUpTo + 1, run.count()) + QLatin1Char('\n'));
        ++m_printedUpTo;
    }
}

void BatchReport::runFinished(const BatchRun& run)
{
    QList<ReductionOutcome> outcomes;
    outcomes.reserve(run.count());
    for (int i = 0; i < run.count(); ++i)
        outcomes.append(run.outcome(i));
    if (m_style == Style::Json) {
        write(QString::fromUtf8(json(outcomes, m_level)));
        return;
    }
    if (m_style == Style::Terminal && run.count() > 0)
        write(QStringLiteral("\r\x1b[K"));
    write(summary(outcomes));
}
