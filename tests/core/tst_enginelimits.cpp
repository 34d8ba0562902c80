// How long a worker may take over a file grows with what the engine has to do: the image's
// samples, or for an animation every frame's too, and its canvas for every frame within the
// engine's budget for making frames again.
#include "ApngWriter.h"
#include "PngChunks.h"

#include "core/processes/EngineLimits.h"
#include "engine/Engine.h"

#include <QTest>

using namespace Core;

namespace {

PngPicture grey(uint32_t width, uint32_t height)
{
    return pngPicture(0, 8, width, height, [](uint32_t x, uint32_t y) {
        return PngRgba {uint16_t((x ^ y) & 255), 0, 0, 255};
    });
}

ApngAnimation animation(uint32_t width, uint32_t height, int frames)
{
    ApngAnimation a;
    a.width = width;
    a.height = height;
    for (int i = 0; i < frames; ++i) {
        ApngFrame frame;
        frame.picture = grey(width, height);
        a.frames.append(frame);
    }
    return a;
}

// Seconds at level 1 beyond the first minute: 5 a MiB of samples.
double secondsOver(const QByteArray& png)
{
    EngineLimits limits;
    return double(limits.timeFor(png, 1).count()) / 1000.0 - 60.0;
}

constexpr double kMiB = 1024.0 * 1024.0;

} // namespace

class TestEngineLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stillImageBySamples()
    {
        const QByteArray png = writePng(grey(1024, 1024));
        QCOMPARE(secondsOver(png), 5.0);
    }

    void animationByItsFrames()
    {
        // 10 whole frames of a MiB each, the first also the image: 1 + 10 MiB of frames and
        // a sixteenth of 10 canvases.
        const QByteArray png = writeApng(animation(1024, 1024, 10));
        QVERIFY(!png.isEmpty());
        QVERIFY(qAbs(secondsOver(png) - 5.0 * (1 + 10 + 10.0 / 16)) < 0.01);
    }

    void canvasPassesStopAtTheBudget()
    {
        // 400 frames of a 2048 x 2048 canvas pass the budget: only its part counts.
        ApngAnimation big = animation(2048, 2048, 1);
        ApngFrame small;
        small.picture = grey(1, 1);
        for (int i = 0; i < 399; ++i)
            big.frames.append(small);
        const QByteArray png = writeApng(big);
        const double expected = 2048.0 * 2048 * 2 + 399 + double(Engine::kMostRecomposedPixels) / 16;
        QVERIFY2(qAbs(secondsOver(png) - 5.0 * expected / kMiB) < 0.01, qPrintable(QString::number(secondsOver(png))));
    }

    void brokenChunksCountNoFrames()
    {
        // A chunk length past the end stops the count where it stands.
        QByteArray png = writeApng(animation(1024, 1024, 3));
        const qsizetype at = png.indexOf("fcTL") - 4;
        png[at] = char(0x7f);
        QVERIFY(secondsOver(png) >= 5.0);
        QVERIFY(secondsOver(png) < 5.0 * 2);
    }
};

QTEST_GUILESS_MAIN(TestEngineLimits)
#include "tst_enginelimits.moc"
