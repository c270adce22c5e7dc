/*
 * Builds a row of four editable boxes for the video options and turns their texts into a command
 * fragment. The boxes hold the only copy of the values: setters and ReadProperties write their
 * text, while GetCommand and WriteProperties read it back through the getters. Construction
 * creates the boxes before Initialize fills their lists, and ends with all four texts empty, so
 * values have to be set or read in afterwards.
 */
#include "VideoControl.h"

#include <QComboBox>

#include "AppState.h"
#include "NameValueCollection.h"
#include "OptionFragments.h"
#include "RowParts.h"
#include "Ui.h"

VideoControl::VideoControl(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoControl"));
    setFont(Ui::SansFont(8.25));
    resize(Ui::Px(8985), Ui::Px(345));

    Ui::TitleLabel(this, "lblAudio", QStringLiteral("Video"), 0, 0, 615, 225);
    Ui::Label(this, "lblQualityVideo", QStringLiteral("Resolution"), 1100, 0, 825, 300);
    CmbQualityVideo = RowParts::EditableCombo(this, "CmbQualityVideo", 2000, 0, 1275, 315);
    Ui::Label(this, "lblFrameRateVideo", QStringLiteral("Frame Rate"), 3300, 0, 930, 300);
    CmbFrameRateVideo = RowParts::EditableCombo(this, "CmbFrameRateVideo", 4260, 0, 615, 315);
    Ui::Label(this, "lblAspect", QStringLiteral("Aspect Ratio"), 4965, 0, 990, 300);
    CmbAspect = RowParts::EditableCombo(this, "CmbAspect", 6000, 0, 1100, 315);
    Ui::Label(this, "lblFormatVideo", QStringLiteral("Format"), 7230, 0, 660, 300);
    CmbFormatVideo = RowParts::EditableCombo(this, "CmbFormatVideo", 8000, 0, 1000, 315);

    // The design texts, until the lists are filled.
    RowParts::SetText(CmbQualityVideo, DefaultQuality);
    RowParts::SetText(CmbFrameRateVideo, DefaultFrameRate);
    RowParts::SetText(CmbAspect, DefaultAspectRatio);
    RowParts::SetText(CmbFormatVideo, DefaultFormat);

    Initialize();
}

// Needs all four boxes to exist. Filling also clears each text, so a later call would wipe what
// the row holds.
void VideoControl::Initialize()
{
    NameValueCollection& choices = AppState::FfmpegChoices();
    RowParts::FillChoices(CmbQualityVideo, choices.Item(QStringLiteral("VideoQuality")));
    // Only the formats are sorted; the other lists keep the order they come in.
    RowParts::FillChoices(CmbFormatVideo, choices.Item(QStringLiteral("VideoFormat")), true);
    RowParts::FillChoices(CmbAspect, choices.Item(QStringLiteral("Aspectratio")));

    // The box accepts duplicates, so without this a second call would list every rate twice.
    CmbFrameRateVideo->clear();
    // Offers 5 to 40 in steps of 5: i = 1 gives "5", i = 8 gives "40".
    for (int i = 1; i <= 8; ++i)
        CmbFrameRateVideo->addItem(QString::number(i * 5));
    // The first item added to an empty box becomes current, which would leave "5" standing as if
    // picked.
    CmbFrameRateVideo->setCurrentIndex(-1);
    CmbFrameRateVideo->clearEditText();
}

QString VideoControl::Quality() const { return CmbQualityVideo->currentText(); }
QString VideoControl::Format() const { return CmbFormatVideo->currentText(); }
QString VideoControl::FrameRate() const { return CmbFrameRateVideo->currentText(); }
QString VideoControl::AspectRatio() const { return CmbAspect->currentText(); }

// The text goes in before the change is announced, so Quality() already returns the new value by
// then. It need not be one of the choices.
void VideoControl::setQuality(const QString& New_Quality)
{
    RowParts::SetText(CmbQualityVideo, New_Quality);
    m_changes.PropertyChanged(QStringLiteral("Quality"));
}

void VideoControl::setFormat(const QString& New_Format)
{
    RowParts::SetText(CmbFormatVideo, New_Format);
    m_changes.PropertyChanged(QStringLiteral("Format"));
}

void VideoControl::setFrameRate(const QString& New_FrameRate)
{
    RowParts::SetText(CmbFrameRateVideo, New_FrameRate);
    m_changes.PropertyChanged(QStringLiteral("FrameRate"));
}

void VideoControl::setAspectRatio(const QString& New_AspectRatio)
{
    RowParts::SetText(CmbAspect, New_AspectRatio);
    m_changes.PropertyChanged(QStringLiteral("AspectRatio"));
}

QString VideoControl::GetCommand() const
{
    // All four arguments are strings, so a swapped pair would still compile.
    return OptionFragments::Video(Quality(), Format(), FrameRate(), AspectRatio());
}

void VideoControl::SetToolTips(const Tips& tips)
{
    // May be called again with new help: SetHelp replaces the old text and connects to the box
    // only once.
    RowParts::SetHelp(CmbQualityVideo, tips.quality);
    RowParts::SetHelp(CmbFrameRateVideo, tips.frameRate);
    RowParts::SetHelp(CmbAspect, tips.aspectRatio);
    RowParts::SetHelp(CmbFormatVideo, tips.format);
}

// Sets the boxes directly instead of through the setters, so loading announces no property change.
void VideoControl::ReadProperties(const PropertyBag& bag)
{
    RowParts::SetText(CmbQualityVideo, bag.ReadProperty(QStringLiteral("Quality"), DefaultQuality));
    RowParts::SetText(CmbFormatVideo, bag.ReadProperty(QStringLiteral("Format"), DefaultFormat));
    RowParts::SetText(CmbFrameRateVideo, bag.ReadProperty(QStringLiteral("FrameRate"), DefaultFrameRate));
    RowParts::SetText(CmbAspect, bag.ReadProperty(QStringLiteral("AspectRatio"), DefaultAspectRatio));
}

// Names and defaults must stay the same as in ReadProperties, or a stored value would not be found
// again.
void VideoControl::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Quality"), Quality(), DefaultQuality);
    bag.WriteProperty(QStringLiteral("Format"), Format(), DefaultFormat);
    bag.WriteProperty(QStringLiteral("FrameRate"), FrameRate(), DefaultFrameRate);
    bag.WriteProperty(QStringLiteral("AspectRatio"), AspectRatio(), DefaultAspectRatio);
}
