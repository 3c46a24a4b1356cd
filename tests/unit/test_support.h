// Small helpers shared by the unit tests.
#ifndef TARNWICK_TEST_SUPPORT_H
#define TARNWICK_TEST_SUPPORT_H

#include <cstdio>
#include <string>

// Everything written to a temporary stream so far.
inline std::string contents(FILE* fp) {
    fflush(fp);
    rewind(fp);
    std::string text;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, fp)) > 0) {
        text.append(block, got);
    }
    return text;
}

#endif
