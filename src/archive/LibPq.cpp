#include "archive/LibPq.h"

#include <dlfcn.h>

#ifndef OLVIX_LIBPQ_SONAME
#define OLVIX_LIBPQ_SONAME "libpq.so.5"
#endif

namespace {

struct Loaded {
    LibPq functions{};
    QString error; // empty when every function was found
};

template <typename Function> bool resolve(void* handle, const char* name, Function& function, QString& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && error.isEmpty())
        error = QStringLiteral("the PostgreSQL client library %1 has no function %2")
                    .arg(QLatin1String(OLVIX_LIBPQ_SONAME), QLatin1String(name));
    return function != nullptr;
}

Loaded loadLibrary() {
    Loaded loaded;
    // Kept open for the rest of the run: connections and results of it may live until the end.
    void* handle = dlopen(OLVIX_LIBPQ_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        loaded.error = QStringLiteral("the PostgreSQL client library %1 cannot be loaded: %2")
                           .arg(QLatin1String(OLVIX_LIBPQ_SONAME),
                                why != nullptr ? QString::fromLocal8Bit(why) : QStringLiteral("unknown reason"));
        return loaded;
    }
    LibPq& f = loaded.functions;
    QString& e = loaded.error;
    resolve(handle, "PQconnectdbParams", f.PQconnectdbParams, e);
    resolve(handle, "PQstatus", f.PQstatus, e);
    resolve(handle, "PQfinish", f.PQfinish, e);
    resolve(handle, "PQerrorMessage", f.PQerrorMessage, e);
    resolve(handle, "PQsetNoticeProcessor", f.PQsetNoticeProcessor, e);
    resolve(handle, "PQexec", f.PQexec, e);
    resolve(handle, "PQexecParams", f.PQexecParams, e);
    resolve(handle, "PQresultStatus", f.PQresultStatus, e);
    resolve(handle, "PQresultErrorMessage", f.PQresultErrorMessage, e);
    resolve(handle, "PQclear", f.PQclear, e);
    resolve(handle, "PQntuples", f.PQntuples, e);
    resolve(handle, "PQgetvalue", f.PQgetvalue, e);
    resolve(handle, "PQgetlength", f.PQgetlength, e);
    resolve(handle, "PQgetisnull", f.PQgetisnull, e);
    resolve(handle, "PQcmdTuples", f.PQcmdTuples, e);
    resolve(handle, "PQconninfoParse", f.PQconninfoParse, e);
    resolve(handle, "PQconninfoFree", f.PQconninfoFree, e);
    resolve(handle, "PQfreemem", f.PQfreemem, e);
    return loaded;
}

} // namespace

const LibPq* LibPq::load(QString* error) {
    static const Loaded loaded = loadLibrary();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
