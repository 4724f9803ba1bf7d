// The SQLite database of a run: a temporary file of its own in a directory made for it, removed
// with the database. Every session is a connection of its own with a busy timeout of 0, so a
// lock held by another connection is answered at once as a wait (SQLITE_BUSY), and a write from
// a snapshot that another transaction's commit has made stale as an abort
// (SQLITE_BUSY_SNAPSHOT, which no retry can cure).
#pragma once
#include <memory>
#include <string>

#include "database/levels.hpp"
#include "database/session.hpp"

// Opens the run's database in a new directory under parent ("" for $TMPDIR, else /tmp); a
// DatabaseError when it cannot be made. The level decides the journal and how sessions begin.
std::unique_ptr<Database> open_sqlite(const std::string& parent, DatabaseLevel level);
