/*
 * Keeps only values that differ from their default, so reading a name not held returns the default
 * the reader passes.
 */
#include "PropertyBag.h"

QString PropertyBag::ReadProperty(const QString& name, const QString& defaultValue) const
{
    return m_values.value(name, defaultValue);
}

void PropertyBag::WriteProperty(const QString& name, const QString& value, const QString& defaultValue)
{
    // Removing also clears an earlier, different value, which a read would otherwise still return.
    if (value == defaultValue)
        m_values.remove(name);
    else
        m_values.insert(name, value);
}
