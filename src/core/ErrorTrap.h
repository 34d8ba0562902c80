#pragma once

#include "core/AppError.h"

#include <QString>
#include <exception>

namespace Core {

class Platform;

// Runs the labelled statements of one handler. A statement that fails is reported in
// the error report box with the handler's location and the statement's label, and the
// handler goes on with its next statement.
class ErrorTrap
{
public:
    ErrorTrap(Platform& platform, QString location);

    // Runs one statement; returns false when it failed (and was reported).
    template<class Statement> bool run(int line, Statement&& statement)
    {
        try {
            statement();
            return true;
        } catch (const AppError& error) {
            report(line, error.description());
        } catch (const std::exception& error) {
            report(line, QString::fromUtf8(error.what()));
        }
        return false;
    }

    static QString reportText(const QString& description, const QString& location, int line);

private:
    void report(int line, const QString& description);

    Platform& m_platform;
    QString m_location;
};

// Where users send the error report.
inline constexpr char kSupportEmail[] = "support@tamberlow.org";

} // namespace Core
