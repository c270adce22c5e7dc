/*
 * Builds the full message once, at construction, so that what() can return a pointer that stays
 * valid while the object lives unchanged.
 */
#include "AppError.h"

// m_what is declared last, so Message() reads members that are already set.
AppError::AppError(QString description, QString source, qint32 number)
    : m_description(std::move(description)), m_source(std::move(source)), m_number(number),
      m_what(Message().toUtf8())
{
}

QString AppError::Message() const
{
    return m_description + QStringLiteral(" - ") + m_source + QStringLiteral(" - ") + QString::number(m_number);
}

const char* AppError::what() const noexcept
{
    return m_what.constData();
}
