#pragma once

#include <QWidget>

#include "PropertyBag.h"
#include "RunSources.h"

class QComboBox;
class QLabel;

// The video options row: frame size, frame rate, aspect ratio and codec.
class VideoControl : public QWidget, public FragmentSource {
    Q_OBJECT
public:
    // The design values of the row, which are also the defaults of its persisted properties.
    static inline const QString DefaultQuality = QStringLiteral("640*480");
    static inline const QString DefaultFormat = QStringLiteral("mpeg");
    static inline const QString DefaultFrameRate = QStringLiteral("15");
    static inline const QString DefaultAspectRatio = QStringLiteral("1.3333");

    explicit VideoControl(QWidget* parent = nullptr);

    QString Quality() const;      void setQuality(const QString& New_Quality);
    QString Format() const;       void setFormat(const QString& New_Format);
    QString FrameRate() const;    void setFrameRate(const QString& New_FrameRate);
    QString AspectRatio() const;  void setAspectRatio(const QString& New_AspectRatio);

    // " -s Q -vcodec F -r R -aspect A ": an option whose box is empty or blank is left
    // out, keyword and all; values are not trimmed or quoted.
    QString GetCommand() const override;

    // The help on the row's boxes.
    struct Tips {
        QString quality, frameRate, aspectRatio, format;
    };
    void SetToolTips(const Tips& tips);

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
