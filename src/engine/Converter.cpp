/*
 * Shows a clip window as editable boxes and turns it, together with the input, output, audio and
 * video partners, into run requests for a ConverterRun. The box texts are the only store of the
 * window: getters compute seconds from them and setters split seconds back into minutes and
 * seconds. Request gathers boxes and partners into one RunRequest, which the start and execute
 * calls hand to the run. The run's events come back through the constructor's connections and
 * leave as StartOperation, Progress and Converted. SetControls has to come before a request that
 * needs those partners.
 */
#include "Converter.h"

#include <QComboBox>
#include <QLabel>

#include "AppState.h"
#include "CommandBuilder.h"
#include "ConverterTiming.h"
#include "Desktop.h"
#include "Ui.h"

using namespace ConverterTiming;

namespace {

const QString& Source = ConverterSource;
const QString Full = QStringLiteral("Full");
const QString Sentinel = QStringLiteral("-1");

QComboBox* MakeBox(QWidget* parent, const char* name, int left, int width)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Typed text stays in the edit field and Enter adds no list entry, so the getters have to
    // parse free text, not just the listed choices.
    box->setInsertPolicy(QComboBox::NoInsert);
    Ui::Place(box, left, 0, width, 315);
    Ui::SetBackground(box, Ui::LightYellow);
    return box;
}

// A caption wider than its layout slot (the desktop's face runs wider than the one
// the layout was drawn for) grows to the right instead of being clipped.
void FitCaption(QLabel* label)
{
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed > label->width())
        label->resize(needed, label->height());
}

void Fill(QComboBox* box, const QString& first, int last)
{
    box->clear();
    QStringList items{first};
    // Room for the leading entry plus 0 to last: with last = 59 that is 61 items.
    items.reserve(last + 2);
    for (int i = 0; i <= last; ++i)
        items.append(QString::number(i));
    box->addItems(items);
    // Filling selects the first entry; the box text stays empty until set.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

// Minutes and seconds of whole seconds, both truncated toward zero (-5 is 0 and -5).
void ShowMinutesSeconds(QComboBox* minutes, QComboBox* seconds, qint32 total)
{
    // 125 shows as 2 and 5. Each edit that changes a connected box raises ClipEdited at once, so
    // on the way from 0:50 to 2:05 a handler of the first edit still finds the old seconds and
    // reads 170.
    minutes->setEditText(QString::number(total / 60));
    seconds->setEditText(QString::number(total % 60));
}

} // namespace

Converter::Converter(QWidget* parent) : QWidget(parent), m_run(new ConverterRun(this))
{
    setFont(Ui::SansFont(8.25));
    resize(Ui::Px(8985), Ui::Px(360));

    Ui::TitleLabel(this, "lblConverter", QStringLiteral("Converter"), 0, 0, 1095, 225);
    Ui::Label(this, "lblClipStart", QStringLiteral("Clip Start MM"), 1100, 30, 1065, 255);
    Ui::Label(this, "lblStartSeconds", QStringLiteral(":: SS"), 3330, 30, 375, 255);
    Ui::Label(this, "lblClipEnd", QStringLiteral("Clip End"), 4920, 30, 585, 255);
    Ui::Label(this, "lblDuration", QStringLiteral("Duration"), 7230, 0, 705, 255);
    for (QLabel* label : findChildren<QLabel*>())
        FitCaption(label);

    CmbStartMin = MakeBox(this, "CmbStartMin", 2145, 1125);
    cmbStart = MakeBox(this, "cmbStart", 3750, 1155);
    CmbClipEndMin = MakeBox(this, "CmbClipEndMin", 5550, 765);
    CmbClipEndSec = MakeBox(this, "CmbClipEndSec", 6330, 765);
    cmbDuration = MakeBox(this, "cmbDuration", 8000, 1000);
    // Display only: ConvertDuration computes from the start and end boxes and does not read this
    // one.
    cmbDuration->setEnabled(false);

    Fill(cmbStart, Full, 59);
    Fill(CmbStartMin, Full, 180);
    Fill(CmbClipEndSec, Sentinel, 59);
    Fill(CmbClipEndMin, Sentinel, 180);
    // Connected after the filling, so building the row raises no ClipEdited. The duration box is
    // left out; setConvertDuration is noticed through the end boxes it writes.
    for (QComboBox* box : {CmbStartMin, cmbStart, CmbClipEndMin, CmbClipEndSec})
        connect(box, &QComboBox::editTextChanged, this, &Converter::ClipEdited);

    // The run's own order of events is the control's: StartOperation, a Progress per
    // chunk with the whole collection, Converted at the end of every run that got going.
    connect(m_run, &ConverterRun::Started, this,
            [this](const RunRequest& request) { emit StartOperation(Code(request.operation)); });
    // The chunk itself is ignored, because Progress carries the whole collection.
    m_run->FollowOutput(this, [this](QStringView) { emit Progress(m_run->CollectedOutput()); });
    // Made before the connection ExecuteRequest adds for a call. Slots run in connection order, so
    // Converted handlers are done before that call sees its run as ended.
    connect(m_run, &ConverterRun::Finished, this, &Converter::Run_Finished);
}

QSize Converter::sizeHint() const
{
    return {Ui::Px(8985), Ui::Px(360)};
}

// ---- clip window ----------------------------------------------------------

QString Converter::ConvertStart() const
{
    const QString seconds = cmbStart->currentText();
    // The seconds box alone decides: when it says no limit, the minutes are ignored.
    if (IsNoLimit(seconds))
        return Sentinel;
    return NumberText(LeadingNumber(CmbStartMin->currentText()) * 60 + LeadingNumber(seconds));
}

void Converter::setConvertStart(const QString& New_ConvertStart)
{
    if (IsNoLimit(New_ConvertStart)) {
        CmbStartMin->setEditText(Full);
        cmbStart->setEditText(Full);
    } else {
        // Computed before either box is written, so an exception here leaves the old start in
        // place. The end boxes are not moved by a new start: with the end at 90, going from 30 to
        // 40 shortens the duration from 60 to 50.
        const qint32 s = WholeSeconds(LeadingNumber(New_ConvertStart), Source);
        ShowMinutesSeconds(CmbStartMin, cmbStart, s);
    }
    m_changes.PropertyChanged(QStringLiteral("ConvertStart"));
}

QString Converter::ConvertEnd() const
{
    // Plain arithmetic with no test for "no limit"; ConvertDuration makes that test on the seconds
    // box before it uses this value.
    return NumberText(LeadingNumber(CmbClipEndMin->currentText()) * 60
                      + LeadingNumber(CmbClipEndSec->currentText()));
}

void Converter::setConvertEnd(const QString& New_ConvertEnd)
{
    const qint32 e = WholeSeconds(StrictNumber(New_ConvertEnd, Source), Source);
    // "-1" splits into 0 minutes and -1 seconds, which reads back as -1 and leaves the seconds box
    // at the no-limit text.
    ShowMinutesSeconds(CmbClipEndMin, CmbClipEndSec, e);
    m_changes.PropertyChanged(QStringLiteral("ConvertEnd"));
}

QString Converter::ConvertDuration() const
{
    // An open end makes the duration open too, whatever the start is.
    if (IsNoLimit(CmbClipEndSec->currentText()))
        return Sentinel;
    // A start of "-1" takes part as the number -1; the setter mirrors it.
    return NumberText(LeadingNumber(ConvertEnd()) - LeadingNumber(ConvertStart()));
}

void Converter::setConvertDuration(const QString& New_ConvertDuration)
{
    if (IsNoLimit(New_ConvertDuration)) {
        cmbDuration->setEditText(Full);
        CmbClipEndMin->setEditText(Full);
        CmbClipEndSec->setEditText(Full);
    } else {
        // The end is derived from the current start, so set the start first. With no start limit,
        // a duration of 91 gives -1 + 91 = 90, shown as 1 and 30, and ConvertDuration returns 90 -
        // (-1) = 91 again.
        const qint32 e = WholeSeconds(LeadingNumber(ConvertStart()) + StrictNumber(New_ConvertDuration, Source),
                                      Source);
        cmbDuration->setEditText(New_ConvertDuration);
        ShowMinutesSeconds(CmbClipEndMin, CmbClipEndSec, e);
    }
    m_changes.PropertyChanged(QStringLiteral("ConvertDuration"));
}

void Converter::SetToolTips(const Tips& tips)
{
    CmbStartMin->setToolTip(tips.startMinutes);
    cmbStart->setToolTip(tips.startSeconds);
    CmbClipEndMin->setToolTip(tips.endMinutes);
    CmbClipEndSec->setToolTip(tips.endSeconds);
    cmbDuration->setToolTip(tips.duration);
}

void Converter::ReadProperties(const PropertyBag& bag)
{
    // Raw box texts go in, past the setters: no PropertyChanged is recorded and the end boxes stay
    // as they are. The names must match those in WriteProperties.
    cmbStart->setEditText(bag.ReadProperty(QStringLiteral("ConvertStart"), QString()));
    cmbDuration->setEditText(bag.ReadProperty(QStringLiteral("ConvertDuration"), QString()));
}

void Converter::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("ConvertStart"), cmbStart->currentText(), QString());
    bag.WriteProperty(QStringLiteral("ConvertDuration"), cmbDuration->currentText(), QString());
}

// ---- execution -------------------------------------------------------------

void Converter::SetControls(FileNameSource* lInput, FileNameSource* lOutput, FragmentSource* lAudio,
                            FragmentSource* lVideo)
{
    // The row keeps plain pointers and owns none of the partners. One that is not a QObject cannot
    // be tracked and must outlive its use here; null means absent.
    m_input.Set(lInput);
    m_output.Set(lOutput);
    m_audio.Set(lAudio);
    m_video.Set(lVideo);
}

RunRequest Converter::Request(qint16 Exetype, bool bReplaceOutput) const
{
    // A snapshot: later edits to the boxes or partners do not reach a request already made. An
    // absent partner leaves its field at the default.
    RunRequest request;
    request.operation = Operation(Exetype);
    request.replaceOutput = bReplaceOutput;
    request.converterPath = AppState::ConverterPath();
    if (const FileNameSource* input = m_input.Get())
        request.inputFile = input->FileName();
    if (const FileNameSource* output = m_output.Get())
        request.outputFile = output->FileName();
    if (const FragmentSource* audio = m_audio.Get())
        request.audioFragment = audio->GetCommand();
    if (const FragmentSource* video = m_video.Get())
        request.videoFragment = video->GetCommand();
    request.clipStart = ConvertStart();
    request.clipDuration = ConvertDuration();
    // Asked only after the operation is set, and only for a run that writes output.
    if (const StreamSource* streams = m_streams.Get(); streams && request.WritesOutput()) {
        request.streamChoices = streams->Choices();
        // Streams can be looked up only for a known input, so without an input partner
        // inputStreams keeps its default.
        if (request.inputFile)
            request.inputStreams = streams->Streams(*request.inputFile);
    }
    return request;
}

QString Converter::BuildCommandLine(qint16 Exetype, bool bReplaceOutput) const
{
    // The leading :: is needed, since this method's own name hides the free function.
    return ::BuildCommandLine(Request(Exetype, bReplaceOutput));
}

void Converter::Start(qint16 Exetype, bool bReplaceOutput)
{
    m_run->Start(Request(Exetype, bReplaceOutput));
}

void Converter::StartRequest(const RunRequest& request)
{
    m_run->Start(request);
}

void Converter::Execute(qint16 Exetype, bool bReplaceOutput)
{
    ExecuteRequest(Request(Exetype, bReplaceOutput));
}

void Converter::ExecuteRequest(const RunRequest& request)
{
    // The specified call returns when the run has ended; window events run meanwhile,
    // and one of them may close the window, this row with it.
    QPointer<Converter> self(this);
    bool ended = false;
    // Connected before Start, so that an end reported from within Start is not missed.
    const QMetaObject::Connection end =
        connect(m_run, &ConverterRun::Finished, this, [&ended](const RunResult& result) {
            // A Refused result belongs to some other Start tried during the wait, not to the run
            // waited for.
            if (result.verdict != RunResult::Verdict::Refused)
                ended = true;
        });
    // Must be read before Start, as afterwards the run started here would look the same. If one
    // was already going, Start is refused and the call returns without waiting.
    const bool refused = m_run->IsRunning();
    m_run->Start(request);
    while (!refused && self && !ended)
        Platform::Processes().YieldWaiting();
    // The slot writes to a local of this call, so it must be cut before returning. If the row was
    // destroyed, its connections went with it and no member may be touched.
    if (self)
        disconnect(end);
}

void Converter::StopConvert()
{
    m_run->Stop();
}

void Converter::Run_Finished(const RunResult& result)
{
    switch (result.verdict) {
    case RunResult::Verdict::Refused:
        // The run already in progress goes on and will report its own end, so no Converted is due
        // now.
        return;
    case RunResult::Verdict::NotStarted:
        // A request that failed as a whole is reported here and has no Converted.
        if (result.error) {
            Platform::Current().ShowMessage(this, result.error->Message(), Platform::MessageIcon::None);
            return;
        }
        // The runner's own failure, reported before Converted follows.
        if (!result.runnerFailure.isEmpty())
            Platform::Current().ShowRunnerFailure(this, result.runnerFailure);
        break;
    default:
        break;
    }
    // The separator is added to a temporary copy passed to the handlers; the collection itself is
    // not changed here.
    emit Converted(m_run->CollectedOutput() + ConverterRun::Separator());
}
