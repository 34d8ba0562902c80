/*
 * Keeps the description's UTF-8 bytes so that what() can return them.
 */
#include "core/AppError.h"

namespace Core {

AppError::AppError(int number, QString description)
    : m_number(number)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

} // namespace Core
