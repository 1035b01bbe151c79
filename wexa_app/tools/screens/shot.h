#pragma once

#include "screen_env.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace wexa::screens
{

enum class Sizes {
    // 1280 × 800 as "<name>-wide.png" and 800 × 800 as "<name>-narrow.png".
    wideAndNarrow,
    // Only 1280 × 800, as "<name>-wide.png" (what the narrow layout does not show).
    wide,
    // The widget's own size as "<name>.png" (dialogs, sheets, viewers).
    own,
};

// One picture of one screen.
struct Shot {
    // The file name without extension: the screen's class, then what the picture shows
    // ("LoginPage-register"); never a leading underscore.
    QString name;
    // Builds the screen (not shown yet); the tool owns and deletes it.
    std::function<QCoro::Task<QWidget *>(ScreenEnv &)> make;
    // True once the shown screen has what the picture is for (content loaded).
    std::function<bool(QWidget *)> ready = {};
    // Runs on the ready screen before the picture (open a menu, type a text).
    std::function<void(QWidget *)> act = {};
    Sizes sizes = Sizes::wideAndNarrow;
};

// Every picture of the run, in order: the table in shot_table.cpp.
const std::vector<Shot> &allShots();

} // namespace wexa::screens
