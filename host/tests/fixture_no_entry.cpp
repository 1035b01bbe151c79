// A well-formed library that is not an app: it lacks the entry.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int wexa_not_an_app()
{
    return 1;
}
