#pragma once

#include <QString>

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
