// What every program of the project answers to --version, and how each says what getopt_long
// refused.
#pragma once

#include "zuk_version.hpp"

#include <cstdio>
#include <getopt.h>

namespace command_line {

// An unknown option, a missing or bad value, a wrong number of operands.
inline constexpr int usage_status = 2;

// The long options every program takes.
inline constexpr int help_option = 'h';
inline constexpr int version_option = 0x100;

inline void print_version(const char* program) { std::printf("%s %s\n", program, zuk_version); }

// Says on standard error what getopt_long refused; it runs with opterr 0 and an option string
// that starts with ':', so that a missing value comes back as ':' and anything else as '?'.
inline void print_refusal(const char* program, int refusal, char* const* argv)
{
    const char* argument = argv[optind - 1];
    if (refusal == ':')
        std::fprintf(stderr, "%s: %s needs a value\n", program, argument);
    else if (optopt != 0)
        std::fprintf(stderr, "%s: unknown option -%c\n", program, optopt);
    else
        std::fprintf(stderr, "%s: unknown option %s\n", program, argument);
}

}  // namespace command_line
