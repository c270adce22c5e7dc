#pragma once

namespace Platform {

// True when nothing names a window system to show windows on: QT_QPA_PLATFORM unset
// or empty, and neither DISPLAY nor WAYLAND_DISPLAY set. Asked before the toolkit
// starts, which would otherwise abort.
bool DisplayMissing();

} // namespace Platform
