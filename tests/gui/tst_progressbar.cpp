#include "gui/ProgressBar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QTest>

// The run's progress bar: a double value kept as given, a text of the program's own, and
// what the style, a style sheet and a screen reader make of them.
class TestProgressBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueKeptAndShown_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("shownSteps"); // of 10000
        QTest::newRow("empty") << 0.0 << 0;
        QTest::newRow("a third") << 100.0 / 3 << 3333;
        QTest::newRow("a fraction of a percent") << 0.25 << 25;
        QTest::newRow("full") << 100.0 << 10000;
        // The wait counter pushes the value past 100: kept, shown full.
        QTest::newRow("above full") << 140.0 << 10000;
        QTest::newRow("below empty") << -5.0 << 0;
    }
    void valueKeptAndShown()
    {
        QFETCH(double, value);
        QFETCH(int, shownSteps);
        Gui::ProgressBar bar;
        bar.setValue(value);
        QCOMPARE(bar.value(), value);
        QCOMPARE(bar.QProgressBar::value(), shownSteps);
        QCOMPARE(bar.maximum(), 10000);
    }

    // Screen readers and test tools see a progress bar with its value and its text.
    void accessible()
    {
        Gui::ProgressBar bar;
        bar.setObjectName(QStringLiteral("ProgressBar1"));
        bar.resize(520, 27);
        bar.setValue(50);
        bar.setText(QStringLiteral("Processing: photo.png"));
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QAccessibleValueInterface* value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 5000);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 10000);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Processing: photo.png"));
    }

    // A skin styles the bar like any QProgressBar: its ::chunk rule fills the done part.
    void styledByASkin()
    {
        Gui::ProgressBar bar;
        bar.setStyleSheet(QStringLiteral("QProgressBar { background: white; border: none; }"
                                         "QProgressBar::chunk { background: rgb(255, 0, 0); }"));
        bar.resize(200, 20);
        bar.setText(QString());
        auto redAt = [&](int x) { return bar.grab().toImage().pixelColor(x, 10) == QColor(255, 0, 0); };

        bar.setValue(50);
        QVERIFY(redAt(50));
        QVERIFY(!redAt(150));
        bar.setValue(0);
        QVERIFY(!redAt(50));
        bar.setValue(140);
        QVERIFY(redAt(195));
    }
};

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
