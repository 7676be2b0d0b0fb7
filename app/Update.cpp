/*
 * Flashes one device. Each file of the package becomes a stream over its bytes, keyed by the
 * file's name, and the device gets all of them in one UpdateFirmware call. A null device or an
 * empty file map gives false. A device-layer Exception is logged as a warning and also gives
 * false.
 */
#include "Update.h"

#include "imemstream.h"

#include <Exception.h>
#include <Helpers.h>

#include <QDebug>

namespace ORV {

Update::Update(UpdateFileMap files)
    : files(std::move(files))
{
}

bool Update::operator()(const std::shared_ptr<IDevice>& device) const
{
    if (!device || files.isEmpty()) {
        return false;
    }
    UpdateTargets targets;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QByteArray& bytes = file.value();
        targets.emplace(file.key().toUtf8().toStdString(),
                        std::make_shared<imemstream>(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
    try {
        device->UpdateFirmware(targets);
    } catch (const Exception& error) {
        QMessageLogger().warning().noquote() << QString::fromStdString(EscapeControlCharacters(error.what()));
        return false;
    }
    return true;
}

} // namespace ORV
