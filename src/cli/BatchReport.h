#pragma once

#include "core/FileReduction.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

class BatchRun;

// What the batch mode prints: on a terminal one progress line rewritten in place, else
// one line per file in list order (so the text does not depend on the number of jobs);
// then a summary. In JSON form nothing but one document at the end.
class BatchReport
{
public:
    enum class Style { Terminal, Lines, Json };

    BatchReport(std::FILE* out, Style style, int terminalWidth = 80);

    // The engine's effort level the run used, or 0 for the optimiser, for the JSON report.
    void setLevel(int level) { m_level = level; }

    void fileStarted(const BatchRun& run, int index);
    void fileFinished(const BatchRun& run, int index);
    void runFinished(const BatchRun& run);

    // One file's line: "[k/n] source -> output: before -> after bytes (-p%)", or the
    // reason instead of the sizes.
    static QString fileLine(const ReductionOutcome& outcome, int position, int total);
    static QString summary(const QList<ReductionOutcome>& outcomes);
    static QByteArray json(const QList<ReductionOutcome>& outcomes, int level);

private:
    void write(const QString& text);
    void showProgress(const BatchRun& run);

    std::FILE* m_out;
    Style m_style;
    int m_width;
    int m_level = 0;
    int m_done = 0;
    qint64 m_saved = 0;
    QString m_current;
    int m_printedUpTo = 0;
    QList<bool> m_finished;
};
