#pragma once

#include <QString>

// The conversion of an old-format (Jet/ACE) directory file, beside its reference measured in the
// same run: mdb-export of AB_DATA as tab-separated text plus nomerix-db load of those rows into a
// new directory. jetFile is the file to convert (--jet FILE); without it the figures are skipped
// with a message.
void runMigrationBench(const QString& jetFile, const QString& folder);
