// What every program of the project has in common on its command line: --help and --version,
// how it says what getopt_long refused, the end of a run that the command line alone decides, and
// the one way a number is read.
#pragma once

#include "zuk_version.hpp"

#include <charconv>
#include <cstdio>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>

namespace command_line {

// An unknown option, a missing or bad value, a wrong number of operands.
inline constexpr int usage_status = 2;

// The long options every program takes.
inline constexpr int help_option = 'h';
inline constexpr int version_option = 0x100;

// A run that ends before it starts: the exit status and what is said first, on standard output
// (the usage asked for, the version) or on standard error (what is wrong).
struct Ending {
    enum class Stream { Output, Error };
    int status = usage_status;
    Stream stream = Stream::Error;
    std::string text;
};

// Says the ending's text; returns its status, for main to return.
inline int finish(const Ending& ending)
{
    std::fwrite(ending.text.data(), 1, ending.text.size(), ending.stream == Ending::Stream::Output ? stdout : stderr);
    return ending.status;
}

// A fault of the command line, said in one line that starts with the program's name; `usage`
// follows it when the fault is in the shape of the command line rather than in one value.
inline Ending refusal(std::string_view program, std::string_view message, std::string_view usage = {},
                      int status = usage_status)
{
    return {status, Ending::Stream::Error,
            std::string(program) + ": " + std::string(message) + "\n" + std::string(usage)};
}

// A command line of the wrong shape, answered with the usage alone.
inline Ending usage_fault(std::string_view usage) { return {usage_status, Ending::Stream::Error, std::string(usage)}; }

// What getopt_long refused, and the usage. It runs with opterr 0 and an option string that starts
// with ':', so that a missing value comes back as ':' and anything else as '?'.
inline Ending refused_option(std::string_view program, int refusal_code, char* const* argv, std::string_view usage,
                             int status = usage_status)
{
    const std::string argument = argv[optind - 1];
    if (refusal_code == ':')
        return refusal(program, argument + " needs a value", usage, status);
    if (optopt != 0)
        return refusal(program, std::string("unknown option -") + static_cast<char>(optopt), usage, status);
    return refusal(program, "unknown option " + argument, usage, status);
}

// What --version says after the program and its version: who holds the copyright and the licence
// everyone receives it under, whose whole text comes with every copy.
inline constexpr std::string_view licence_notice =
    "Copyright (c) 2026-2027 the Zukandervollmar group\n"
    "Free software under the Expat (MIT) licence: anyone may use, copy, change and share it,\n"
    "keeping this notice; there is NO WARRANTY. The whole text is in LICENSE, installed as\n"
    "share/doc/zuk/copyright.\n";

// The answer to the options every program takes alike: --help, --version and whatever
// getopt_long refused (`choice` is what it returned for them).
inline Ending common_answer(std::string_view program, int choice, char* const* argv, std::string_view usage,
                            int refusal_status = usage_status)
{
    if (choice == help_option)
        return {0, Ending::Stream::Output, std::string(usage)};
    if (choice == version_option)
        return {0, Ending::Stream::Output,
                std::string(program) + " " + zuk_version + "\n" + std::string(licence_notice)};
    return refused_option(program, choice, argv, usage, refusal_status);
}

// Where getopt_long starts over, so that a command line can be read more than once in a process
// (the tests read many): optind 0 makes glibc's getopt_long begin afresh.
inline void start_reading()
{
    optind = 0;
    opterr = 0;
}

// A number from `smallest` to `largest` in `base` digits alone: no sign, space or prefix, and
// nothing after it. None for anything else.
inline std::optional<long> number_named(std::string_view text, long smallest, long largest, int base = 10)
{
    long value = 0;
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (fault != std::errc{} || end != text.data() + text.size() || value < smallest || value > largest)
        return std::nullopt;
    return value;
}

}  // namespace command_line
