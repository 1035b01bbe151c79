#include "manifest.h"

// Generated from the build setting WEXA_UPDATE_PUBLIC_KEY (or the development key pair).
#include <wexa/update_trusted_key.h>

namespace wexa::updater
{

const KeyTable &trustedKeys()
{
    static const KeyTable table{{"wexa-update-1", WEXA_UPDATE_PUBLIC_KEY}};
    return table;
}

} // namespace wexa::updater
