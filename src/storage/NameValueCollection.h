#pragma once

#include <QString>
#include <QStringList>

// An ordered list of name/value pairs of text bound to one file. Names are unique
// without regard to letter case and keep the spelling with which they first entered.
// Positions are 1-based.
class NameValueCollection {
public:
    QString FileName() const;            void setFileName(const QString& New_FileName);
    bool AutoSaveToFile() const;         void setAutoSaveToFile(bool New_AutoSaveToFile);
    QStringList Keys() const;            QStringList Values() const;
    QString Add(const QString& sKey, const QString& newItem);
    QString Item(int vntIndexKey) const; QString Item(const QString& vntIndexKey) const;
    void setItem(const QString& vntIndexKey, const QString& Value);
    qint32 Count() const;
    void Remove(int vntIndexKey);        void Remove(const QString& vntIndexKey);
    bool LoadContents();
    QString GetItem(const QString& Key, bool& bStatus, const QString& DefaultValue) const;
    bool SaveCollectionToFile();

    // The file text and its parsing, public for the tests and the fuzzer.
    QString BuildContents() const;
    void ParseContents(const QString& text);
    static QString EscapeValue(const QString& value);
    static QString UnescapeValue(const QString& value);

private:
    int IndexOf(const QString& name) const; // 0-based, -1 when absent
    void ParseLine(const QString& line);

    QString m_fileName;
    bool m_autoSave = false;
    QStringList m_keys;
    QStringList m_values;
};
