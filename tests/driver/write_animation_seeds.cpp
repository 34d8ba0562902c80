// Writes the hand-made animations of the check's tests (AnimationSamples.h) as the fuzzers'
// seeds, NAME.png each, into the folder given:
//   write_animation_seeds tests/data/fuzz-animations
#include "AnimationSamples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        err << "usage: write_animation_seeds FOLDER\n";
        return 2;
    }
    const QDir folder(arguments.at(1));
    for (const AnimationSample& sample : animationSamples()) {
        QFile file(folder.filePath(sample.name + QStringLiteral(".png")));
        const QByteArray apng = writeApng(sample.animation);
        if (apng.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(apng) != apng.size()) {
            err << "cannot write " << file.fileName() << "\n";
            return 1;
        }
    }
    return 0;
}
