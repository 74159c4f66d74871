#pragma once

#include <QFont>
#include <QStringList>

// The pages' 8-point dialog font, with the sans faces Linux has in its place.
QFont pageFont();
