/*
 * Holds the single action creator, a function-local static built on the first call.
 */
#include "AppActionCreator.h"

namespace ORV {

AppActionCreator* AppActionCreator::Instance()
{
    static AppActionCreator instance;
    return &instance;
}

} // namespace ORV
