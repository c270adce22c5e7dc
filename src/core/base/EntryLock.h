#pragma once

#include <QString>

// An exclusive lock on a file system entry (a file or a folder) with flock(2): one lock
// for the entry whatever path or environment a program reaches it by, and the kernel
// lets it go when the program ends in any way, killed included. Held while the object
// lives or until Release.
class EntryLock {
public:
    enum class Result {
        Taken,         // this program holds it now
        HeldElsewhere, // another program (or another EntryLock) holds it
        Unavailable,   // the entry cannot be opened or locked here (Why() says why)
    };
    EntryLock() = default;
    ~EntryLock() { Release(); }
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

    Result TryLock(const QString& path);
    void Release();
    bool Held() const { return m_fd >= 0; }
    QString Why() const { return m_why; }

private:
    int m_fd = -1;
    QString m_why;
};
