// libFuzzer entry for the name/value store. Every input is used three ways:
// 1. As a store file (code page 1252): parsing must not fail, must leave a store whose
//    names are non-empty, unique without regard to case, free of tabs, "=", "#" and
//    outer spaces; and when no name holds a line break, that store must come back
//    unchanged through its own file text.
// 2. As text (UTF-8, then UTF-16 code units, lone surrogates included) cut into
//    name/value fields at U+001F: names that meet the format's conditions (not empty,
//    no outer space, no "=", "#", tab, CR or LF) with any values must read back
//    identically after a save, and the saved text must be pure code page 1252.
// 3. As an escaped value: without a \u escape in it, the one-pass unescaping must
//    equal the format's chain of replacements; a store of cp1252 text without 0x01
//    must be written exactly as the plain writer writes it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <QString>
#include <QStringList>

#include "ModCommonRoutine.h"
#include "NameValueCollection.h"

namespace {

[[noreturn]] void Fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

QString Describe(const QStringList& keys, const QStringList& values)
{
    QString out;
    for (int i = 0; i < keys.size(); ++i) {
        out += "[" + QString::fromLatin1(keys[i].toUtf8().toPercentEncoding()) + "] = [";
        out += QString::fromLatin1((i < values.size() ? values[i] : QString()).toUtf8().toPercentEncoding()) + "]\n";
    }
    return out;
}

bool NameMeetsConditions(const QString& name)
{
    if (name.isEmpty() || name.startsWith(' ') || name.endsWith(' '))
        return false;
    for (const QChar c : name) {
        if (c == '=' || c == '#' || c == '\t' || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

void CheckRoundTrip(const NameValueCollection& store)
{
    const QString text = store.BuildContents();
    const QByteArray bytes = ModCommonRoutine::EncodeCp1252(text);
    if (ModCommonRoutine::DecodeCp1252(bytes) != text)
        Fail("the file text holds a character outside code page 1252", text);
    NameValueCollection back;
    back.ParseContents(ModCommonRoutine::DecodeCp1252(bytes));
    if (back.Keys() != store.Keys() || back.Values() != store.Values())
        Fail("save then load changed the store",
             Describe(store.Keys(), store.Values()) + "--- read back as\n" + Describe(back.Keys(), back.Values()));
}

// The reading rule as the format states it: whole-text replacements in this order.
QString ChainUnescape(QString s)
{
    const QString placeholder(2, QChar(1));
    s.replace(QStringLiteral("\\\\"), placeholder);
    s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    s.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    s.replace(placeholder, QStringLiteral("\\"));
    return s;
}

QString PlainBuild(const QStringList& keys, const QStringList& values)
{
    QString text;
    for (int i = 0; i < keys.size(); ++i) {
        QString v = values[i];
        v.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t");
        text += keys[i] + " = \"" + v + "\"\r\n";
    }
    return text;
}

bool AllCp1252(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() == 1 || c.isSurrogate() || !ModCommonRoutine::IsCp1252(c.unicode()))
            return false;
    }
    return true;
}

void AsStoreFile(const uint8_t* data, size_t size)
{
    const QString text = ModCommonRoutine::DecodeCp1252(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    NameValueCollection store;
    store.ParseContents(text);

    const QStringList keys = store.Keys();
    const QStringList values = store.Values();
    if (keys.size() != values.size() || keys.size() != store.Count())
        Fail("Keys, Values and Count disagree");
    QSet<QString> folded;
    bool lineBreakInName = false;
    for (int i = 0; i < keys.size(); ++i) {
        const QString& name = keys[i];
        if (name.isEmpty() || name.startsWith(' ') || name.endsWith(' ') || name.contains('\t')
            || name.contains('=') || name.contains('#'))
            Fail("parsing gave a name the format cannot hold", Describe(keys, values));
        if (folded.contains(name.toCaseFolded()))
            Fail("parsing gave two names equal without regard to case", Describe(keys, values));
        folded.insert(name.toCaseFolded());
        if (store.Item(name) != values[i] || store.Item(i + 1) != values[i])
            Fail("lookup by name or position disagrees with Values", Describe(keys, values));
        lineBreakInName = lineBreakInName || name.contains('\r') || name.contains('\n');
    }
    if (!lineBreakInName)
        CheckRoundTrip(store);

    // The one-pass unescaping against the chain of replacements.
    if (!text.contains(QStringLiteral("\\u"))) {
        if (NameValueCollection::UnescapeValue(text) != ChainUnescape(text))
            Fail("unescaping differs from the format's replacements", text);
    }
}

void AsFields(const QString& text)
{
    QStringList fields;
    QString field;
    for (const QChar c : text) {
        if (c.unicode() == 0x1F) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);

    // A model of the assignments: a name enters at the end with the caller's spelling,
    // a name already there in any letter case keeps its place and first spelling.
    NameValueCollection store;
    QStringList keys, values;
    QHash<QString, int> at;
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        if (!NameMeetsConditions(fields[i]))
            continue;
        const QString folded = fields[i].toCaseFolded();
        if (at.contains(folded)) {
            values[at.value(folded)] = fields[i + 1];
        } else {
            at.insert(folded, int(keys.size()));
            keys.append(fields[i]);
            values.append(fields[i + 1]);
        }
        store.setItem(fields[i], fields[i + 1]);
    }
    if (store.Keys() != keys || store.Values() != values)
        Fail("assignment did not keep first spellings and positions", Describe(keys, values));
    CheckRoundTrip(store);

    bool plain = true;
    for (int i = 0; plain && i < keys.size(); ++i)
        plain = AllCp1252(keys[i]) && AllCp1252(values[i]);
    if (plain && store.BuildContents() != PlainBuild(keys, values))
        Fail("a cp1252 store is not written as the plain writer writes it", Describe(keys, values));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Skipped lines are warned about, one line of standard error each: far too slow here.
    QLoggingCategory::setFilterRules(QStringLiteral("trelvano.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AsStoreFile(data, size);
    AsFields(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, (size / 2) * 2);
    AsFields(units);
    return 0;
}
