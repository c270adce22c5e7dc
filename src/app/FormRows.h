#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ClipFields.h"

class Audiocontrol;
class Converter;
class MediaFile;
class VideoControl;

// The rows that hold the twelve values of a clip, and their reading and writing in
// the clip's order (input, output, start, duration, four video, four audio options).
struct FormRows {
    MediaFile* input = nullptr;
    MediaFile* output = nullptr;
    Converter* converter = nullptr;
    VideoControl* video = nullptr;
    Audiocontrol* audio = nullptr;

    static constexpr int Count = ClipFields::Count;
    QString Value(int index) const;
    // Throws what the property throws (a duration that is not a number, for example).
    void SetValue(int index, const QString& value) const;
    QStringList Values() const;
};

// A set of rows and a converter of its own that no one sees: a job's values go in,
// and the command line and run are those of Convert for the same values.
class JobRows : public QWidget {
    Q_OBJECT
public:
    explicit JobRows(QWidget* parent = nullptr);

    // All twelve, start before duration; false (the rows then hold what they could
    // take) when a property rejected its value.
    bool SetValues(const QStringList& values);
    const FormRows& Rows() const { return m_rows; }
    Converter* RowConverter() const { return m_rows.converter; }

private:
    FormRows m_rows;
};
