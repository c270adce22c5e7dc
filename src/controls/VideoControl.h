#pragma once

#include <QWidget>

#include "PropertyBag.h"

class QComboBox;
class QLabel;

// The video options row: frame size, frame rate, aspect ratio and codec.
class VideoControl : public QWidget {
    Q_OBJECT
public:
    explicit VideoControl(QWidget* parent = nullptr);

    QString Quality() const;      void setQuality(const QString& New_Quality);
    QString Format() const;       void setFormat(const QString& New_Format);
    QString FrameRate() const;    void setFrameRate(const QString& New_FrameRate);
    QString AspectRatio() const;  void setAspectRatio(const QString& New_AspectRatio);

    // " -s Q -vcodec F -r R -aspect A ": an option whose box is empty or blank is left
    // out, keyword and all; values are not trimmed or quoted.
    QString GetCommand() const;

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    const PropertyChanges& Changes() const { return m_changes; }

private:
    void Initialize();

    QComboBox* CmbQualityVideo;
    QComboBox* CmbFrameRateVideo;
    QComboBox* CmbAspect;
    QComboBox* CmbFormatVideo;
    PropertyChanges m_changes;
};
