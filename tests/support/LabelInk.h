#pragma once

class QLabel;

namespace LabelInk {

// Rightmost column in which the label draws any ink, in the label's own coordinates;
// -1 when it draws nothing.
int InkRight(QLabel* label);

} // namespace LabelInk
