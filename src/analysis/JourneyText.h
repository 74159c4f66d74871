#pragma once

#include "analysis/Journey.h"

#include <QString>

#include <cstdint>

// A journey in lines of text, as olvix-cli journey prints it and the journey window lists it under its
// chart: the batch and verdict, one line a leg (source, serial, times, companies, limits, readings,
// extremes, time above and below, check, fingerprint), the gaps, the overlaps, the journey's figures
// and every failure in words. Times in local time, numbers with a decimal point in every language.
QString journeyText(const Journey& journey);

// "<m> min" or "<m> min <s> s".
QString journeyMinutes(std::int64_t seconds);
