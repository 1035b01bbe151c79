#pragma once

// The one call from the host program into the app library.
//
// The host loads data/app.so (data/app.dll on Windows) beside its program file, resolves
// kAppEntrySymbol and calls it once on the GUI thread, after the QApplication exists, with
// the command-line arguments after the program path as UTF-8 (an argument that could not be
// converted is an empty string). The strings live only for the duration of the call.
//
// The entry prepares the toolkit, builds the app's root view with its first screen and
// returns it; the host takes ownership, embeds it as the window's whole client area and
// shows the window. nullptr means the app could not start. The entry must not throw.

class QWidget;

extern "C" {
using WexaAppEntry = QWidget *(*)(int argc, const char *const *argv);
}

inline constexpr const char *kAppEntrySymbol = "wexa_app_entry";
