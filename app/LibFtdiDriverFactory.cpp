/*
 * Supplies the libftdi-based driver as this executable's one FtdiDriver.
 */
#include "FtdiDriverFactory.h"

#include <LibFtdiDriver.h>

namespace ORV {

std::shared_ptr<FtdiDriver> MakeFtdiDriver()
{
    return std::make_shared<LibFtdiDriver>();
}

} // namespace ORV
