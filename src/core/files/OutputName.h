#pragma once

#include <QString>

namespace Core {

// The name of a source's output: its base name followed by "_reduced.png" ("a.b.png" gives
// "a.b_reduced.png", "README" gives "README_reduced.png").
QString outputNameFor(const QString& source);
// The output's whole path: the output folder as given, a separator unless it ends in one,
// and the path below it (names joined by "/") in the platform's separators.
QString outputPath(const QString& folderText, const QString& relativePath);

} // namespace Core
