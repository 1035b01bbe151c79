#pragma once

// The client's built-in constants, kept in one place.
namespace wexa
{

inline constexpr const char *kAppVersion = "0.4.6";
inline constexpr const char *kProtocolAppVersion = "0.4.0-m3";
inline constexpr const char *kPlatform = "windows";
inline constexpr const char *kArch = "x64";

} // namespace wexa
