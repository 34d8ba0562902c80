#include "cli/RunLevelFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace Cli {

RunLevelFailure::RunLevelFailure(const QString& outputFolder, const QList<qint64>& sizes)
    : m_outputFolder(outputFolder)
    , m_sizes(sizes)
{
    for (const qint64 size : sizes) {
        if (size >= 0)
            m_left.insert(size);
    }
}

bool RunLevelFailure::endsRun(int index, const Core::ReductionOutcome& outcome)
{
    const qint64 size = m_sizes.at(index);
    if (const auto it = m_left.find(size); it != m_left.end())
        m_left.erase(it);
    switch (outcome.failure) {
    case Core::ReductionFailure::OutputFolderMissing:
        return true;
    case Core::ReductionFailure::OutputFolderUnwritable:
        // A sub-folder of the output tree that cannot be written fails only its own files.
        return !folderWritable();
    case Core::ReductionFailure::OutputFolderFull: {
        qint64 smallest = m_left.empty() ? size : *m_left.begin();
        if (size >= 0)
            smallest = std::min(smallest, size);
        const qint64 left = room();
        return left >= 0 && left < smallest;
    }
    default:
        return false;
    }
}

bool RunLevelFailure::folderWritable() const
{
#ifdef Q_OS_UNIX
    // Also a folder on a file system mounted read-only is not.
    return ::access(QFile::encodeName(m_outputFolder).constData(), W_OK | X_OK) == 0;
#else
    return QFileInfo(m_outputFolder).isWritable();
#endif
}

// As the run's placement counts it: root may use the blocks kept for it.
qint64 RunLevelFailure::room() const
{
    const QStorageInfo storage(m_outputFolder);
    if (!storage.isValid())
        return -1;
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        return storage.bytesFree();
#endif
    return storage.bytesAvailable();
}

} // namespace Cli
