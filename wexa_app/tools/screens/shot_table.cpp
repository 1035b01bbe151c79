#include "shot.h"
#include "shots_chat.h"

namespace wexa::screens
{

// One line per picture; screens add theirs here.
const std::vector<Shot> &allShots()
{
    static const std::vector<Shot> shots = {
        {"ChatPage", chatPage, chatPageLoaded},
        {"ChatPage-selected", chatPage, chatPageLoaded, chatPageSelectFirst, Sizes::wide},
        {"ChatPage-menu", chatPage, chatPageLoaded, chatPageOpenMenu},
    };
    return shots;
}

} // namespace wexa::screens
