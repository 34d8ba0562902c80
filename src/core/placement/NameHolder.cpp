#include "core/placement/NameHolder.h"

#include "core/placement/OutputRecords.h"

#include <QDir>
#include <QFileInfo>

namespace Core {

QString nameHolder(const QString& outputFolder, const QString& relativeOutput, const QString& earlier)
{
    const OutputRecords::NameState state = OutputRecords::lookAt(outputFolder, relativeOutput);
    // The earlier file keeps the name it was given by, as records name it otherwise.
    if (!state.record || state.record->source == QDir::cleanPath(QFileInfo(earlier).absoluteFilePath()))
        return earlier;
    return state.record->source;
}

} // namespace Core
