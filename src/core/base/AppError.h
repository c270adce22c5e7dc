#pragma once

#include <QString>
#include <exception>

// A failure that goes back to the caller: what went wrong, which component
// raised it, and its number (13 type mismatch, 6 overflow, 5 invalid argument,
// 9 subscript out of range...).
class AppError : public std::exception {
public:
    AppError(QString description, QString source, qint32 number);

    const QString& Description() const { return m_description; }
    const QString& Source() const { return m_source; }
    qint32 Number() const { return m_number; }
    // How the user is told: description, " - ", source, " - ", the number in decimal.
    QString Message() const;
    const char* what() const noexcept override;

    // Well-known numbers.
    static constexpr qint32 InvalidArgument = 5;
    static constexpr qint32 Overflow = 6;
    static constexpr qint32 SubscriptOutOfRange = 9;
    static constexpr qint32 TypeMismatch = 13;

private:
    QString m_description;
    QString m_source;
    qint32 m_number;
    QByteArray m_what;
};
