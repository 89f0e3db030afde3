#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <vector>

// Reading a directory file back through a connection of its own, as the tests check it.
using StoredRow = std::array<QVariant, 6>; // TEL, FIO, ID_UL, UL, DOM, KV; a null QVariant is NULL

// Every AB_DATA row in the engine's natural order.
std::vector<StoredRow> readRows(const QString& fileName);

// The first column of the first row of a query, its values bound to the `?` in order.
QVariant queryValue(const QString& fileName, const QString& sql, const QStringList& params = {});
