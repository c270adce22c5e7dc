/*
 * Mounts a tmpfs of limited size on a temporary folder and can fill it up to a chosen remainder.
 */
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RunProgram.h"

SmallFileSystem::SmallFileSystem(const QString& size)
{
    if (!m_dir.isValid())
        return;
    m_path = QDir(m_dir.path()).canonicalPath() + u'/';
    m_mounted = RunProgram("mount", {"-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", m_path}, &m_why) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // A mount still in use refuses a plain umount; -l detaches it anyway, before m_dir removes its
    // folder.
    if (m_mounted && RunProgram("umount", {m_path}) != 0)
        RunProgram("umount", {"-l", m_path});
}

bool SmallFileSystem::Fill(qint64 spare) const
{
    QFile filler(m_path + "filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size() && filler.flush()) {
    }
    filler.close();
    // Rounded down to whole pages: 10000 bytes count as 8192, less the spare.
    const qint64 full = (QFileInfo(filler).size() / 4096) * 4096;
    return QFile::resize(m_path + "filler", qMax<qint64>(0, full - spare));
}
