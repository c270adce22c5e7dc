#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct MediaStreams;

// The user's choice for one stream of the input: the choice replaces the input's
// flags as a whole.
struct StreamChoice {
    bool kept = true;
    bool isDefault = false;
    bool forced = false;

    bool operator==(const StreamChoice&) const = default;
};

// A subtitle file given beside the input, added as an input of its own.
struct ExternalSubtitle {
    QString path;
    QString language;   // e.g. "fra"; empty: none
    bool isDefault = false;
    bool forced = false;

    bool operator==(const ExternalSubtitle&) const = default;
};

// Which subtitle goes into the picture: a stream of the input or an external file.
struct BurnInSubtitle {
    bool external = false;
    int number = -1;    // the input's stream index, or the position in externals

    bool operator==(const BurnInSubtitle&) const = default;
};

// What the user chose of a job's streams. A stream without a choice, and a job with
// none at all, follows the default rule: kept when the output can hold it, with the
// input's flags.
struct StreamChoices {
    QMap<int, StreamChoice> streams;      // by the input's stream index
    std::optional<BurnInSubtitle> burnIn;
    QList<ExternalSubtitle> externals;

    bool IsDefaultRule() const { return streams.isEmpty() && !burnIn && externals.isEmpty(); }
    // Every stream of the input is left out and no subtitle file added: nothing is kept.
    bool KeepsNone(const MediaStreams& media) const;

    // The text kept in one field of the store and of a clip; empty for the default rule.
    // It holds only letters, digits and "-._~%=+,;" (names percent-encoded), so no
    // quote, "#", "|", backslash, line break or character outside ASCII, and it reads
    // back the same through the store, a clip value and a code page 1252 file.
    QString ToText() const;
    // Items it cannot read are skipped; an empty or unreadable text is the default rule.
    static StreamChoices FromText(const QString& text);

    bool operator==(const StreamChoices&) const = default;
};
