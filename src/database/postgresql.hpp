// The PostgreSQL database of a run, through libpq: a schema of its own on the server that the
// connection string names, made for the run and dropped afterwards; nothing else is touched.
// Every session is a connection of its own whose statements are sent without waiting. After
// each one the session settles: the statement ends, or it waits for a lock, which
// pg_isolation_test_session_is_blocked confirms once the session's own deadlock check has run
// (its "still waiting" message, with log_lock_waits, comes right after that check), never on a
// timeout alone. So every deadlock is found by the session that closed the cycle, whose check
// is the only one still to run: it is the victim. The sessions set a deadlock_timeout of a few
// milliseconds, which needs a role that may set it, as on a throwaway server.
#pragma once
#include <memory>
#include <string>

#include "database/levels.hpp"
#include "database/session.hpp"

// Connects with the connection string ("" for libpq's defaults, PGHOST and the rest) and makes
// the run's schema, named by the process and the lane (one run may hold several at once); a
// DatabaseError, which never repeats the connection string, when either fails.
std::unique_ptr<Database> open_postgresql(const std::string& connection, DatabaseLevel level, int lane);
