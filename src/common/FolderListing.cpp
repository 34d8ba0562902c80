/*
 * Lists the file names in one folder that match a wildcard. ListFilesInFolder walks the folder's
 * entries and keeps those that MatchesWildcard accepts and FileExistsStrict confirms. It sorts
 * them with case ignored and puts an empty element first. MatchesWildcard lets "*.*" match every
 * name and otherwise runs a case-insensitive glob.
 */
#include "common/FolderListing.h"

#include "common/FileTests.h"
#include "common/PathText.h"

#include <QDirIterator>

#include <algorithm>

namespace AddFolder {

namespace {

bool matchesGlob(const QString& name, const QString& pattern)
{
    // Iterative glob with backtracking to the last "*": linear for ordinary patterns.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size()
            && (pattern.at(p) == QLatin1Char('?')
                || QStringView(name).mid(n, 1).compare(QStringView(pattern).mid(p, 1), Qt::CaseInsensitive) == 0)) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // Backtracking makes the last "*" take one more character of the name, and matching
            // resumes just after it: "a*c" against "abxc" retries at b, then at x, then matches c.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name, so "ab*" matches "ab".
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesWildcard(const QString& name, const QString& pattern)
{
    if (pattern == QLatin1String("*.*"))
        return true;
    return matchesGlob(name, pattern);
}

NameList ListFilesInFolder(const QString& folder, const QString& pattern)
{
    const QChar separator = Main::nativeSeparator();
    QString base = folder;
    if (!base.endsWith(separator))
        base += separator;

    QStringList names;
    // A pattern holding a separator would name another folder: nothing matches.
    const bool patternIsName = !pattern.contains(QLatin1Char('/')) && !pattern.contains(separator);
    if (patternIsName) {
        QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if (MatchesWildcard(name, pattern) && FileExistsStrict(base + name))
                names.append(name);
        }
        std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    }
    names.prepend(QString());
    return names;
}

} // namespace AddFolder
