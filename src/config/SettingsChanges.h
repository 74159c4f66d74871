#pragma once

#include "logdata/LoggerImage.h"
#include "logdata/ResistanceTable.h"

#include <QJsonArray>

// What a settings write changes on a logger, for the audit trail: one object {field, old, new} per
// setting, transport text or product field whose value differs between `before` (the logger's settings
// as the program last read, wrote or cleared them) and `after` (what is written). Without `before`
// (nothing is known of the logger's settings) every written field is listed with "old": null.
// Values are texts as the user sees them: limits in whole degrees when the calibrated table can be
// trusted (else the raw code), times in local ISO 8601 with the offset, products as "Product N <field>".
QJsonArray settingsChanges(const LoggerImage* before, const LoggerImage& after, const ResistanceTable& calibrated);
