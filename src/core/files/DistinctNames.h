#pragma once

#include "core/files/PathText.h"

#include <QStringList>

namespace Core {

// How a list of files names them to the user: by the shortest tail of each path (its last
// names, joined by the separator) that no other file of the list ends in, so that two files
// with one name are told apart ("a/pic.png", "b/pic.png") and a name that is unique stays
// plain. Paths that name one file (the same path listed twice) get one name. A path whose
// every tail is another's tail too ("x.png" beside "/in/x.png") is named whole, as given.
// The result holds one name for each path, in the same order.
QStringList distinctNames(const QStringList& paths, QChar separator = Core::nativeSeparator());

} // namespace Core
