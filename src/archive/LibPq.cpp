/*
 * Fills a table of function pointers from the PostgreSQL client library at run time. load() sets
 * the table up on its first call, with takeFunctions resolving one symbol per member, and later
 * calls use the same table.
 */
#include "archive/LibPq.h"

#include "platform/SharedLibrary.h"

#ifndef OLVIX_LIBPQ_SONAME
// A build can define this name itself to load another library file.
#define OLVIX_LIBPQ_SONAME "libpq.so.5"
#endif

namespace {

// A member added to LibPq needs its line here, or its pointer is not taken from the library.
void takeFunctions(SharedLibrary& library, LibPq& f) {
    library.resolve("PQconnectdbParams", f.PQconnectdbParams);
    library.resolve("PQstatus", f.PQstatus);
    library.resolve("PQfinish", f.PQfinish);
    library.resolve("PQerrorMessage", f.PQerrorMessage);
    library.resolve("PQsetNoticeProcessor", f.PQsetNoticeProcessor);
    library.resolve("PQexec", f.PQexec);
    library.resolve("PQexecParams", f.PQexecParams);
    library.resolve("PQresultStatus", f.PQresultStatus);
    library.resolve("PQresultErrorMessage", f.PQresultErrorMessage);
    library.resolve("PQclear", f.PQclear);
    library.resolve("PQntuples", f.PQntuples);
    library.resolve("PQgetvalue", f.PQgetvalue);
    library.resolve("PQgetlength", f.PQgetlength);
    library.resolve("PQgetisnull", f.PQgetisnull);
    library.resolve("PQcmdTuples", f.PQcmdTuples);
    library.resolve("PQconninfoParse", f.PQconninfoParse);
    library.resolve("PQconninfoFree", f.PQconninfoFree);
    library.resolve("PQfreemem", f.PQfreemem);
}

} // namespace

// C++ builds a function-local static once, even when several threads make the first call together.
const LibPq* LibPq::load(QString* error) {
    // Connections and results of it may live until the end of the run: it is never closed.
    static const LoadedFunctions<LibPq> loaded(OLVIX_LIBPQ_SONAME, QStringLiteral("PostgreSQL client"), takeFunctions);
    return loaded.get(error);
}
