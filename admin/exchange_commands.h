#pragma once

#include <QStringList>

namespace admin {

// nomerix-db export FILE OUT.txt [SEARCH OPTIONS]: the result written as the window's export file.
int exportCommand(const QStringList& args);
// nomerix-db import FILE IN.txt [--skip-first-line]: records added from a text file as the window's
// import adds them; every line is a record unless --skip-first-line.
int importCommand(const QStringList& args);
// nomerix-db save FILE OUT.{txt,csv,htm,rtf,xls,xlsx} [SEARCH OPTIONS]: the whole result with the
// column titles first, in the format its extension names.
int saveCommand(const QStringList& args);

} // namespace admin
