#pragma once

struct sqlite3;

namespace store {

// A folded copy of the text columns of AB_DATA the search form looks in, kept beside the
// connection, and the table-valued function folded_scan('FIO', text[, order]) over it: the keys of
// every row whose folded subscriber may contain the folded text, in ascending order, or with order
// 'FIO' or 'FIO DESC' in the order of a statement sorted by subscriber (column place counts them).
//
// A search for text inside a name cannot use the engine's indexes. The subscribers carry a
// SubstringIndex (substring_index.h) that names the blocks of 64 rows which may hold the text; the
// rows of those blocks are checked against the folded text, so the first screen of a result reads
// a few blocks instead of the whole column. The rows it yields are a superset (rows changed since
// the copy was made are always yielded); the statement's own LIKE keeps the result exact. The copy
// is made on first use and made again when another connection changed the file or many rows
// changed here; a large directory is copied by a thread with a connection of its own, and its
// texts are scanned until its indexes are made.
// folded_scan('+', conditions) finds rows by conditions on one street or on several columns at
// once (subscriber, street, phone, house, apartment): the phones are copied with their rows in the
// numbers' order; streets, houses and apartments, which have few distinct values, are kept as
// dictionaries that know the rows of each value. Only the blocks of rows every condition names are
// read, in row order. folded_scan('*', conditions) is the same for a statement that reads every
// row (to sort them). The conditions are written by the translator, each as
// "<column>:<how>:<length>:<folded text>" (how: 'e' whole value, 'p' start, 's' end, 'c' anywhere).
// folded_state('forget') lets the copy go (the table was emptied whole, which the update hook does
// not tell); folded_state() tells whether the copy is there (-1 while it is made; the first call starts it),
// else how many rows changed since; folded_state('index') likewise for the indexes and the order.
// folded_count(column, text, cap) tells how many rows folded_scan would offer (also for '+'), counted up to
// cap; folded_bytes('copy' or 'index') the memory the copy or its indexes take.
int registerFoldedScan(sqlite3* db);

} // namespace store
