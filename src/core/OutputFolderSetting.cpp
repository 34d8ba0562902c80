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
    return desktop + nativeSeparator();
}

QString storedOutputFolder(Core::Platform& platform)
{
    QString desktop;
    try {
        desktop = GetDesktopPath(platform);
    } catch (const Core::AppError&) {
        // No desktop: only a stored folder can serve.
    }
    return platform.setting(Core::SettingKey::OutputFolder, desktop);
}

} // namespace Main
