/*
 * Works out the default output folder from the platform's desktop folder, then reads the stored
 * output folder with that default.
 */
#include "core/OutputFolderSetting.h"

#include "core/AppError.h"
#include "core/Platform.h"
#include "core/SettingKeys.h"
#include "core/files/PathText.h"

namespace Main {

QString GetDesktopPath(const Core::Platform& platform)
{
    const QString desktop = platform.desktopFolder();
    if (desktop.isEmpty())
        throw Core::AppError(
            Core::ErrorNumber::InvalidProcedureCall, QStringLiteral("The desktop folder could not be found"));
    // The separator is added here, so a default that comes from the desktop always ends in one.
    return desktop + Core::nativeSeparator();
}

} // namespace Main

namespace Core {

QString storedOutputFolder(Platform& platform)
{
    QString desktop;
    try {
        desktop = Main::GetDesktopPath(platform);
    } catch (const Core::AppError&) {
        // No desktop: only a stored folder can serve.
    }
    // With no desktop the default is "", so a missing setting then gives "" as well.
    return platform.setting(Core::SettingKey::OutputFolder, desktop);
}

} // namespace Core
