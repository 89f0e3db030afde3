/*
 * Asks QStorageInfo about the folder's mount: read-only mounts and iso9660 or udf file systems
 * count as read-only media.
 */
#include "drive_type.h"

#include <QStorageInfo>

namespace tools {

bool isReadOnlyMedia(const QString& folder) {
    const QStorageInfo storage(folder);
    // A folder QStorageInfo cannot resolve counts as writable.
    if (!storage.isValid())
        return false;
    const QByteArray type = storage.fileSystemType().toLower();
    return storage.isReadOnly() || type == "iso9660" || type == "udf";
}

} // namespace tools
