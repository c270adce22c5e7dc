#pragma once

#include <QString>

#include <functional>

#include "OutputNames.h"

// The output name proposed for a new input, as the queue names its outputs: the
// input's folder and base name, the extension given (a preset's or the output box's,
// else the input's own), " (1)", " (2)" ... when that name is taken. Only an empty
// output box, or one that still holds the last proposal, takes a new one: a name the
// user typed stays.
class OutputProposal {
public:
    // The output box's new text for this input, or empty to leave the box as it is.
    QString For(const QString& input, const QString& outputBox, const QString& extension,
                const OutputNames::Taken& taken, const std::function<bool(const QString&)>& onDisk);
    // The box was changed by the program (a preset's extension): a proposal so changed
    // is still one.
    void Changed(const QString& before, const QString& after);
    QString Proposed() const { return m_proposed; }

private:
    QString m_proposed;
};
