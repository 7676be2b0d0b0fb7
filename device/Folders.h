#pragma once

#include <QString>

namespace ORV {

// The program's data folder: the local application-data folder followed by
// "/ORV". Each helper creates its folder when missing and returns native
// separators; a folder that cannot be made is reported by whoever uses it.
QString GetAppDataDir();
QString GetFirmwareDir();
QString GetLogFilePath();

} // namespace ORV
