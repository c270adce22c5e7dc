#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of a given size mounted on a new folder, for tests of a full disk; unmounted
// on destruction. Where mounting is not allowed, Mounted() is false and Why() says why.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    QString Why() const { return m_why.trimmed(); }
    // Ends with "/".
    QString Path() const { return m_path; }
    // Fills the file system with one file, then gives back `spare` bytes of it.
    bool Fill(qint64 spare) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};
