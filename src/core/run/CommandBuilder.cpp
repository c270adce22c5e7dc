#include "CommandBuilder.h"

#include "AppError.h"
#include "CommandLineSplit.h"
#include "ConverterTiming.h"
#include "ModCommonRoutine.h"
#include "RunRequest.h"

namespace {

const QString& Source = ConverterSource;

// The converter path stands unquoted, so it may carry options of its own. Only when
// the whole text names an existing file and holds a blank or a quote, which the
// splitter would cut apart or drop, is it quoted, so that it stays one program.
QString ProgramPath(const QString& path)
{
    const bool special = path.contains(u' ') || path.contains(u'\t') || path.contains(u'"');
    if (special && ModCommonRoutine::FileExists(path))
        return Platform::QuoteArgument(path);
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

const QString& Need(const std::optional<QString>& part)
{
    if (!part)
        throw AppError(QStringLiteral("Object variable or With block variable not set"), Source, 91);
    return *part;
}

// The command of a request as pieces in their order: texts that stand as they are
// (the converter path, the options, the fragments), and file names, each one
// argument. The command line and its words are both read off these pieces.
struct Piece {
    QString text;
    bool file = false;
    // The output name is the last argument, where ffmpeg reads a leading "-" as an
    // option ("-out.avi"): such a name is given as the same file in the working
    // folder. A name that follows -i is safe.
    Platform::LeadingDash dash = Platform::LeadingDash::AsIs;
};

// One argument as the splitter gives it back: quoted only where it must be.
QString Word(const QString& argument)
{
    if (argument.isEmpty() || argument.contains(u' ') || argument.contains(u'\t') || argument.contains(u'"'))
        return Platform::QuoteArgument(argument);
    return argument;
}

QString Words(const QStringList& arguments)
{
    QStringList words;
    for (const QString& argument : arguments)
        words << Word(argument);
    return words.join(u' ');
}

bool HasOption(const QStringList& words, const QString& option)
{
    return words.contains(option);
}

// "-vcodec copy", "-c:v copy", "-codec:v copy": the video is copied as it is.
bool CopiesVideo(const QStringList& words)
{
    static const QStringList options = {QStringLiteral("-vcodec"), QStringLiteral("-c:v"), QStringLiteral("-codec:v")};
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (options.contains(words[i]) && words[i + 1] == u"copy")
            return true;
    }
    return false;
}

// The subtitle files given as further inputs, after the input's name.
QString InputsAfter(const StreamMapping& mapping)
{
    return mapping.inputArguments.isEmpty() ? QString() : u' ' + Words(mapping.inputArguments);
}

// The options as typed, then the mapping's. A "-vf" of the options and the mapping's
// burn-in would be two, of which ffmpeg keeps one: they are folded into one chain, and
// only then are the typed options written out again as the words they split into.
QString OptionsAndMapping(const QString& typed, const StreamMapping& mapping)
{
    const QStringList words = Platform::SplitCommandLine(typed) + mapping.outputArguments;
    const QStringList folded = FoldVideoFilters(words);
    if (folded == words)
        return typed + u' ' + Words(mapping.outputArguments) + u' ';
    return u' ' + Words(folded) + u' ';
}

StreamMapping Mapping(const RunRequest& request)
{
    if (!request.WritesOutput())
        return {};
    StreamMappingRequest mapping;
    mapping.inputFile = Need(request.inputFile);
    mapping.outputFile = Need(request.outputFile);
    mapping.media = request.inputStreams;
    mapping.choices = request.streamChoices;
    mapping.clipStart = ConverterTiming::StrictNumber(request.clipStart, Source);
    if (request.operation == Operation::CopyClip) {
        mapping.streamCopy = true;
    } else {
        const QStringList options = Platform::SplitCommandLine(QuotesClosed(Need(request.audioFragment)) + u' '
                                                               + QuotesClosed(Need(request.videoFragment)));
        mapping.streamCopy = CopiesVideo(options);
        mapping.audioOnly = HasOption(options, QStringLiteral("-vn"));
    }
    return StreamMapping::Build(mapping);
}

QList<Piece> Pieces(const RunRequest& request)
{
    using ConverterTiming::StrictNumber;

    // The start seeks the input (before "-i"): a stream copy then keeps the picture
    // from the keyframe before the start, and a late window is reached without
    // decoding all before it; a re-encode still begins exactly at the start.
    QString seek;
    if (StrictNumber(request.clipStart, Source) >= 0)
        seek = QStringLiteral(" -ss ") + request.clipStart + u' ';
    QString limit;
    if (StrictNumber(request.clipDuration, Source) > 0)
        limit = QStringLiteral(" -t ") + request.clipDuration + u' ';

    const Piece path{QuotesClosed(ProgramPath(request.converterPath))};
    auto input = [&] { return Piece{Need(request.inputFile), true}; };
    auto output = [&] { return Piece{Need(request.outputFile), true, Platform::LeadingDash::AsPath}; };
    switch (request.operation) {
    case Operation::Convert: {
        const Piece in = input();
        const Piece out = output();
        const QString audio = QuotesClosed(Need(request.audioFragment));
        const QString video = QuotesClosed(Need(request.videoFragment));
        const StreamMapping mapping = Mapping(request);
        return {path, {seek + QStringLiteral(" -i ")}, in, {InputsAfter(mapping)},
                {OptionsAndMapping(u' ' + limit + audio + video, mapping)}, out};
    }
    case Operation::CopyClip: {
        const Piece in = input();
        const Piece out = output();
        const StreamMapping mapping = Mapping(request);
        return {path, {seek + QStringLiteral(" -i ")}, in, {InputsAfter(mapping)},
                {OptionsAndMapping(u' ' + limit + QStringLiteral(" -vcodec copy -acodec copy")
                                       + (request.replaceOutput ? QStringLiteral(" -y") : QString()),
                                   mapping)},
                out};
    }
    case Operation::InputInformation:
        return {path, {QStringLiteral(" -i ")}, input()};
    case Operation::OutputInformation:
        return {path, {QStringLiteral(" -i ")}, Piece{Need(request.outputFile), true}};
    default:
        return {};
    }
}

} // namespace

StreamMapping BuildStreamMapping(const RunRequest& request)
{
    return Mapping(request);
}

QString StreamRefusal(const RunRequest& request)
{
    try {
        return Mapping(request).refusal;
    } catch (const AppError&) {
        return QString();
    }
}

QString BuildCommandLine(const RunRequest& request)
{
    if (!request.passArguments.isEmpty())
        return BuildCommandLine(request.converterPath, request.passArguments);
    QString line;
    for (const Piece& piece : Pieces(request))
        line += piece.file ? Platform::QuoteArgument(piece.text, piece.dash) : piece.text;
    return line;
}

QStringList BuildCommandWords(const RunRequest& request)
{
    if (!request.passArguments.isEmpty())
        return Platform::SplitCommandLine(ProgramPath(request.converterPath)) + request.passArguments;
    // The texts split as the runner splits them; each closes its own quotes, so that
    // split one by one they give what the whole line gives.
    QStringList words;
    for (const Piece& piece : Pieces(request)) {
        if (!piece.file)
            words += Platform::SplitCommandLine(piece.text);
        else if (piece.dash == Platform::LeadingDash::AsPath && piece.text.startsWith(u'-'))
            words += QStringLiteral("./") + piece.text;
        else
            words += piece.text;
    }
    return words;
}

QString BuildCommandLine(const QString& converterPath, const QStringList& arguments)
{
    QString line = ProgramPath(converterPath);
    for (const QString& argument : arguments)
        line += u' ' + Platform::QuoteArgument(argument);
    return line;
}
