#pragma once

#include <QString>

// Which clip names the clip list file brings back exactly as typed.
namespace ClipNames {

// Empty when the name survives a save and a reload unchanged; otherwise the message
// that tells the user what in it cannot be kept.
QString Problem(const QString& name);

} // namespace ClipNames
