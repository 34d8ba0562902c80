/*
 * Checks that Core::reasonText fills a failure kind's words with its code or detail, and that the
 * README's table of reason codes agrees with Core::kFailureKinds. readmeReasons turns the table's
 * rows into a map from code to reason. readmeTable goes through every kind against that map. It
 * takes each row out as it is matched, so the rows left over are codes that no kind has.
 */
#include "core/reduction/FailureKinds.h"

#include "TemporaryFolder.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using Core::ReductionFailure;

// The failure kinds: their words with a code or a detail filled in, and the README's
// table of reason codes, which must say what the program says.
class TestFailureKinds : public QObject
{
    Q_OBJECT

private:
    // The README's rows of reason codes: code to reason, as written.
    static QMap<QString, QString> readmeReasons()
    {
        const QStringList lines
            = QString::fromUtf8(TemporaryFolder::contents(QStringLiteral(TAMBERLOW_TEST_README))).split(u'\n');
        // indexOf gives -1 when the header is absent; the loop's header >= 0 test then stops at
        // once, and the empty map is reported by readmeTable.
        const qsizetype header = lines.indexOf(QStringLiteral("| `reason_code` | `reason` |"));
        static const QRegularExpression row(QStringLiteral("^\\| `([a-z0-9_]+)` \\| (.*) \\|$"));
        QMap<QString, QString> reasons;
        // Starts two lines below the header, skipping the line right after it, and stops at the
        // first line that does not begin with '|', so text after the table is never read.
        for (qsizetype k = header + 2; header >= 0 && k < lines.size() && lines.at(k).startsWith(u'|'); ++k) {
            const QRegularExpressionMatch match = row.match(lines.at(k));
            // A row that does not fit the pattern is kept under its whole line, with an empty
            // reason, because captured(2) of a failed match is empty; readmeTable then reports it
            // as a code no kind has.
            reasons.insert(match.hasMatch() ? match.captured(1) : lines.at(k), match.captured(2));
        }
        return reasons;
    }

private Q_SLOTS:
    void reasonText_data()
    {
        QTest::addColumn<ReductionFailure>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        const auto row
            = [](const char* name, ReductionFailure failure, int code, const char* detail, const char* text) {
                  QTest::newRow(name) << failure << code << QString::fromUtf8(detail) << QString::fromUtf8(text);
              };
        row("none", ReductionFailure::None, 0, "", "");
        // NotFound uses neither the code nor the detail.
        row("plain", ReductionFailure::NotFound, 3, "ignored", "not found");
        row("optimiser crashed", ReductionFailure::OptimiserCrashed, 11, "", "the optimiser crashed (signal 11)");
        row("optimiser failed, no line", ReductionFailure::OptimiserFailed, 1, "",
            "the optimiser failed (exit code 1)");
        // A "%1" in the detail comes out as written, so the detail is not used as a format string.
        row("optimiser failed, its line", ReductionFailure::OptimiserFailed, 2, "Error: bad %1",
            "the optimiser failed (exit code 2): Error: bad %1");
        row("optimiser timed out", ReductionFailure::OptimiserTimedOut, 9, "65 s",
            "the optimiser took longer than its time limit of 65 s");
        row("optimiser out of memory", ReductionFailure::OptimiserOutOfMemory, 1, "4096 MiB",
            "the optimiser ran out of memory (limit 4096 MiB)");
        row("image too large", ReductionFailure::ImageTooLarge, 0,
            "30000 x 30000 pixels, more than the limit of 67108864",
            "the image is too large: 30000 x 30000 pixels, more than the limit of 67108864");
        row("unreadable, no reason", ReductionFailure::UnreadablePng, 0, "", "could not be read as a PNG");
        row("unreadable, libpng's reason", ReductionFailure::UnreadablePng, 0, "IDAT: CRC error",
            "could not be read as a PNG: IDAT: CRC error");
        row("image too large", ReductionFailure::ImageTooLarge, 0,
            "1 x 67108865 pixels, more than the limit of 67108864",
            "the image is too large: 1 x 67108865 pixels, more than the limit of 67108864");
        // With a nonzero code the signal and its name are given and the detail is ignored; with
        // code 0 the detail goes in the brackets, and with no detail either, nothing is added.
        row("engine crashed, signal", ReductionFailure::EngineCrashed, 9, "ignored",
            "the engine crashed (signal 9, SIGKILL)");
        row("engine crashed, how it ended", ReductionFailure::EngineCrashed, 0, "exit code 3",
            "the engine crashed (exit code 3)");
        row("engine crashed, nothing known", ReductionFailure::EngineCrashed, 0, "", "the engine crashed");
        row("engine timed out", ReductionFailure::EngineTimedOut, 0, "65 s",
            "the engine took longer than its time limit of 65 s");
        row("engine out of memory", ReductionFailure::EngineOutOfMemory, 0, "4096 MiB",
            "the engine ran out of memory (limit 4096 MiB)");
        // Here too a "%1" inside the detail is kept as it is.
        row("same output name", ReductionFailure::SameOutputName, 0, "/p/50%1.png",
            "another input has the same output name: /p/50%1.png");
    }
    void reasonText()
    {
        QFETCH(ReductionFailure, failure);
        QFETCH(int, code);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QCOMPARE(Core::reasonText(failure, code, detail), text);
    }

    // Every kind a report can name has its row, with the program's words: a "%1" in them
    // stands for any words, and the README may add a note after them, in brackets or after
    // a comma. Codes are unique, and the README names no other.
    void readmeTable()
    {
        QMap<QString, QString> readme = readmeReasons();
        QVERIFY2(!readme.isEmpty(), "README.md has no table of reason codes");
        // Not a failure: the batch's word for a copy that is up to date.
        readme.remove(QStringLiteral("up_to_date"));

        QStringList problems;
        QSet<QString> codes;
        for (const Core::FailureKind& kind : Core::kFailureKinds) {
            const QString code = QString::fromLatin1(kind.code);
            // The duplicate check comes before the skip below, so the codes of None and
            // Interrupted are also checked for uniqueness.
            if (codes.contains(code))
                problems += code + QStringLiteral(": two kinds have this code");
            codes.insert(code);
            // A file the run did not get to is counted as not done, never reported.
            if (kind.failure == ReductionFailure::None || kind.failure == ReductionFailure::Interrupted)
                continue;
            if (!readme.contains(code)) {
                problems += code + QStringLiteral(": missing; the program says \"%1\"").arg(QLatin1String(kind.text));
                continue;
            }
            // Each literal part is escaped and the parts are joined by ".+". For example, the text
            // "a%1b" gives "^a.+b(?:(?: \(|, ).*)?$", which matches "aXb", "aXb (note)" and "aXb,
            // note" but not "aXbc".
            QStringList words = QString::fromUtf8(kind.text).split(QStringLiteral("%1"));
            for (QString& part : words)
                part = QRegularExpression::escape(part);
            const QRegularExpression pattern(
                QStringLiteral("^%1(?:(?: \\(|, ).*)?$").arg(words.join(QStringLiteral(".+"))));
            // take removes the matched row, so what is left at the end are codes the program never
            // names.
            const QString written = readme.take(code);
            if (!pattern.match(written).hasMatch())
                problems += code
                    + QStringLiteral(": README says \"%1\", the program \"%2\"").arg(written, QLatin1String(kind.text));
        }
        for (auto row = readme.cbegin(); row != readme.cend(); ++row)
            problems += row.key() + QStringLiteral(": in the README, but no kind has this code");
        // Every problem is joined into one message, so a single run shows all mismatches, not just
        // the first.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

// No application object is created; none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestFailureKinds)
#include "tst_failurekinds.moc"
