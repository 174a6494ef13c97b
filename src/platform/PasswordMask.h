#pragma once

namespace zarq {

// The dynamic property (a QChar) by which a password box tells the desktop's style which
// character masks its text. A box without it gets round dots.
inline constexpr char kPasswordMaskProperty[] = "passwordMask";

} // namespace zarq
