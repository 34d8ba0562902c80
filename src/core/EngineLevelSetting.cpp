/*
 * Reads the stored engine level as an integer, keeping 1 to 4 and turning anything else into 0.
 */
#include "core/EngineLevelSetting.h"

#include "core/Platform.h"
#include "core/SettingKeys.h"

namespace Core {

int storedEngineLevel(Platform& platform)
{
    bool ok = false;
    // Trimmed first, so " 3 " gives 3, while "3.5" or "" fails toInt and gives 0.
    const int level = platform.setting(SettingKey::EngineLevel).trimmed().toInt(&ok);
    return ok && level >= 1 && level <= 4 ? level : 0;
}

} // namespace Core
