/*
 * Joins description, source and number into one UTF-8 text up front, so what() only returns a
 * pointer.
 */
#include "AppError.h"

AppError::AppError(QString description, QString source, qint32 number)
    : m_description(std::move(description)), m_source(std::move(source)), m_number(number),
      m_what((m_description + " - " + m_source + " - " + QString::number(m_number)).toUtf8())
{
}

const char* AppError::what() const noexcept
{
    return m_what.constData();
}
