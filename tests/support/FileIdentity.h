#pragma once

#include <QString>

// What the file system says about one entry: which file it is and how many names it
// has, for tests that check a file was written in place or replaced. Qt's QFileInfo
// knows neither the inode nor the link count.

struct FileIdentity {
    bool exists = false;  // stat(2) succeeded; symlinks are followed
    quint64 device = 0;
    quint64 inode = 0;
    quint64 links = 0;    // hard links to the file
    int error = 0;        // errno when stat(2) failed
    bool SameFileAs(const FileIdentity& other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};

FileIdentity IdentifyFile(const QString& path);
