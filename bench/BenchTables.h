#pragma once

#include "config/ReferenceTableFile.h"
#include "platform/Paths.h"

#include <cstdio>
#include <memory>

// The reference tables beside the benchmark, as the programs load them; null, with the problems
// printed, when one is missing or damaged (figures on unusable tables would time nothing real).
inline std::unique_ptr<ReferenceTables> benchTables() {
    auto tables = std::make_unique<ReferenceTables>();
    const QString problems = LoadReferenceTables(programDir(), *tables);
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "the reference tables beside the benchmark cannot be used:\n%s\n", qPrintable(problems));
        return nullptr;
    }
    return tables;
}
