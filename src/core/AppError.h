#pragma once

#include <QString>
#include <exception>

namespace Core {

// A run-time error: an error number and a description, as the error report box shows them.
class AppError : public std::exception
{
public:
    AppError(int number, QString description);

    int number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};

// Error numbers the program raises, with the meanings users know them by.
namespace ErrorNumber {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int FileNotFound = 53;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidPicture = 481;
inline constexpr int SkinRejected = 1001;
// The open dialog's buffer cannot hold the names chosen.
inline constexpr int TooManyFilesChosen = 20476;
} // namespace ErrorNumber

} // namespace Core
