#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

// How the queue names outputs: from an input and the output box, and away from
// names already used on disk or in the queue.
namespace OutputNames {

// The output for an input added to the queue: the output box's folder, the input's
// base name (all of its name but the last extension), the output box's extension.
// Empty when the output box has no folder or no extension to give.
QString ForInput(const QString& input, const QString& outputBox);

// The outputs that other jobs write, compared as files (SameFile::FileKey): two
// spellings of one file are one output.
class Taken {
public:
    Taken() = default;
    explicit Taken(const QSet<QString>& names);
    void Insert(const QString& name);
    bool Contains(const QString& name) const;

private:
    // SameFile::FileKey, with the folders of names that do not exist resolved once:
    // a long queue's outputs share a few folders, and resolving one takes several calls.
    QString Key(const QString& name) const;

    QSet<QString> m_keys;
    struct Folder {
        QString canonical;   // empty: it cannot be resolved
        QString cleaned;
    };
    mutable QHash<QString, Folder> m_folders;
};

// The name itself when it is free; otherwise the first of "stem (1).ext",
// "stem (2).ext", ... that is free. A name is taken when it names a file in `taken`
// or when `onDisk` says that it exists. Empty when no number up to 100000 is free.
QString Free(const QString& name, const Taken& taken, const std::function<bool(const QString&)>& onDisk);

// The name with " (n)" before its extension.
QString Numbered(const QString& name, int n);

} // namespace OutputNames
