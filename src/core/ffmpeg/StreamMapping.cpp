/*
 * Works out which input streams go into an output and writes that as ffmpeg arguments, together
 * with a list of what is left out and why. Builder first settles the burn-in, since that decides
 * how video is mapped and which subtitle is no longer a stream of its own, then walks the streams
 * kind by kind and collects maps, codecs, flags, metadata and filters in separate lists. The
 * counters advance with each stream mapped, so a specifier such as "s:1" means the same stream to
 * ffmpeg; mapping order and counting must therefore change together. Finish joins the lists.
 * FoldVideoFilters works apart from this, on a finished argument list, and merges several video
 * filter options into one.
 */
#include "StreamMapping.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "FilterEscape.h"
#include "OutputContainer.h"

namespace {

using Kind = MediaStream::Kind;

QString InputName(const QString& path)
{
    return MappedFileName(path);
}

// Six decimals with the trailing zeros cut, and the point too when nothing follows it: 12.5 gives
// "12.5", 90 gives "90". The zero before the point survives because the pattern must reach the end
// of the text.
QString Seconds(double seconds)
{
    return QString::number(seconds, 'f', 6).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// The joined parts are filled in by the last arg call, so a "%1" inside a title stays as it is.
QString Describe(const MediaStream& stream)
{
    QStringList parts{stream.KindName()};
    if (!stream.codec.isEmpty())
        parts << stream.codec;
    if (!stream.language.isEmpty())
        parts << stream.language;
    if (!stream.title.isEmpty())
        parts << u'"' + stream.title + u'"';
    return QStringLiteral("stream %1 (%2)").arg(stream.index).arg(parts.join(QStringLiteral(", ")));
}

QString DescribeFile(const ExternalSubtitle& external)
{
    return QStringLiteral("subtitle file ") + QFileInfo(external.path).fileName();
}


// A disposition keeps the input's other flags (hearing impaired, comment, ...), with
// default and forced as asked; "0" clears them all.
QString Disposition(const QStringList& inputFlags, bool isDefault, bool forced)
{
    // For example, the input flags default and comment with only forced asked for give
    // "comment+forced".
    QStringList flags;
    for (const QString& flag : inputFlags) {
        if (flag != u"default" && flag != u"forced")
            flags << flag;
    }
    if (isDefault)
        flags.prepend(QStringLiteral("default"));
    if (forced)
        flags << QStringLiteral("forced");
    return flags.isEmpty() ? QStringLiteral("0") : flags.join(u'+');
}

// One object builds one mapping: lists and counters start empty and are never reset. The request
// is held by reference and must outlive the object.
class Builder {
public:
    explicit Builder(const StreamMappingRequest& request)
        : m_request(request)
        , m_container(OutputContainer::ForFile(request.outputFile))
        , m_audioOnly(request.audioOnly || m_container.audioOnly)
    {
    }

    StreamMapping Build()
    {
        if (!m_request.media)
            return Unprobed();
        const MediaStreams& media = *m_request.media;
        // Must come before everything below: it sets m_overlayVideo, which literal depends on, and
        // m_burnedStream, which the subtitle loop reads.
        PlanBurnIn(media);
        // Without choices and overlay, video and audio are mapped by one wildcard each, and
        // AddVideo and AddAudio only count streams and set options. The specifiers then fit only
        // if media.streams is in the input's own order. "V" is video without cover pictures, and
        // "?" lets a map match nothing.
        const bool literal = m_request.choices.streams.isEmpty() && m_overlayVideo < 0;

        // Video, then cover pictures, audio, subtitles, subtitle files, attachments:
        // the output's streams of a kind are counted in this order.
        if (literal && !m_audioOnly)
            Map(QStringLiteral("0:V?"));
        for (const MediaStream& s : media.streams) {
            if (s.kind == Kind::Video && !s.attachedPicture && Wanted(s))
                AddVideo(s, literal);
        }
        // ffmpeg counts covers as video streams, so their numbers go on after the real videos:
        // with one video, the first cover is v:1.
        for (const MediaStream& s : media.streams) {
            if (s.kind == Kind::Video && s.attachedPicture && Wanted(s))
                AddCover(s);
        }
        if (literal)
            Map(QStringLiteral("0:a?"));
        for (const MediaStream& s : media.streams) {
            if (s.kind == Kind::Audio && Wanted(s))
                AddAudio(s, literal);
        }
        // A burned subtitle is visited even when the user dropped it, so that AddSubtitle can
        // report where it went.
        for (const MediaStream& s : media.streams) {
            if (s.kind == Kind::Subtitle && (Wanted(s) || IsBurned(s)))
                AddSubtitle(s);
        }
        for (qsizetype i = 0; i < m_request.choices.externals.size(); ++i)
            AddExternal(int(i));
        for (const MediaStream& s : media.streams) {
            if (s.kind == Kind::Attachment && Wanted(s))
                AddAttachment(s);
            else if (s.kind == Kind::Data && Wanted(s))
                LeaveOut(s, QStringLiteral("data streams are not kept"));
        }
        if (!media.chapters.isEmpty() && m_container.chapters == OutputContainer::Chapters::Lost)
            m_result.leftOut << LeftOutStream{-1, QStringLiteral("%1 chapters").arg(media.chapters.size()),
                                              m_container.name + QStringLiteral(" holds no chapters")};
        m_result.videoStreams = m_video;
        m_result.audioStreams = m_audio;
        m_result.subtitleStreams = m_subtitle;
        // The literal case always maps "0:a?", so a refusal can arise only when streams are mapped
        // one by one. The two texts separate a user who dropped everything from an output that
        // cannot hold what was kept.
        if (m_maps.isEmpty())
            m_result.refusal = m_request.choices.KeepsNone(media)
                                   ? QStringLiteral("every stream is unticked in Streams; tick one to keep")
                                   : QStringLiteral("none of the streams kept in Streams can go into the output (")
                                         + m_result.LeftOutText() + u')';
        return Finish();
    }

private:
    // With no stream list there are no stream numbers to build specifiers from, so only the
    // wildcards are used and no per-stream option is set. The counters stay 0, which also keeps
    // Finish from adding its "-ss 0".
    StreamMapping Unprobed()
    {
        if (!m_audioOnly)
            Map(QStringLiteral("0:V?"));
        Map(QStringLiteral("0:a?"));
        m_result.leftOut << LeftOutStream{-1, QStringLiteral("any subtitles and attachments"),
                                          QStringLiteral("the input's streams could not be read")};
        return Finish();
    }

    StreamMapping Finish()
    {
        m_result.outputArguments = m_maps + m_codecs + m_flags + m_metadata + m_filters;
        // After a seek, a cue that began before the start comes out before 0, and the
        // muxer would then delay the whole output to keep it: the output starts at 0.
        // Not for a stream copy, whose keyframe before the start is needed.
        if (!m_request.streamCopy && m_request.clipStart > 0 && m_subtitle > 0)
            m_result.outputArguments << QStringLiteral("-ss") << QStringLiteral("0");
        // Naming input 0 keeps global metadata and chapters tied to the main input, however many
        // subtitle files follow as further inputs.
        m_result.outputArguments << QStringLiteral("-map_metadata") << QStringLiteral("0")
                                 << QStringLiteral("-map_chapters") << QStringLiteral("0");
        return m_result;
    }

    bool Wanted(const MediaStream& s) const
    {
        const auto it = m_request.choices.streams.find(s.index);
        return it == m_request.choices.streams.end() || it->kept;
    }

    // Null means that the user chose nothing for this stream and the input's own flags apply. The
    // pointer leads into the request's map.
    const StreamChoice* Choice(int index) const
    {
        const auto it = m_request.choices.streams.find(index);
        return it == m_request.choices.streams.end() ? nullptr : &*it;
    }

    bool IsBurned(const MediaStream& s) const
    {
        return m_burnedStream == s.index;
    }

    void Map(const QString& what) { m_maps << QStringLiteral("-map") << what; }

    void LeaveOut(const MediaStream& s, const QString& why)
    {
        m_result.leftOut << LeftOutStream{s.index, Describe(s), why};
    }

    // The input's flags, or the user's default and forced where chosen.
    void SetFlags(const QString& specifier, const MediaStream& s)
    {
        // A choice replaces default and forced together: a stream that is default in the input
        // loses the flag if the choice does not set it. The other dispositions still come from the
        // input.
        const StreamChoice* choice = Choice(s.index);
        m_flags << QStringLiteral("-disposition:") + specifier
                << Disposition(s.dispositions, choice ? choice->isDefault : s.isDefault,
                               choice ? choice->forced : s.forced);
    }

    void SetHandlerName(const QString& specifier, const QString& title)
    {
        if (m_container.handlerNames && !title.isEmpty())
            m_metadata << QStringLiteral("-metadata:s:") + specifier << QStringLiteral("handler_name=") + title;
    }

    // Decides whether and how a subtitle is drawn, and leaves the result in m_burnedStream or
    // m_burnedExternal, m_overlayVideo and m_filters. On every early return the burned members
    // stay -1, so the subtitle is then treated like any other stream or file.
    void PlanBurnIn(const MediaStreams& media)
    {
        const std::optional<BurnInSubtitle>& burn = m_request.choices.burnIn;
        if (!burn)
            return;
        QString what;
        const MediaStream* stream = burn->external ? nullptr : media.Stream(burn->number);
        if (burn->external) {
            if (burn->number < 0 || burn->number >= m_request.choices.externals.size())
                return;
            what = DescribeFile(m_request.choices.externals[burn->number]);
        } else {
            if (!stream || stream->kind != Kind::Subtitle) {
                m_result.leftOut << LeftOutStream{-1, QStringLiteral("burn-in of stream %1").arg(burn->number),
                                                  QStringLiteral("the input has no such subtitle")};
                return;
            }
            what = Describe(*stream);
        }
        // Drawing needs decoded pictures, which neither a stream copy nor an audio-only output
        // has. The subtitle itself may still be kept as a stream.
        if (m_request.streamCopy || m_audioOnly) {
            m_result.leftOut << LeftOutStream{-1, QStringLiteral("burn-in of ") + what,
                                              m_request.streamCopy ? QStringLiteral("a stream copy draws nothing into the picture")
                                                                   : QStringLiteral("an audio-only output has no picture")};
            return;
        }
        if (burn->external) {
            m_burnedExternal = burn->number;
            // Bitmap subtitles are pictures already, which the subtitles filter cannot render, so
            // they are laid over the first real video by a filter graph. Streams 0 and 3 give
            // "[0:0][0:3]overlay[burned]", and AddVideo maps that label in place of the stream.
            AddTextBurnIn(FilterEscape::SubtitlesFilter(InputName(m_request.choices.externals[burn->number].path), -1));
        } else if (stream->IsBitmapSubtitle()) {
            for (const MediaStream& s : media.streams) {
                if (s.kind == Kind::Video && !s.attachedPicture) {
                    m_overlayVideo = s.index;
                    break;
                }
            }
            if (m_overlayVideo < 0)
                return;
            m_burnedStream = stream->index;
            m_filters << QStringLiteral("-filter_complex")
                      << QStringLiteral("[0:%1][0:%2]overlay[burned]").arg(m_overlayVideo).arg(stream->index);
        } else {
            m_burnedStream = stream->index;
            // The filter counts among the subtitle streams only, so it gets the position within
            // the kind and not the stream index.
            AddTextBurnIn(FilterEscape::SubtitlesFilter(InputName(m_request.inputFile),
                                                        media.PositionInKind(stream->index)));
        }
    }

    // The subtitles filter times its file from 0, while a sought input's pictures are
    // timed from the seek: they are put back on the file's clock while it draws.
    void AddTextBurnIn(const QString& subtitles)
    {
        QString chain = subtitles;
        if (m_request.clipStart > 0) {
            const QString shift = Seconds(m_request.clipStart);
            // PTS counts in time base units, hence the division by TB. With a start of 90.5, a
            // picture at 2 s is moved to 92.5 s, gets the cue of that moment and is moved back to
            // 2 s. The filter text is joined on after arg has run, so a "%1" in a file name is not
            // replaced.
            chain = QStringLiteral("setpts=PTS+%1/TB,").arg(shift) + subtitles
                    + QStringLiteral(",setpts=PTS-%1/TB").arg(shift);
        }
        m_filters << QStringLiteral("-vf") << chain;
    }

    void AddVideo(const MediaStream& s, bool literal)
    {
        if (m_audioOnly) {
            LeaveOut(s, QStringLiteral("the output holds audio only"));
            return;
        }
        // Counted in the literal case as well, because the covers that follow take their numbers
        // from the same counter.
        const QString specifier = QStringLiteral("v:%1").arg(m_video++);
        if (!literal)
            Map(s.index == m_overlayVideo ? QStringLiteral("[burned]") : QStringLiteral("0:%1").arg(s.index));
        SetHandlerName(specifier, s.title);
    }

    void AddCover(const MediaStream& s)
    {
        // Tests the request and not m_audioOnly: an audio-only container may still hold a cover,
        // and only the user's own wish for no picture rules it out here.
        if (m_request.audioOnly) {
            LeaveOut(s, QStringLiteral("the options ask for no picture"));
            return;
        }
        if (!m_container.coverPictures) {
            LeaveOut(s, QStringLiteral("ffmpeg writes no cover pictures into ") + m_container.name);
            return;
        }
        // Covers stay as they are, whatever the video codec box asks for the video.
        const QString specifier = QStringLiteral("v:%1").arg(m_video++);
        // Mapped by index even in the literal case, since "0:V?" passes covers over.
        Map(QStringLiteral("0:%1").arg(s.index));
        m_codecs << QStringLiteral("-c:") + specifier << QStringLiteral("copy");
    }

    void AddAudio(const MediaStream& s, bool literal)
    {
        // The flags are set for wildcard maps too, so the number must advance whether or not a map
        // is added here.
        const QString specifier = QStringLiteral("a:%1").arg(m_audio++);
        if (!literal)
            Map(QStringLiteral("0:%1").arg(s.index));
        SetFlags(specifier, s);
        SetHandlerName(specifier, s.title);
    }

    // Where a subtitle of this codec can go: its encoder (or "copy"), or empty and why not.
    QString SubtitleCodec(const QString& codec, bool text, QString& why) const
    {
        if (m_audioOnly) {
            why = QStringLiteral("the output holds audio only");
            return QString();
        }
        switch (m_container.subtitles) {
        case OutputContainer::Subtitles::None:
            why = m_container.known ? m_container.name + QStringLiteral(" holds no subtitles")
                                    : m_container.name + QStringLiteral(" files are not known to hold subtitles");
            return QString();
        case OutputContainer::Subtitles::TextOnly:
            // Copying comes before converting, so a codec the container accepts is never
            // re-encoded.
            if (m_container.TakesAsIs(codec))
                return QStringLiteral("copy");
            if (text)
                return m_container.textCodec;
            why = m_container.name + QStringLiteral(" takes only text subtitles");
            return QString();
        case OutputContainer::Subtitles::Any:
            if (m_container.TakesAsIs(codec))
                return QStringLiteral("copy");
            if (text)
                return m_container.textCodec;
            why = m_container.name + QStringLiteral(" cannot take ") + (codec.isEmpty() ? QStringLiteral("these") : codec)
                  + QStringLiteral(" subtitles");
            return QString();
        }
        return QString();
    }

    void AddSubtitle(const MediaStream& s)
    {
        if (IsBurned(s)) {
            LeaveOut(s, QStringLiteral("burned into the picture"));
            return;
        }
        QString why;
        const QString codec = SubtitleCodec(s.codec, s.IsTextSubtitle(), why);
        if (codec.isEmpty()) {
            LeaveOut(s, why);
            return;
        }
        // The number is taken only once the stream is sure to be mapped. If stream 2 is refused
        // and stream 3 accepted, stream 3 becomes s:0.
        const QString specifier = QStringLiteral("s:%1").arg(m_subtitle++);
        Map(QStringLiteral("0:%1").arg(s.index));
        m_codecs << QStringLiteral("-c:") + specifier << codec;
        SetFlags(specifier, s);
        SetHandlerName(specifier, s.title);
    }

    // Adds a subtitle file as a further ffmpeg input with one mapped stream. A burned file returns
    // early, as the filter opens it by itself.
    void AddExternal(int position)
    {
        const ExternalSubtitle& external = m_request.choices.externals[position];
        if (position == m_burnedExternal)
            return;
        const QString fileCodec = SubtitleFileCodec(external.path);
        QString why;
        // An unknown file type passes an empty codec and text false, and its own reason below then
        // replaces the one from SubtitleCodec.
        const QString codec = SubtitleCodec(fileCodec, !fileCodec.isEmpty(), why);
        if (codec.isEmpty()) {
            m_result.leftOut << LeftOutStream{-1, DescribeFile(external),
                                              fileCodec.isEmpty() ? QStringLiteral("not an SRT, ASS or WebVTT file") : why};
            return;
        }
        // The file is sought as the input is, so that both keep one clock.
        if (m_request.clipStart > 0)
            m_result.inputArguments << QStringLiteral("-ss") << Seconds(m_request.clipStart);
        m_result.inputArguments << QStringLiteral("-i") << InputName(external.path);
        // Input 0 is the main input, so the first accepted file is 1. Refused and burned files
        // take no number, which is why position cannot be used. The count holds only while
        // inputArguments directly follow the main input on the command line.
        const int input = ++m_inputs;
        const QString specifier = QStringLiteral("s:%1").arg(m_subtitle++);
        Map(QStringLiteral("%1:s:0").arg(input));
        m_codecs << QStringLiteral("-c:") + specifier << codec;
        // A separate file has no input flags to carry over, so only the user's two flags count.
        m_flags << QStringLiteral("-disposition:") + specifier
                << Disposition({}, external.isDefault, external.forced);
        if (!external.language.isEmpty())
            m_metadata << QStringLiteral("-metadata:s:") + specifier << QStringLiteral("language=") + external.language;
    }

    void AddAttachment(const MediaStream& s)
    {
        if (!m_container.attachments) {
            LeaveOut(s, m_container.name + QStringLiteral(" holds no attachments"));
            return;
        }
        Map(QStringLiteral("0:%1").arg(s.index));
    }

    // The order of these three matters: members are initialised as declared, and m_audioOnly reads
    // m_container.
    const StreamMappingRequest& m_request;
    const OutputContainer m_container;
    const bool m_audioOnly;
    StreamMapping m_result;
    // Kept apart while the streams are walked, because one stream adds to several of them; Finish
    // joins them.
    QStringList m_maps, m_codecs, m_flags, m_metadata, m_filters;
    // The first three are the next free numbers for v:, a: and s: and end up as the result's
    // stream counts. m_inputs counts the added subtitle files.
    int m_video = 0, m_audio = 0, m_subtitle = 0, m_inputs = 0;
    int m_burnedStream = -1;    // the input's subtitle drawn into the picture
    int m_burnedExternal = -1;  // or the subtitle file
    int m_overlayVideo = -1;    // the video a bitmap subtitle is laid over
};

} // namespace

QString StreamMapping::LeftOutText() const
{
    if (leftOut.isEmpty())
        return QString();
    QStringList items;
    for (const LeftOutStream& item : leftOut)
        items << item.what + QStringLiteral(": ") + item.why;
    return QStringLiteral("Left out: ") + items.join(QStringLiteral("; "));
}

StreamMapping StreamMapping::Build(const StreamMappingRequest& request)
{
    return Builder(request).Build();
}

// ffmpeg applies only one -vf per output stream, so several would lose all but the last. Their
// values are joined with commas in the order given: "-vf a -c:v x -vf b" becomes "-c:v x -vf a,b".
QStringList FoldVideoFilters(const QStringList& arguments)
{
    QStringList chain;
    qsizetype last = -1;
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A filter option at the very end, without a value, is passed on like any other argument.
        if ((a == u"-vf" || a == u"-filter:v") && i + 1 < arguments.size()) {
            chain << arguments[i + 1];
            // An index into rest, not into arguments: the place where the merged option goes back
            // in.
            last = rest.size();
            ++i;
            continue;
        }
        rest << a;
    }
    if (chain.isEmpty())
        return arguments;
    // ffmpeg refuses a -vf on a stream that a filter graph feeds: the chain then runs
    // at the end of that graph, before its mapped output.
    for (qsizetype i = rest.size() - 2; i >= 0; --i) {
        if (rest[i] != u"-filter_complex")
            continue;
        QString& graph = rest[i + 1];
        const qsizetype open = graph.lastIndexOf(u'[');
        // Only a single chain ending in an output label can be extended by inserting text before
        // that label. Other graphs are left alone, and the filters are merged as a plain -vf
        // below.
        if (open <= 0 || !graph.endsWith(u']') || graph.contains(u';'))
            break;
        const QString label = graph.mid(open);
        for (qsizetype m = 0; m + 1 < rest.size(); ++m) {
            if (rest[m] == u"-map" && rest[m + 1] == label) {
                // With the chain "scale=1280:-2", "[0:0][0:3]overlay[burned]" becomes
                // "[0:0][0:3]overlay,scale=1280:-2[burned]". The label stays last, so the map
                // still finds it.
                graph.insert(open, u',' + chain.join(u','));
                return rest;
            }
        }
        break;
    }
    // A single filter needs no merging. The original list is returned because rest no longer holds
    // the option.
    if (chain.size() < 2)
        return arguments;
    // The value goes in first and the option then at the same index, which pushes the value behind
    // it.
    rest.insert(last, chain.join(u','));
    rest.insert(last, QStringLiteral("-vf"));
    return rest;
}

// The "./" keeps a relative name from being read as something else: "-y.mkv" as an option, or
// "a:b.mkv" as a protocol with an address.
QString MappedFileName(const QString& path)
{
    if (path.startsWith(u'/') || path.startsWith(QStringLiteral("./")) || path.startsWith(QStringLiteral("../")))
        return path;
    return QStringLiteral("./") + path;
}

// The codec of a subtitle file, by its name: ffmpeg's demuxers go by content, but
// only these are taken as subtitle files.
QString SubtitleFileCodec(const QString& path)
{
    // Only the part after the last dot counts, in any case: "film.fr.SRT" gives "subrip". An empty
    // result makes AddExternal leave the file out.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"srt")
        return QStringLiteral("subrip");
    if (ext == u"ass" || ext == u"ssa")
        return QStringLiteral("ass");
    if (ext == u"vtt")
        return QStringLiteral("webvtt");
    return QString();
}
