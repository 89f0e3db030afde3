#pragma once

#include <QString>

// Times a search for one very large subscriber value and the memory it takes, beside a search
// for a short value in the same run: the cost must stay within a small multiple of the value.
void runHugeValueBench(const QString& fileName, int runs);
