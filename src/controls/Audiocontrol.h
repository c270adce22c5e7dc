#pragma once

#include <QWidget>

#include "PropertyBag.h"
#include "RunSources.h"

class QComboBox;

// The audio options row: bit rate, sample rate, channels and codec.
class Audiocontrol : public QWidget, public FragmentSource {
    Q_OBJECT
public:
    // The design values of the row, which are also the defaults of its persisted properties.
    static inline const QString DefaultQuality = QStringLiteral("64");
    static inline const QString DefaultHz = QStringLiteral("48000");
    static inline const QString DefaultChannels = QStringLiteral("2");
    static inline const QString DefaultFormat = QStringLiteral("mp3");

    explicit Audiocontrol(QWidget* parent = nullptr);

    QString Quality() const;   void setQuality(const QString& New_Quality);
    QString Hz() const;        void setHz(const QString& New_Hz);
    QString Format() const;    void setFormat(const QString& New_Format);
    QString Channels() const;  void setChannels(const QString& New_Channels);

    // " -y -ac C -ab Qk -ar H -acodec F ": an option whose box is empty or blank is left
    // out, keyword and all; values are not trimmed or quoted.
    QString GetCommand() const override;

    // The help on the row's boxes.
    struct Tips {
        QString quality, hz, channels, format;
    };
    void SetToolTips(const Tips& tips);

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    const PropertyChanges& Changes() const { return m_changes; }

private:
    void Initialize();

    QComboBox* CmbQualityAudio;
    QComboBox* CmbHz;
    QComboBox* CmbChannels;
    QComboBox* CmbFormatAudio;
    PropertyChanges m_changes;
};
