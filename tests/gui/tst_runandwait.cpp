/*
 * Checks the helpers and the blocking wait that start a child program, animate a progress bar
 * while it runs and put the bar back afterwards. The helpers for window style, per-pass text and
 * per-pass value are tested row by row on their numbers. The RunAndWait tests run /bin/sh as the
 * child. BarWatch hooks the wait's event loop through an EventLoopProbe to record each change to
 * the bar, and in one test it also tells the child when to stop. Start failures are checked
 * against files that makeUnstartablePrograms puts in a temporary directory.
 */
#include "EventLoopProbe.h"
#include "TestFiles.h"
#include "gui/ProgressBar.h"
#include "gui/RunAndWait.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

// True when a result says that the program could not be started: far from any exit code.
constexpr bool isStartError(int result)
{
    // Both ends are inclusive, so the range holds 0x10000 values starting at the base.
    return result >= Gui::kStartErrorBase && result <= Gui::kStartErrorBase + 0xFFFF;
}

// Watches the bar from inside the wait's event loop, which runs it after every pass, and
// records each text and value it sees change.
class BarWatch
{
public:
    BarWatch(Gui::ProgressBar& bar, std::function<void()> onChange = {})
        : m_bar(bar)
        , m_onChange(std::move(onChange))
    {
    }

    QStringList texts;
    QList<double> values;

private:
    void look()
    {
        // Only changes are kept, so passes that leave the bar alone add nothing. The first look
        // always records, which is why a value set before the wait shows up as values[0].
        if (texts.isEmpty() || texts.last() != m_bar.text())
            texts.append(m_bar.text());
        if (values.isEmpty() || values.last() != m_bar.value())
            values.append(m_bar.value());
        // The hook runs after recording, so it sees the text that was just stored.
        if (m_onChange)
            m_onChange();
    }

    Gui::ProgressBar& m_bar;
    std::function<void()> m_onChange;
    // Declared last because members are initialised in declaration order, and look() reads m_bar
    // and m_onChange, so both must exist before the probe can call it.
    EventLoopProbe m_probe {[this] { look(); }};
};

// The counter shown after "Please wait.. ", or -1 when there is none.
int shownCounter(const QString& text)
{
    // Static, so the pattern is compiled once. The $ anchor means only a counter at the very end
    // of the text counts, so a bare status gives -1.
    static const QRegularExpression counter(QStringLiteral("Please wait\\.\\. (\\d+)$"));
    const QRegularExpressionMatch match = counter.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestRunAndWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowStyle_data();
    void windowStyle();
    void passText_data();
    void passText();
    void creep_data();
    void creep();
    void endsWithTheChild_data();
    void endsWithTheChild();
    void animatesTheBarWhileWaiting_data();
    void animatesTheBarWhileWaiting();
    void programThatCannotStart_data();
    void programThatCannotStart();
};

void TestRunAndWait::windowStyle_data()
{
    QTest::addColumn<std::optional<int>>("given");
    QTest::addColumn<int>("used");
    // Only an explicit 0 is kept. Absence and every other value in these rows settle to 6.
    QTest::newRow("absent") << std::optional<int>() << 6;
    QTest::newRow("hidden") << std::optional<int>(0) << 0;
    QTest::newRow("6") << std::optional<int>(6) << 6;
    QTest::newRow("7") << std::optional<int>(7) << 6;
    QTest::newRow("-1") << std::optional<int>(-1) << 6;
}

void TestRunAndWait::windowStyle()
{
    QFETCH(std::optional<int>, given);
    QFETCH(int, used);
    QCOMPARE(Gui::settleWindowStyle(given), used);
}

void TestRunAndWait::passText_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("pass");
    QTest::addColumn<QString>("text"); // null: the pass leaves the text alone
    // The counter is the pass minus 50: no text before pass 50, 0 at pass 50 and 123 at pass 173.
    // With an empty status, the comma and space are dropped as well.
    QTest::newRow("pass 49") << "Processing: a.png" << 49 << QString();
    QTest::newRow("pass 50") << "Processing: a.png" << 50 << "Processing: a.png, Please wait.. 0";
    QTest::newRow("pass 173") << "Processing: a.png" << 173 << "Processing: a.png, Please wait.. 123";
    QTest::newRow("empty status") << "" << 50 << "Please wait.. 0";
}

void TestRunAndWait::passText()
{
    QFETCH(QString, status);
    QFETCH(int, pass);
    QFETCH(QString, text);
    QCOMPARE(Gui::waitPassText(status, pass).value_or(QString()), text);
}

void TestRunAndWait::creep_data()
{
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("startValue");
    QTest::addColumn<int>("count");
    QTest::addColumn<std::optional<double>>("value");
    const auto none = std::optional<double>();
    const auto v = [](double value) { return std::optional<double>(value); };

    // Pass 50 sets the start value. A step is then added at pass 200 and every 150 passes after,
    // so pass 1550 is (1550 - 50) / 150 = 10 steps of 2 above 25, giving 45. Passes in between
    // give no value.
    QTest::newRow("before pass 50") << 49 << 25 << 4 << none;
    QTest::newRow("pass 50 sets the start value") << 50 << 25 << 4 << v(25);
    QTest::newRow("between creeps") << 51 << 25 << 4 << none;
    QTest::newRow("count 4, first step") << 200 << 25 << 4 << v(27);
    QTest::newRow("count 4, tenth step") << 1550 << 25 << 4 << v(45);
    QTest::newRow("count 4, last below the cap") << 1700 << 25 << 4 << v(47);
    // Pass 1850 would be 25 + 12 * 2 = 49, but the value is held at 48.
    QTest::newRow("count 4, held at the cap") << 1850 << 25 << 4 << v(48);
    // Step = one tenth of an item's share, a halfway value going to the even neighbour.
    QTest::newRow("step for 1") << 200 << 0 << 1 << v(10);
    QTest::newRow("step for 2") << 200 << 0 << 2 << v(5);
    QTest::newRow("step for 4 (2.5 gives 2)") << 200 << 0 << 4 << v(2);
    QTest::newRow("step for 5") << 200 << 0 << 5 << v(2);
    QTest::newRow("step for 10") << 200 << 0 << 10 << v(1);
    QTest::newRow("step for 15") << 200 << 0 << 15 << v(1);
    // Count 20 gives 100 / 20 / 10 = 0.5, which goes to the even 0, so counts 20 and 21 get no
    // step.
    QTest::newRow("step for 20 (0.5 gives 0)") << 200 << 0 << 20 << v(0);
    QTest::newRow("step for 21") << 200 << 0 << 21 << v(0);
    QTest::newRow("cap 12.5 gives 12") << 3050 << 1 << 8 << v(12);
    // Values are not clamped at 100: a start of 100 plus a step of 10 gives 110.
    QTest::newRow("last item creeps above 100") << 200 << 100 << 1 << v(110);
    QTest::newRow("no count, no creep") << 200 << 0 << 0 << none;
}

void TestRunAndWait::creep()
{
    QFETCH(int, pass);
    QFETCH(int, startValue);
    QFETCH(int, count);
    QFETCH(std::optional<double>, value);
    // Optionals are compared, so "no value" and a value never match, whatever the number.
    QCOMPARE(Gui::waitPassValue(pass, startValue, count), value);
}

void TestRunAndWait::endsWithTheChild_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("status text put back") << "Processing: a.png" << 0 << "Processing: a.png";
    QTest::newRow("empty status text") << "" << 3 << "Progress Bar";
}

void TestRunAndWait::endsWithTheChild()
{
    QFETCH(QString, status);
    QFETCH(int, exitCode);
    QFETCH(QString, textAfter);
    Gui::ProgressBar bar;
    // The text differs from both expected texts, so the check after the wait shows that the wait
    // wrote the status back.
    bar.setText(QStringLiteral("unchanged"));
    bar.setValue(42);
    // With an hour between passes, only the child's end can end this wait.
    const int result = Main::RunAndWait(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exit %1").arg(exitCode)}, 0, &bar, status, 42, 1, 1h);
    // The child's exit code comes back unchanged as the result.
    QCOMPARE(result, exitCode);
    // An empty status leaves the bar showing "Progress Bar" rather than an empty text.
    QCOMPARE(bar.text(), textAfter);
    QCOMPARE(bar.value(), 42.0);
}

void TestRunAndWait::animatesTheBarWhileWaiting_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("startValue");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stopAtCounter");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("textAfter");
    // Counter 300 is pass 350, the second creep, so the values run 25 at pass 50, 27 at pass 200
    // and 29 at pass 350.
    QTest::newRow("count 4") << "Processing: a.png" << 25 << 4 << 300 << QList<double> {25, 27, 29}
                             << "Processing: a.png";
    // Counter 150 is pass 200, the first creep, where a step of 10 takes 100 to 110.
    QTest::newRow("empty status, above 100") << "" << 100 << 1 << 150 << QList<double> {100, 110} << "Progress Bar";
    // The step is 0, so the value stays at its start.
    QTest::newRow("count 20 does not creep")
        << "Processing: b.png" << 25 << 20 << 150 << QList<double> {25} << "Processing: b.png";
}

void TestRunAndWait::animatesTheBarWhileWaiting()
{
    QFETCH(QString, status);
    QFETCH(int, startValue);
    QFETCH(int, count);
    QFETCH(int, stopAtCounter);
    QFETCH(QList<double>, values);
    QFETCH(QString, textAfter);

    // The child runs until the test lets it go, so the passes are counted, not timed.
    QTemporaryDir dir;
    const QString stopFile = dir.filePath(QStringLiteral("stop"));
    Gui::ProgressBar bar;
    bar.setText(status);
    bar.setValue(-1);
    // Creates the stop file once the shown counter reaches the target. The shell loop polls for
    // the file every 10 ms and then exits with 0.
    BarWatch watch(bar, [&] {
        if (shownCounter(bar.text()) >= stopAtCounter && !QFile::exists(stopFile))
            QFile(stopFile).open(QIODevice::WriteOnly);
    });
    // The script gets the stop file as $1, with "sh" filling $0. No window style is given, and
    // passes are 1 ms apart.
    const int result = Main::RunAndWait(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.01; done"), QStringLiteral("sh"),
            stopFile},
        std::nullopt, &bar, status, startValue, count, 1ms);

    QCOMPARE(result, 0);
    QCOMPARE(bar.text(), textAfter);
    // mid(1) drops the -1 set before the wait, which the first look records.
    QCOMPARE(watch.values.mid(1), values);
    // The counter appears at pass 50 with 0 and counts up by one per pass.
    const QString prefix = status.isEmpty() ? QString() : status + QStringLiteral(", ");
    QCOMPARE(watch.texts.at(0), status);
    QCOMPARE(watch.texts.at(1), prefix + QStringLiteral("Please wait.. 0"));
    // Counters must rise strictly, and the last one seen must have reached the stop target.
    int previous = -1;
    for (const QString& text : watch.texts.mid(1)) {
        QVERIFY2(text.startsWith(prefix + QStringLiteral("Please wait.. ")), qPrintable(text));
        QVERIFY(shownCounter(text) > previous);
        previous = shownCounter(text);
    }
    QVERIFY(previous >= stopAtCounter);
}

void TestRunAndWait::programThatCannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("result");
    // The expected codes are built with startErrorCode. A missing file gives a different code from
    // a plain file or a folder.
    QTest::newRow("missing") << "missing" << Gui::startErrorCode(53);
    QTest::newRow("not executable") << "plain.txt" << Gui::startErrorCode(70);
    QTest::newRow("a folder") << "folder" << Gui::startErrorCode(70);
}

void TestRunAndWait::programThatCannotStart()
{
    QFETCH(QString, program);
    QFETCH(int, result);
    QTemporaryDir dir;
    // Fails early if the unstartable files could not be made.
    QVERIFY(makeUnstartablePrograms(dir.path()));

    Gui::ProgressBar bar;
    bar.setText(QStringLiteral("Processing: a.png"));
    bar.setValue(7);
    // The bar's own text is passed as the status.
    QCOMPARE(Main::RunAndWait(dir.filePath(program), {}, 0, &bar, bar.text(), 7, 1), result);
    QVERIFY(isStartError(result));
    // A failed start leaves the bar's text and value as they were.
    QCOMPARE(bar.text(), QStringLiteral("Processing: a.png"));
    QCOMPARE(bar.value(), 7.0);
}

QTEST_MAIN(TestRunAndWait)
#include "tst_runandwait.moc"
