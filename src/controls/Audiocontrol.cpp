/*
 * Builds a row of four editable combo boxes and turns their texts into the audio options of an
 * ffmpeg command line. The boxes themselves hold the values: the getters, the option fragment and
 * the saved properties read the current texts, so there is no second copy to keep in step. The
 * setters also report to the change record, while loading from a property bag fills the boxes
 * without doing so.
 */
#include "Audiocontrol.h"

#include <QComboBox>

#include "AppState.h"
#include "NameValueCollection.h"
#include "OptionFragments.h"
#include "RowParts.h"
#include "Ui.h"

Audiocontrol::Audiocontrol(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Audiocontrol"));
    setFont(Ui::SansFont(8.25));
    // The width is the right edge of the last box: CmbFormatAudio starts at 8000 and is 1000 wide.
    resize(Ui::Px(9000), Ui::Px(330));

    Ui::TitleLabel(this, "lblAudio", QStringLiteral("Audio"), 0, 0, 615, 225);
    Ui::Label(this, "lblQualityAudio", QStringLiteral("Quality"), 1100, 0, 1035, 225);
    CmbQualityAudio = RowParts::EditableCombo(this, "CmbQualityAudio", 2000, 0, 645, 315);
    Ui::Label(this, "Lblat", QStringLiteral("(Kbps)"), 2640, 60, 465, 195);
    Ui::Label(this, "lblFrequency", QStringLiteral("Frequency"), 3300, 60, 825, 195);
    CmbHz = RowParts::EditableCombo(this, "CmbHz", 4110, 0, 795, 315);
    Ui::Label(this, "lblChannels", QStringLiteral("Channels"), 4965, 30, 765, 300);
    CmbChannels = RowParts::EditableCombo(this, "CmbChannels", 6000, 30, 1100, 315);
    Ui::Label(this, "lblFormatAudio", QStringLiteral("Format"), 7230, 30, 600, 240);
    CmbFormatAudio = RowParts::EditableCombo(this, "CmbFormatAudio", 8000, 30, 1000, 315);

    // The design texts, until the lists are filled.
    RowParts::SetText(CmbQualityAudio, DefaultQuality);
    RowParts::SetText(CmbHz, DefaultHz);
    RowParts::SetText(CmbChannels, DefaultChannels);
    RowParts::SetText(CmbFormatAudio, DefaultFormat);

    // Has to come after the boxes are created, since it fills them through the member pointers.
    Initialize();
}

// Fills the quality, frequency and format lists from the choices shared through AppState; the
// channel list is the fixed 0, 1 and 2. The channel box is left blank, so GetCommand has no
// channel option until a value is set or typed.
void Audiocontrol::Initialize()
{
    NameValueCollection& choices = AppState::FfmpegChoices();
    RowParts::FillChoices(CmbQualityAudio, choices.Item(QStringLiteral("AudioQuality")));
    RowParts::FillChoices(CmbHz, choices.Item(QStringLiteral("Frequency")));
    RowParts::FillChoices(CmbFormatAudio, choices.Item(QStringLiteral("AudioFormat")), true);

    CmbChannels->clear();
    for (int i = 0; i <= 2; ++i)
        CmbChannels->addItem(QString::number(i));
    // The first item added to an empty combo box becomes the current one, which would leave "0"
    // showing.
    CmbChannels->setCurrentIndex(-1);
    CmbChannels->clearEditText();
}

// The getters return the edit text and not the chosen list entry, so a typed value that is on no
// list counts too.
QString Audiocontrol::Quality() const { return CmbQualityAudio->currentText(); }
QString Audiocontrol::Hz() const { return CmbHz->currentText(); }
QString Audiocontrol::Format() const { return CmbFormatAudio->currentText(); }
QString Audiocontrol::Channels() const { return CmbChannels->currentText(); }

// Like the other setters, writes the box before it reports the change, and reports even when the
// value is the same. Text typed by the user does not pass through here.
void Audiocontrol::setQuality(const QString& New_Quality)
{
    RowParts::SetText(CmbQualityAudio, New_Quality);
    m_changes.PropertyChanged(QStringLiteral("Quality"));
}

void Audiocontrol::setHz(const QString& New_Hz)
{
    RowParts::SetText(CmbHz, New_Hz);
    m_changes.PropertyChanged(QStringLiteral("Hz"));
}

void Audiocontrol::setFormat(const QString& New_Format)
{
    RowParts::SetText(CmbFormatAudio, New_Format);
    m_changes.PropertyChanged(QStringLiteral("Format"));
}

void Audiocontrol::setChannels(const QString& New_Channels)
{
    RowParts::SetText(CmbChannels, New_Channels);
    m_changes.PropertyChanged(QStringLiteral("Channels"));
}

QString Audiocontrol::GetCommand() const
{
    // The order is channels, quality, frequency, format, and all four are strings, so a swap would
    // still compile. With 2, 64, 48000 and mp3 the fragment holds -ac 2 -ab 64k -ar 48000 -acodec
    // mp3.
    return OptionFragments::Audio(Channels(), Quality(), Hz(), Format());
}

void Audiocontrol::SetToolTips(const Tips& tips)
{
    RowParts::SetHelp(CmbQualityAudio, tips.quality);
    RowParts::SetHelp(CmbHz, tips.hz);
    RowParts::SetHelp(CmbChannels, tips.channels);
    RowParts::SetHelp(CmbFormatAudio, tips.format);
}

// Writes the boxes directly instead of calling the setters, so loading is not reported as a
// change.
void Audiocontrol::ReadProperties(const PropertyBag& bag)
{
    RowParts::SetText(CmbQualityAudio, bag.ReadProperty(QStringLiteral("Quality"), DefaultQuality));
    RowParts::SetText(CmbHz, bag.ReadProperty(QStringLiteral("Hz"), DefaultHz));
    RowParts::SetText(CmbFormatAudio, bag.ReadProperty(QStringLiteral("Format"), DefaultFormat));
    RowParts::SetText(CmbChannels, bag.ReadProperty(QStringLiteral("Channels"), DefaultChannels));
}

void Audiocontrol::WriteProperties(PropertyBag& bag) const
{
    // Names and defaults have to stay the same as in ReadProperties, or a saved value would not
    // return to its box.
    bag.WriteProperty(QStringLiteral("Quality"), Quality(), DefaultQuality);
    bag.WriteProperty(QStringLiteral("Hz"), Hz(), DefaultHz);
    bag.WriteProperty(QStringLiteral("Format"), Format(), DefaultFormat);
    bag.WriteProperty(QStringLiteral("Channels"), Channels(), DefaultChannels);
}
