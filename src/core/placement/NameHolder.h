#pragma once

#include <QString>

namespace Core {

// The source that a file refused for an earlier file with its output name is said to
// clash with: the one whose record holds the name at this moment, whichever file or
// process placed it, or, while no record does (the earlier file is still at work, here or
// in another process), that earlier file, named as it was given.
QString nameHolder(const QString& outputFolder, const QString& relativeOutput, const QString& earlier);

} // namespace Core
