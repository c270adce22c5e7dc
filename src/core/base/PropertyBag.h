#pragma once

#include <QMap>
#include <QSet>
#include <QString>

// The persisted design-time properties a host keeps for one composite control:
// handed over by name at creation, asked for again when the host saves the control.
class PropertyBag {
public:
    // The stored value, or the default when the host stored nothing under the name.
    QString ReadProperty(const QString& name, const QString& defaultValue) const;
    // Stores a value; one equal to its default is not kept.
    void WriteProperty(const QString& name, const QString& value, const QString& defaultValue);
    bool Contains(const QString& name) const { return m_values.contains(name); }

private:
    QMap<QString, QString> m_values;
};

// What a control's setters mark: the names of the persisted properties changed so far.
class PropertyChanges {
public:
    void PropertyChanged(const QString& name) { m_changed.insert(name); }
    bool IsChanged(const QString& name) const { return m_changed.contains(name); }
    void Clear() { m_changed.clear(); }

private:
    QSet<QString> m_changed;
};
