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
} // namespace SettingKey

} // namespace Core
