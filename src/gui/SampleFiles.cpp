/*
 * Keeps the sample list between runs: SaveSampleSnapshot lists the program's "Samples" folder and
 * stores the full paths in the Snapshot setting, joined and scrambled with kKey. LoadSampleFiles
 * unscrambles that setting with the same key and appends each path that still exists and is not
 * yet listed. It then asks whether to open the folder. The button handler runs the loading as step
 * 100 of an error trap.
 */
#include "gui/SampleFiles.h"

#include "core/ErrorTrap.h"
#include "core/SettingKeys.h"
#include "core/files/FileTests.h"
#include "core/files/PathText.h"
#include "core/sources/FolderListing.h"
#include "gui/DesktopPlatform.h"
#include "gui/FileList.h"
#include "gui/Scramble.h"

#include <QDir>
#include <QUrl>

namespace Gui {

SampleFiles::SampleFiles(DesktopPlatform& platform)
    : m_platform(platform)
{
}

QString SampleFiles::sampleFolder() const
{
    return m_platform.programFile(QStringLiteral("Samples"));
}

void SampleFiles::SaveSampleSnapshot()
{
    const QString folder = sampleFolder();
    const AddFolder::NameList names = AddFolder::ListFilesInFolder(folder, QStringLiteral("*.*"));
    QStringList paths;
    for (qsizetype i = 1; i <= AddFolder::lastIndex(names); ++i)
        paths.append(folder + Core::nativeSeparator() + names.at(i));
    m_platform.saveSetting(
        Core::SettingKey::Snapshot, ScrambleText(paths.join(QLatin1Char('|')), QString::fromLatin1(kKey)));
}

void SampleFiles::LoadSampleFiles(QTreeWidget* list)
{
    QString recorded;
    if (m_platform.hasSetting(Core::SettingKey::Snapshot))
        recorded = UnscrambleText(m_platform.setting(Core::SettingKey::Snapshot), QString::fromLatin1(kKey));
    // The empty text names no sample; empty pieces between separators name no file.
    const QStringList pieces = recorded.isEmpty() ? QStringList() : recorded.split(QLatin1Char('|'));
    FileList files(list);
    for (const QString& path : pieces) {
        if (Main::FileExists(path) && !Main::IsInList(list, path))
            files.append(path);
    }

    // The question is asked even when no sample was appended; the URL uses forward slashes and
    // ends in "/" so that the folder itself is opened.
    if (m_platform.askYesNo(QString::fromLatin1(kQuestion)))
        m_platform.openUrl(QUrl::fromLocalFile(QDir::fromNativeSeparators(sampleFolder()) + QLatin1Char('/')));
}

void SampleFiles::PushButton7_Click(QTreeWidget* list)
{
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton7_Click "));
    trap.run(100, [&] { LoadSampleFiles(list); });
}

} // namespace Gui
