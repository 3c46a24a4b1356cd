// Helpers shared by the fuzz targets that feed one line to a reader.
#ifndef TARNWICK_FUZZ_SUPPORT_H
#define TARNWICK_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/typedef.h"
#include "run/run.h"

// Sends the readers' messages nowhere; done once per process.
inline void quiet_log() {
    static const bool ready = [] {
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)ready;
}

// Makes the tables once per process, for the targets that read tag criteria.
inline void ready_tag_readers() {
    prepare_tables();
}

// The input up to its first line feed or NUL byte, as a line reader hands it over.
inline std::string first_line(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    return line.substr(0, line.find_first_of(std::string("\n\0", 2)));
}

#endif
