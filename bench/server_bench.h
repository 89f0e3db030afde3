#pragma once

#include <QString>

// The directory on a PostgreSQL server, on a throwaway cluster on the loopback with durable commits:
// the directory file is uploaded, then a replica is made and followed. Each figure stands beside a
// reference measured in the same run.
void runServerBench(const QString& fileName, const QString& folder);
