/*
 * Takes a lock by opening the entry and locking the descriptor, which stays open in m_fd for as
 * long as the lock is held; closing it lets the lock go.
 */
#include "EntryLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

EntryLock::Result EntryLock::TryLock(const QString& path)
{
    // An object holds one lock at most: the earlier one is gone even when the new attempt fails.
    Release();
    m_why.clear();
    // Read-only is enough for flock, and it opens a folder too. Not inherited by children.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_why = qt_error_string(errno);
        return Result::Unavailable;
    }
    int done;
    do {
        // LOCK_NB returns at once instead of waiting for the holder; a call interrupted by a
        // signal is repeated.
        done = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (done != 0 && errno == EINTR);
    if (done == 0) {
        m_fd = fd;
        return Result::Taken;
    }
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Result::HeldElsewhere;
    m_why = qt_error_string(error);
    return Result::Unavailable;
}

void EntryLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
