#pragma once

#include <QString>

namespace server {

class PgConnection;

// The directory on the server, in the public schema of one database:
// - ab_data, ab_tizm and dbver: the tables of the directory file with lower-case names. ab_data has
//   a server-made id and a row version (ver, raised by every update); ab_tizm names the workstation
//   that made each change and the request id of the save it belongs to. A row inserted with the six
//   text columns alone is valid.
// - ab_feed: the change feed, one row per changed row (seq, table, kind, key), written by
//   statement-level triggers with transition tables for every writer. The trigger takes one
//   advisory lock until the writer's commit, so writers take turns from their first change on and
//   the feed's order is the order of the commits: a follower reading seq > its position misses
//   nothing. Every change notifies the channel nomerix_feed on commit.
// - nomerix_server: the server's identity (made when the schema is), the schema's version and
//   the position below which the feed has been pruned, and how long a silent workstation holds the
//   feed (silent_limit) and how long any feed row stays (prune_grace).
// - nomerix_workstation: every replica's applied position, recorded by nomerix_report_position,
//   which prunes the feed below the slowest live one.
// Roles: nomerix_owner holds the tables and the trigger functions; nomerix_operator (given to the
// operators' login roles) reads and writes rows and reads the feed, but cannot disable triggers,
// TRUNCATE, write the feed or change the schema.
inline constexpr int kServerSchemaVersion = 2;
inline constexpr const char* kFeedChannel = "nomerix_feed";
inline constexpr const char* kOwnerRole = "nomerix_owner";
inline constexpr const char* kOperatorRole = "nomerix_operator";

// Creates or upgrades the schema and the roles over an administrator's connection (a superuser, or
// the database's owner allowed to create roles), in one transaction. Running it again changes
// nothing. Throws ServerError.
void initServerSchema(PgConnection& admin);

// Throws ServerError with a Russian message when the database has no directory schema of this
// version (server-init was not run or not run again after an upgrade, or by a newer program).
void checkServerSchema(PgConnection& connection);

} // namespace server
