#pragma once

#include <QString>

// Times the text exchange on a large directory: the export (counting pass included) beside a bare
// SQLite walk writing the same bytes, the import beside the admin tool's load of the same file, the
// clipboard text of the whole result and save-as in every format, with the memory each takes.
void runExchangeBench(const QString& fileName);
