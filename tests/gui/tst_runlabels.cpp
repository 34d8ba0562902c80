#include "FormFixture.h"
#include "TemporaryFolder.h"
#include "TestFiles.h"

#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ReductionRun.h"

#include <QLineEdit>
#include <QTest>

// The labels of "Start Reducing"'s statements, in the order the statements run. Users'
// error reports quote them, so neither their values nor their order may change: 110 comes
// twice and 112 before it, and every file ends with 128.
class TestRunLabels : public QObject, private FormFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { makeForm(); }
    void cleanup() { takeDownForm(); }

    void labelsInTheirOrder_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<QList<int>>("eachFile");
        QTest::newRow("sound files") << true << QList<int> {112, 110, 110, 106, 108, 114, 118, 120, 122, 124, 126, 128};
        // Without a copy there is nothing to optimise: the file goes on to its end.
        QTest::newRow("missing sources") << false << QList<int> {112, 110, 110, 106, 108, 114, 118, 120, 122, 128};
    }
    void labelsInTheirOrder()
    {
        QFETCH(bool, sourceExists);
        QFETCH(QList<int>, eachFile);
        const TemporaryFolder root;
        const QStringList sources {root.path(QStringLiteral("a.png")), root.path(QStringLiteral("b.png"))};
        if (sourceExists) {
            for (int k = 0; k < sources.size(); ++k)
                makePng(sources.at(k), k);
        }
        Gui::FileList(m_form->ListView1).append(sources);
        m_form->Text1->setText(root.folder(QStringLiteral("out")));
        Gui::ReductionRun run(*m_form);
        // optipng, absent from the program folder: the run is quick and goes through.
        run.setSessionLevel(0);
        QList<int> labels;
        run.setStepProbe([&labels](int label) { labels.append(label); });

        run.PushButton2_Click();

        const QList<int> expected = QList<int> {100, 102, 104} + eachFile + eachFile + QList<int> {130, 132, 134};
        QCOMPARE(labels, expected);
        QCOMPARE(m_platform->errorReports, QStringList());
    }
};

QTEST_MAIN(TestRunLabels)
#include "tst_runlabels.moc"
