#include "core/sources/FolderWalk.h"

#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/files/FileAttributes.h"
#include "core/files/FileTests.h"
#include "core/files/PathText.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <climits>
#endif

namespace AddFolder {

namespace {

const QString kLocation = QStringLiteral("in Ferndock2021/08/31.AddFolder.GetSubDirectories2016 ");

// Longer folder paths are not walked into and longer names are not taken: the
// platform's own limits, so that deep trees are walked wherever the system allows.
#ifdef Q_OS_WIN
constexpr qsizetype kFolderPathLimit = MAX_PATH;
constexpr qsizetype kNameLimit = MAX_PATH;
qsizetype pathLength(const QString& path)
{
    return path.size();
}
#else
constexpr qsizetype kFolderPathLimit = PATH_MAX;
constexpr qsizetype kNameLimit = NAME_MAX + 1;
qsizetype pathLength(const QString& path)
{
    return QFile::encodeName(path).size();
}
#endif

// Folders the desktop keeps to itself: hidden system folders, also as links.
bool isLeftOut(int attributes)
{
    using namespace Core::FileAttribute;
    return attributes == (Directory | System | Hidden) || attributes == (Alias | Directory | System | Hidden);
}

bool isRootFolder(const QString& folder)
{
    return QDir(folder).isRoot();
}

// HasInvalidChars also refuses "?", which no walk may take as a name.
bool isTakenName(const QString& name)
{
    return pathLength(name) < kNameLimit && !HasInvalidChars(name) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

int errorNumberOf(const std::exception& error)
{
    const auto* appError = dynamic_cast<const Core::AppError*>(&error);
    return appError ? appError->number() : Core::ErrorNumber::PathFileAccessError;
}

} // namespace

bool HasInvalidChars(const QString& name)
{
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
    }
    return false;
}

FolderWalk::FolderWalk(Core::Platform& platform, std::function<void()> letEventsRun)
    : m_platform(platform)
    , m_letEventsRun(std::move(letEventsRun))
{
}

void FolderWalk::GetSubDirectories2016(FolderList& folders, bool recurse)
{
    Core::ErrorTrap trap(m_platform, kLocation);
    const QChar separator = Core::nativeSeparator();
    FolderList found;
    // From the first listing on, a failure with one folder breaks off the work on that
    // folder without a message; before it, failures are reported and the walk goes on.
    bool listingRule = false;

    const FolderList entries = folders;
    for (const QString& folder : entries) {
        int failure = 0;
        // A statement before the listing: false when it failed and this folder is broken off.
        const auto beforeListing = [&](int line, const auto& statement) {
            if (!listingRule) {
                trap.run(line, statement);
                return true;
            }
            try {
                statement();
                return true;
            } catch (const std::exception& error) {
                failure = errorNumberOf(error);
                return false;
            }
        };

        // Nothing below it is looked at; its own files are listed where the system can.
        if (pathLength(folder) >= kFolderPathLimit) {
            m_tooLong.append(folder);
            continue;
        }
        const std::optional<int> attributes = Core::fileAttributes(folder);
        if (!attributes || !(*attributes & Core::FileAttribute::Directory))
            continue;
        const bool got = beforeListing(106, [&] {
            const std::optional<Core::FolderIdentity> identity = Core::folderIdentity(folder);
            if (!identity)
                throw Core::AppError(Core::ErrorNumber::PathNotFound, QStringLiteral("Path not found: ") + folder);
            m_reached.insert(*identity);
        });
        if (got && beforeListing(108, [&] { m_letEventsRun(); })) {
            if (isLeftOut(*attributes) && !isRootFolder(folder))
                continue;
            listingRule = true;
            try {
                for (const Core::ListedFolder& sub : Core::listSubFolders(folder)) {
                    m_letEventsRun();
                    if (!isTakenName(sub.name) || m_reached.contains(sub.identity))
                        continue;
                    m_reached.insert(sub.identity);
                    found.append(folder + sub.name + separator);
                }
            } catch (const std::exception& error) {
                failure = errorNumberOf(error);
            }
        }
        if (failure == Core::ErrorNumber::PermissionDenied || failure == Core::ErrorNumber::PathNotFound) {
            const qsizetype position = folders.indexOf(folder);
            if (position >= 0)
                folders.removeAt(position);
            m_unreadable.append(folder);
        }
    }

    if (recurse && !found.isEmpty()) {
        try {
            GetSubDirectories2016(found, true);
        } catch (const std::exception&) {
            // Still under the listing rule: what was found so far is handed back.
        }
    }

    for (const QString& folder : std::as_const(found)) {
        std::optional<int> attributes;
        trap.run(120, [&] { attributes = Core::fileAttributes(folder); });
        if (!attributes || !(*attributes & Core::FileAttribute::Directory))
            continue;
        trap.run(122, [&] { m_letEventsRun(); });
        trap.run(124, [&] {
            if (!isLeftOut(*attributes) || isRootFolder(folder))
                folders.append(folder);
        });
    }
}

} // namespace AddFolder
