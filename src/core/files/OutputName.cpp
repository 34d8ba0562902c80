/*
 * Builds output names and paths from text alone, using the path text helpers, and never looks at
 * the disk.
 */
#include "core/files/OutputName.h"

#include "core/files/PathText.h"

#include <QDir>

namespace Core {

QString outputNameFor(const QString& source)
{
    return Main::StripExtension(Main::GetFileNamePart(source)) + QStringLiteral("_reduced.png");
}

QString outputPath(const QString& folderText, const QString& relativePath)
{
    const QChar separator = nativeSeparator();
    QString path = folderText;
    if (!path.endsWith(separator))
        path += separator;
    // Only the relative part is converted to native separators; the folder text stays exactly as
    // given.
    return path + QDir::toNativeSeparators(relativePath);
}

} // namespace Core
