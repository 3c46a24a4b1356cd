#include "cli/argsfile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "frame/typedef.h"

void process_argument(char arg_letter, const char* /*associated_value*/) {
    fprintf(GlobalState.logfile, "tarnwick: option -%c is not available in this version.\n",
            arg_letter);
    exit(1);
}

int process_long_form_argument(const char* argument, const char* /*associated_value*/) {
    fprintf(GlobalState.logfile, "Unrecognised long-form argument: --%s\n", argument);
    exit(1);
}

void usage_and_exit(void) { exit(1); }

const char* skip_leading_spaces(const char* str) {
    while (*str == ' ') {
        str++;
    }
    return str;
}

int stringcompare(const char* s1, const char* s2) {
    while (*s1 != '\0' &&
           tolower(static_cast<unsigned char>(*s1)) == tolower(static_cast<unsigned char>(*s2))) {
        s1++;
        s2++;
    }
    return tolower(static_cast<unsigned char>(*s1)) - tolower(static_cast<unsigned char>(*s2));
}
