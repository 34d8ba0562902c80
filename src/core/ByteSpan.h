#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Core {

// Bytes held by the toolkit, as the exact check and the engine take them.
inline std::span<const uint8_t> byteSpan(const QByteArray& data)
{
    return {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size())};
}

} // namespace Core
