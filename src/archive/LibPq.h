#pragma once

#include <QString>

#include <libpq-fe.h>

// The PostgreSQL client library, loaded when the archive is first used instead of when the program
// starts: libpq brings the TLS, Kerberos and LDAP libraries with it, which a program without an archive
// (and the window's start) should not wait for. The members are libpq's functions of the same name.
struct LibPq {
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQexec) PQexec;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQclear) PQclear;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQconninfoParse) PQconninfoParse;
    decltype(&::PQconninfoFree) PQconninfoFree;
    decltype(&::PQfreemem) PQfreemem;

    // The library, loaded on the first call (from any thread; it stays loaded); null when it cannot be
    // loaded or lacks a function, with the reason in `error`.
    static const LibPq* load(QString* error);
};
