#pragma once

#include <QString>
#include <QStringList>

namespace AddFolder {

// Names at indexes 1 to n; index 0 holds an empty element, so a list without names
// has the single element "" and last index 0.
using NameList = QStringList;

inline qsizetype lastIndex(const NameList& names)
{
    return names.size() - 1;
}

// True when name matches pattern: "*" any run, "?" any one character, letter case
// ignored; "*.*" matches every name, also one without a dot.
bool MatchesWildcard(const QString& name, const QString& pattern);

// The bare names of the files in one folder that match the pattern: hidden files in,
// folders out, each confirmed by FileExistsStrict, sorted by name with case ignored.
// The pattern is matched against names only and never reaches outside the folder.
NameList ListFilesInFolder(const QString& folder, const QString& pattern);

} // namespace AddFolder
