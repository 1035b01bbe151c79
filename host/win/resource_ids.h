#pragma once

// Resource ids of wexa_app.exe, shared by the resource script and the program.
#define WEXA_APP_ICON 101
