#include "FrameExtraction.h"

#include <QFile>

#include "CommandBuilder.h"
#include "DOSOutputs.h"
#include "FrameCache.h"

namespace {

QString FrameFile(const QTemporaryDir& folder)
{
    return folder.filePath(QStringLiteral("frame.png"));
}

} // namespace

FrameExtraction::FrameExtraction(QObject* parent)
    : QObject(parent)
    , m_runner(new DOSOutputs(this))
{
    connect(m_runner, &DOSOutputs::Ended, this, &FrameExtraction::RunEnded);
}

FrameExtraction::~FrameExtraction() = default;

bool FrameExtraction::Start(const QString& converterPath, const QString& input, qint64 timeMs)
{
    m_failure.clear();
    if (m_runner->IsRunning())
        return false;
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder for the frame");
        return false;
    }
    // A frame left from the last run must not pass for this one's.
    QFile::remove(FrameFile(m_folder));
    const QString destination = FrameFile(m_folder);
    const QStringList arguments = timeMs == LastFrame
                                      ? Frames::LastFrameArguments(input, destination)
                                      : Frames::ExtractArguments(input, timeMs / 1000.0, destination);
    m_input = input;
    m_timeMs = timeMs;
    if (!m_runner->Start(BuildCommandLine(converterPath, arguments))) {
        m_failure = m_runner->Failure();
        return false;
    }
    return true;
}

bool FrameExtraction::IsRunning() const
{
    return m_runner->IsRunning();
}

void FrameExtraction::Stop()
{
    m_runner->CleanUp();
}

void FrameExtraction::RunEnded()
{
    QByteArray png;
    if (m_runner->LastExit().Succeeded()) {
        QFile file(FrameFile(m_folder));
        // The file holds the picture alone; whether it is whole, its decoder tells
        // (off the window's thread), so its checksums are not walked here.
        static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        if (file.open(QIODevice::ReadOnly))
            png = file.readAll();
        if (!png.startsWith(signature))
            png.clear();
    }
    QFile::remove(FrameFile(m_folder));
    emit Extracted(m_input, m_timeMs, png);
}
