/*
 * Builds paths of files in the program folder, among them the optimiser and the engine worker,
 * whose names come from build-time macros.
 */
#include "core/Platform.h"

#include <QDir>

namespace Core {

QString Platform::programFile(const QString& relativeName) const
{
    // programFolder has no trailing separator, so one is added here.
    return programFolder() + QDir::separator() + relativeName;
}

QString Platform::optimiserProgram() const
{
    return programFile(QStringLiteral(TAMBERLOW_OPTIMISER_NAME));
}

QString Platform::engineWorkerProgram() const
{
    return programFile(QStringLiteral(TAMBERLOW_ENGINE_WORKER_NAME));
}

} // namespace Core
