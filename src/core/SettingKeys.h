#pragma once

#include <QLatin1String>

namespace Core {

// The keys of the settings store, each defined once.
namespace SettingKey {
inline constexpr QLatin1String OutputFolder("Output Folder");
inline constexpr QLatin1String LastFolderDot("LastFolderDot");
inline constexpr QLatin1String LastFolder("LastFolder");
inline constexpr QLatin1String Extension("Extension");
inline constexpr QLatin1String Snapshot("Snapshot");
// What the window reduces with: 0 for optipng, 1 to 4 for the engine at that level.
inline constexpr QLatin1String EngineLevel("Engine Level");
} // namespace SettingKey

} // namespace Core
