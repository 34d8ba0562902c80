#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace Core {

// How long the engine's worker, or the optimiser child, may take over one file, and how
// much memory it may take, so that a file that would stall it or take the machine's memory
// fails alone. The defaults are far beyond what real files need: time grows with the
// image's size and the effort level, and memory is the larger of 4 GiB and the machine's
// memory shared among the workers. The environment may set either for every file.
class EngineLimits
{
public:
    static constexpr const char* kTimeVariable = "TAMBERLOW_ENGINE_TIME_LIMIT";
    static constexpr const char* kMemoryVariable = "TAMBERLOW_ENGINE_MEMORY_LIMIT";

    EngineLimits() = default;
    // The defaults, with the limits the environment sets (seconds, and MiB); error names a
    // value that is no limit, and then the default stands.
    static EngineLimits fromEnvironment(QString* error);

    // How long a worker may take over this source at this level (1 to 4).
    std::chrono::milliseconds timeFor(const QByteArray& source, int level) const;
    // How long the optimiser may take over this source: the time of level 3, many times
    // what optipng's default effort takes (about 3 s per MiB of samples on a busy machine).
    std::chrono::milliseconds optimiserTimeFor(const QByteArray& source) const;
    // The address space each of this many workers at once may take, in bytes.
    qint64 memoryFor(int workers) const;

    // A limit as a reason names it: "65 s", "4096 MiB".
    static QString timeText(std::chrono::milliseconds limit);
    static QString memoryText(qint64 bytes);

private:
    std::optional<std::chrono::milliseconds> m_fixedTime;
    std::optional<qint64> m_fixedMemory;
};

} // namespace Core
