#pragma once

#include <QString>

// Who and where a record is made, as the audit trail and the archive name it.

// The login name of the real user id; the id as a number when the user database has no entry for it.
QString currentLoginName();

// This machine's host name; empty when it cannot be had.
QString currentHostName();
