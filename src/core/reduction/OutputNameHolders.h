#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace Core {

// The window's rule for an output name that several listed files share: the first file
// whose output is reduced keeps the name, and a later file is not copied over it; the same
// file listed again is simply done again. A file that failed holds no name. The plain copy
// a failed file may leave (plainCopyStays()) stands only until a later file's reduced output
// takes its place, and no other plain copy replaces it. Names are given by key
// (Core::pathKey() of the output path).
class OutputNameHolders
{
public:
    // The source whose reduced output holds the name, when that is not source itself: the
    // file is then not copied.
    std::optional<QString> heldFrom(const QString& outputKey, const QString& source) const;
    // Whether a file of this name may leave its plain copy should it fail: not where this
    // run has left an output under the name already.
    bool plainCopyAllowed(const QString& outputKey) const { return !m_holders.contains(outputKey); }
    // A file has ended, reduced, or leaving its plain copy, or leaving nothing. Answers the
    // position of the earlier file whose plain copy its output replaced, if any.
    std::optional<int> ended(
        const QString& outputKey, const QString& source, int position, bool reduced, bool plainCopyKept);

private:
    struct Holder
    {
        QString source;
        int position = 0;
        bool reduced = false;
    };
    QHash<QString, Holder> m_holders;
};

} // namespace Core
