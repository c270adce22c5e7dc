#include "Converter.h"

#include <QComboBox>
#include <QLabel>

#include "AppError.h"
#include "AppState.h"
#include "Audiocontrol.h"
#include "ConverterTiming.h"
#include "DOSOutputs.h"
#include "Desktop.h"
#include "MediaFile.h"
#include "ModCommonRoutine.h"
#include "RowParts.h"
#include "Ui.h"
#include "VideoControl.h"

using namespace ConverterTiming;

namespace {

const QString Source = QStringLiteral("Converter");
const QString Full = QStringLiteral("Full");
const QString Sentinel = QStringLiteral("-1");

// Only blanks, as the sentinel comparison has always trimmed.
QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// A text means "no limit" when it says so or holds a negative number.
bool IsNoLimit(const QString& text)
{
    const QString t = TrimBlanks(text);
    return t == Full || t == Sentinel || LeadingNumber(text) < 0;
}

// A file name in double quotes as exactly one argument of the child: an inner
// quote is doubled, which the command line splitter reads back as one literal quote.
QString Quoted(const QString& fileName)
{
    QString inner = fileName;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// An output name is the last argument, where ffmpeg reads a leading "-" as an option
// ("-out.avi"): such a name is given as the same file in the working folder. An input
// name follows -i and is safe.
QString OutputName(const QString& fileName)
{
    return fileName.startsWith(u'-') ? QStringLiteral("./") + fileName : fileName;
}

// The converter path stands unquoted, so it may carry options of its own. Only when
// the whole text names an existing file and holds a blank or a quote, which the
// splitter would cut apart or drop, is it quoted, so that it stays one program.
QString ProgramPath(const QString& path)
{
    const bool special = path.contains(u' ') || path.contains(u'\t') || path.contains(u'"');
    if (special && ModCommonRoutine::FileExists(path))
        return Quoted(path);
    return path;
}

// Option texts pass as typed, blanks splitting them and quotes grouping, but a quote
// they leave open would run on into the file names behind them and split those apart.
// Read as the command line splitter reads it, a run still open at the end is closed
// there (before the piece's own final blank).
QString QuotesClosed(const QString& piece)
{
    bool quoted = false;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece.at(i) != u'"')
            continue;
        if (quoted && i + 1 < piece.size() && piece.at(i + 1) == u'"')
            ++i;
        else
            quoted = !quoted;
    }
    if (!quoted)
        return piece;
    QString closed = piece;
    closed.insert(closed.endsWith(u' ') ? closed.size() - 1 : closed.size(), u'"');
    return closed;
}

QComboBox* MakeBox(QWidget* parent, const char* name, int left, int width)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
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
    minutes->setEditText(QString::number(total / 60));
    seconds->setEditText(QString::number(total % 60));
}

} // namespace

Converter::Converter(QWidget* parent) : QWidget(parent)
{
    setFont(Ui::SansFont(8.25));
    resize(Ui::Px(8985), Ui::Px(360));

    RowParts::TitleLabel(this, "lblConverter", QStringLiteral("Converter"), 0, 0, 1095, 225);
    RowParts::Label(this, "lblClipStart", QStringLiteral("Clip Start MM"), 1100, 30, 1065, 255);
    RowParts::Label(this, "lblStartSeconds", QStringLiteral(":: SS"), 3330, 30, 375, 255);
    RowParts::Label(this, "lblClipEnd", QStringLiteral("Clip End"), 4920, 30, 585, 255);
    RowParts::Label(this, "lblDuration", QStringLiteral("Duration"), 7230, 0, 705, 255);
    for (QLabel* label : findChildren<QLabel*>())
        FitCaption(label);

    CmbStartMin = MakeBox(this, "CmbStartMin", 2145, 1125);
    cmbStart = MakeBox(this, "cmbStart", 3750, 1155);
    CmbClipEndMin = MakeBox(this, "CmbClipEndMin", 5550, 765);
    CmbClipEndSec = MakeBox(this, "CmbClipEndSec", 6330, 765);
    cmbDuration = MakeBox(this, "cmbDuration", 8000, 1000);
    cmbDuration->setEnabled(false);

    Fill(cmbStart, Full, 59);
    Fill(CmbStartMin, Full, 180);
    Fill(CmbClipEndSec, Sentinel, 59);
    Fill(CmbClipEndMin, Sentinel, 180);
}

Converter::~Converter()
{
    StopConvert();
    // A runner still inside its ExecuteCommand further up the stack must outlive
    // this control; Execute deletes it once that returns.
    if (m_executingRunner)
        m_executingRunner->setParent(nullptr);
}

QSize Converter::sizeHint() const
{
    return {Ui::Px(8985), Ui::Px(360)};
}

// ---- clip window ----------------------------------------------------------

QString Converter::ConvertStart() const
{
    const QString seconds = cmbStart->currentText();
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
        const qint32 s = WholeSeconds(LeadingNumber(New_ConvertStart), Source);
        ShowMinutesSeconds(CmbStartMin, cmbStart, s);
    }
    m_changes.PropertyChanged(QStringLiteral("ConvertStart"));
}

QString Converter::ConvertEnd() const
{
    return NumberText(LeadingNumber(CmbClipEndMin->currentText()) * 60
                      + LeadingNumber(CmbClipEndSec->currentText()));
}

void Converter::setConvertEnd(const QString& New_ConvertEnd)
{
    const qint32 e = WholeSeconds(StrictNumber(New_ConvertEnd, Source), Source);
    ShowMinutesSeconds(CmbClipEndMin, CmbClipEndSec, e);
    m_changes.PropertyChanged(QStringLiteral("ConvertEnd"));
}

QString Converter::ConvertDuration() const
{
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
        const qint32 e = WholeSeconds(LeadingNumber(ConvertStart()) + StrictNumber(New_ConvertDuration, Source),
                                      Source);
        cmbDuration->setEditText(New_ConvertDuration);
        ShowMinutesSeconds(CmbClipEndMin, CmbClipEndSec, e);
    }
    m_changes.PropertyChanged(QStringLiteral("ConvertDuration"));
}

void Converter::ReadProperties(const PropertyBag& bag)
{
    cmbStart->setEditText(bag.ReadProperty(QStringLiteral("ConvertStart"), QString()));
    cmbDuration->setEditText(bag.ReadProperty(QStringLiteral("ConvertDuration"), QString()));
}

void Converter::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("ConvertStart"), cmbStart->currentText(), QString());
    bag.WriteProperty(QStringLiteral("ConvertDuration"), cmbDuration->currentText(), QString());
}

// ---- execution -------------------------------------------------------------

void Converter::SetControls(MediaFile* lInput, MediaFile* lOutput, Audiocontrol* lAudio, VideoControl* lVideo)
{
    m_input = lInput;
    m_output = lOutput;
    m_audio = lAudio;
    m_video = lVideo;
}

QString Converter::BuildCommandLine(qint16 Exetype, bool bReplaceOutput) const
{
    auto need = [](const QObject* partner) {
        if (!partner)
            throw AppError(QStringLiteral("Object variable or With block variable not set"), Source, 91);
    };

    // The start seeks the input (before "-i"): a stream copy then keeps the picture
    // from the keyframe before the start, and a late window is reached without
    // decoding all before it; a re-encode still begins exactly at the start.
    QString seek;
    const QString start = ConvertStart();
    if (StrictNumber(start, Source) >= 0)
        seek = QStringLiteral(" -ss ") + start + u' ';
    QString limit;
    const QString duration = ConvertDuration();
    if (StrictNumber(duration, Source) > 0)
        limit = QStringLiteral(" -t ") + duration + u' ';

    const QString path = QuotesClosed(ProgramPath(AppState::ConverterPath()));
    switch (Exetype) {
    case 0:
        need(m_input);
        need(m_output);
        need(m_audio);
        need(m_video);
        return path + seek + QStringLiteral(" -i ") + Quoted(m_input->FileName()) + u' ' + limit
            + QuotesClosed(m_audio->GetCommand()) + QuotesClosed(m_video->GetCommand()) + u' '
            + Quoted(OutputName(m_output->FileName()));
    case 2:
        need(m_input);
        need(m_output);
        return path + seek + QStringLiteral(" -i ") + Quoted(m_input->FileName()) + u' ' + limit
            + QStringLiteral(" -vcodec copy -acodec copy ") + (bReplaceOutput ? QStringLiteral("-y ") : QString())
            + Quoted(OutputName(m_output->FileName()));
    case 3:
        need(m_input);
        return path + QStringLiteral(" -i ") + Quoted(m_input->FileName());
    case 4:
        need(m_output);
        return path + QStringLiteral(" -i ") + Quoted(m_output->FileName());
    default:
        return {};
    }
}

void Converter::Execute(qint16 Exetype, bool bReplaceOutput)
{
    // One operation at a time: a request that comes in through one of the yields
    // of a running operation is refused and leaves that operation undisturbed.
    if (m_running)
        return;

    // The control may be destroyed in any yield (its window closed); from then on
    // this frame touches nothing but its own runner.
    QPointer<Converter> self(this);
    struct RunGuard {
        QPointer<Converter> self;
        DOSOutputs* runner = nullptr;
        void Release()
        {
            // A runner that was dropped while it executed goes once its
            // ExecuteCommand has returned.
            if (runner && (!self || self->objDOS != runner))
                delete runner;
            runner = nullptr;
            if (self)
                self->m_executingRunner = nullptr;
        }
        ~RunGuard()
        {
            Release();
            if (self)
                self->m_running = false;
        }
    } guard{self};
    m_running = true;
    m_lastExit = ChildExit{};

    try {
        if (!objDOS) {
            // A child of this control, so its messages are modal to this window; the
            // destructor lets go of a runner that is still executing.
            objDOS = new DOSOutputs(this);
            connect(objDOS, &DOSOutputs::ReceiveOutputs, this, &Converter::objDOS_ReceiveOutputs);
        }
        DOSOutputs* runner = objDOS;
        guard.runner = runner;
        m_executingRunner = runner;
        runner->setCommandLine(BuildCommandLine(Exetype, bReplaceOutput));

        Platform::Current().Yield();
        if (!self)
            return;

        m_executionType = Exetype;
        m_runStart = m_collectedOutput.size();
        emit StartOperation(Exetype);
        if (!self)
            return;
        // Stopped before the child started (in the yield or the start handler):
        // no child is started, and the run ends as a stopped run does.
        if (objDOS == runner) {
            runner->ExecuteCommand(QString());
            // The control may be gone by now; the runner is kept until Release.
            if (self)
                m_lastExit = runner->LastExit();
        } else {
            m_lastExit.kind = ChildExit::Kind::Stopped;
        }
        guard.Release();
        if (!self)
            return;
        emit Converted(m_collectedOutput + Separator());
        if (!self)
            return;
        m_executionType = -1;
    } catch (const AppError& error) {
        guard.Release();
        if (!self)
            return;
        Platform::Current().ShowMessage(this,
                                        error.Description() + QStringLiteral(" - ") + error.Source()
                                            + QStringLiteral(" - ") + QString::number(error.Number()),
                                        Platform::MessageIcon::None);
    }
}

const QString& Converter::Separator()
{
    static const QString separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");
    return separator;
}

void Converter::StopConvert()
{
    if (!objDOS) {
        // Stopped already and waiting for the child's end: wait for it here too, so
        // that a close during that wait does not end the program before the child.
        if (m_executingRunner)
            m_executingRunner->CleanUp();
        return;
    }
    DOSOutputs* runner = objDOS;
    objDOS = nullptr;
    runner->CleanUp();
    // The executing runner is still inside ExecuteCommand further up the stack;
    // Execute releases it once that returns.
    if (runner != m_executingRunner)
        delete runner;
}

void Converter::objDOS_ReceiveOutputs(QString& CommandOutputs)
{
    // Widen every "\r" to "\r\n" while appending, without touching the runner's chunk.
    const QString& chunk = CommandOutputs;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = chunk.indexOf(u'\r', from);
        if (cr < 0) {
            m_collectedOutput.append(QStringView(chunk).sliced(from));
            break;
        }
        m_collectedOutput.append(QStringView(chunk).sliced(from, cr + 1 - from));
        m_collectedOutput.append(u'\n');
        from = cr + 1;
    }
    if (m_collectedOutput.size() > MaxCollected)
        DropOldest();

    // The runner lets the window handle its events between batches of chunks.
    emit Progress(m_collectedOutput);
}

void Converter::DropOldest()
{
    qsizetype drop = m_collectedOutput.size() - KeptAfterDrop;
    // Never leave half of a surrogate pair at the front.
    if (drop < m_collectedOutput.size() && m_collectedOutput.at(drop).isLowSurrogate())
        ++drop;
    m_collectedOutput.remove(0, drop);
    m_droppedCount += drop;
    m_runStart = qMax<qsizetype>(0, m_runStart - drop);
}
