#include "core/reduction/OutputNameHolders.h"

#include "core/files/SameFileCheck.h"

namespace Core {

std::optional<QString> OutputNameHolders::heldFrom(const QString& outputKey, const QString& source) const
{
    const auto holder = m_holders.constFind(outputKey);
    if (holder == m_holders.cend() || !holder->reduced || SameFileCheck::sameFile(source, holder->source))
        return std::nullopt;
    return holder->source;
}

std::optional<int> OutputNameHolders::ended(
    const QString& outputKey, const QString& source, int position, bool reduced, bool plainCopyKept)
{
    if (outputKey.isEmpty() || (!reduced && !plainCopyKept))
        return std::nullopt;
    const auto holder = m_holders.find(outputKey);
    if (holder == m_holders.end()) {
        m_holders.insert(outputKey, {source, position, reduced});
        return std::nullopt;
    }
    // The same file done again leaves the name with the first; only a reduced output
    // takes it from a plain copy.
    if (holder->reduced || !reduced)
        return std::nullopt;
    const int replaced = holder->position;
    *holder = {source, position, true};
    return replaced;
}

} // namespace Core
