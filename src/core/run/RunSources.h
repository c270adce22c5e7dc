#pragma once

#include <QString>

#include <optional>

#include "MediaStreams.h"
#include "StreamChoices.h"

// What a run reads from the rows of the window when it is requested: the file name
// of a media file row, the argument fragment of an option row. The converter holds
// its partners through these, so it needs nothing else of them.
class FileNameSource {
public:
    virtual QString FileName() const = 0;

protected:
    ~FileNameSource() = default;
};

class FragmentSource {
public:
    virtual QString GetCommand() const = 0;

protected:
    ~FragmentSource() = default;
};

// The job's stream choices, and the input's streams as far as they are known now.
class StreamSource {
public:
    virtual StreamChoices Choices() const = 0;
    // Absent while the file has not been probed, or could not be.
    virtual std::optional<MediaStreams> Streams(const QString& inputFile) const = 0;

protected:
    ~StreamSource() = default;
};
