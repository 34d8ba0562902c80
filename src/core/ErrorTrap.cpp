/*
 * Builds the error report text from a description, the handler's location and a statement label,
 * and passes it to the platform's error report box.
 */
#include "core/ErrorTrap.h"

#include "core/Platform.h"

namespace Core {

ErrorTrap::ErrorTrap(Platform& platform, QString location)
    : m_platform(platform)
    , m_location(std::move(location))
{
}

QString ErrorTrap::reportText(const QString& description, const QString& location, int line)
{
    // No space is added between the location and "at line"; the "\r\r" becomes a blank line once
    // carriage returns are shown as breaks.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") + QString::number(line)
        + QStringLiteral("\r\rPlease email screenshot of this message to ") + QLatin1String(kSupportEmail);
}

void ErrorTrap::report(int line, const QString& description)
{
    m_platform.errorReportBox(reportText(description, m_location, line));
}

} // namespace Core
