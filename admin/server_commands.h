#pragma once

#include <QString>

namespace admin {

class CommandArguments;

// The commands of the directory on a PostgreSQL server (server/): the server's schema, the upload
// of a directory file, and the workstation's replica. Connection texts are printed without their
// password.
int serverInitCommand(const CommandArguments& args);
int serverPushCommand(const CommandArguments& args);
int syncCommand(const CommandArguments& args);

} // namespace admin
