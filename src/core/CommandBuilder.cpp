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
        return {path, {seek + QStringLiteral(" -i ")}, in, {u' ' + limit + audio + video + u' '}, out};
    }
    case Operation::CopyClip: {
        const Piece in = input();
        const Piece out = output();
        return {path, {seek + QStringLiteral(" -i ")}, in,
                {u' ' + limit + QStringLiteral(" -vcodec copy -acodec copy ")
                 + (request.replaceOutput ? QStringLiteral("-y ") : QString())},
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
