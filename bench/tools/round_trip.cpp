// The round-trip floor of a PostgreSQL server: COUNT `SELECT 1` one after the other on one
// connection, the least that each database statement of a run against that server costs.
//   round_trip COUNT [CONNECTION]   (CONNECTION a libpq connection string; libpq's defaults)
// Prints the seconds of one round trip.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <libpq-fe.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: round_trip COUNT [CONNECTION]\n", stderr);
        return 2;
    }
    unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    PGconn* connection = PQconnectdb(argc == 3 ? argv[2] : "");
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "round_trip: %s", connection != nullptr ? PQerrorMessage(connection) : "Memory full.\n");
        PQfinish(connection);
        return 1;
    }
    auto started = std::chrono::steady_clock::now();
    for (unsigned long long i = 0; i < count; i++) {
        PGresult* result = PQexec(connection, "SELECT 1");
        bool answered = PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
        if (!answered) {
            std::fprintf(stderr, "round_trip: %s", PQerrorMessage(connection));
            PQfinish(connection);
            return 1;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PQfinish(connection);
    std::printf("%.9f\n", count > 0 ? seconds / static_cast<double>(count) : 0.0);
    return 0;
}
