#pragma once

#include <QString>

namespace tools {

// Whether a folder lies on read-only media: a CD or DVD file system (iso9660, udf) or any file
// system mounted read-only. The program then works with its database in read-only mode.
bool isReadOnlyMedia(const QString& folder);

} // namespace tools
