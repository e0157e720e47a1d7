// The command line as users of players and converters expect it: -oFILE and -o FILE,
// --name=value and --name value, grouped letters (-qf), and -- before operands that start with
// a dash; numbers and durations in and out. Header-only: every tools/*.cpp is a program.
// Provides: toolVersion, OptionRule, FoundOption, parseCommandLine, parseCount, parseSeconds,
// parseRate, takeOneInput, formatDuration. Depends on: player/block_renderer (the output rates).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/block_renderer.h"

constexpr char toolVersion[] = "1.0";

struct OptionRule {
    const char* name;  // long name without the dashes
    char letter;       // short name, or 0
    bool takesValue;
};

struct FoundOption {
    int rule;             // index into the rules
    const char* value;    // null for a flag
    std::string written;  // as the user spelled it, for messages: "--seconds", "-o"
};

// Splits argv into options and operands. False with a one-line problem that names the option.
inline bool parseCommandLine(int argc, char** argv, const OptionRule* rules, int ruleCount,
                             std::vector<FoundOption>& options, std::vector<const char*>& operands,
                             std::string& problem) {
    auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    // A value given twice is refused rather than the later one silently winning.
    auto take = [&](int rule, const char* value, const std::string& written) {
        for (const FoundOption& earlier : options)
            if (value && earlier.rule == rule)
                return problem = "option " + quoted(written) + " given twice", false;
        options.push_back({rule, value, written});
        return true;
    };
    bool onlyOperands = false;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (onlyOperands || argument[0] != '-' || argument[1] == '\0') {
            operands.push_back(argument);  // "-" alone is an operand
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            onlyOperands = true;
            continue;
        }
        if (argument[1] == '-') {
            const char* equals = std::strchr(argument, '=');
            std::string name(argument + 2,
                             equals ? size_t(equals - argument - 2) : std::strlen(argument + 2));
            int rule = 0;
            while (rule < ruleCount && name != rules[rule].name) rule++;
            std::string written = "--" + name;
            if (rule == ruleCount) return problem = "unknown option " + quoted(written), false;
            if (!rules[rule].takesValue) {
                if (equals) return problem = "option " + quoted(written) + " takes no value", false;
                take(rule, nullptr, written);
            } else if (equals) {
                if (!take(rule, equals + 1, written)) return false;
            } else if (i + 1 < argc) {
                if (!take(rule, argv[++i], written)) return false;
            } else {
                return problem = "option " + quoted(written) + " needs a value", false;
            }
            continue;
        }
        // Letters: flags may be grouped, and a letter with a value takes the rest or the next.
        for (const char* letter = argument + 1; *letter; letter++) {
            int rule = 0;
            while (rule < ruleCount && rules[rule].letter != *letter) rule++;
            std::string written = std::string("-") + *letter;
            if (rule == ruleCount) return problem = "unknown option " + quoted(written), false;
            if (!rules[rule].takesValue) {
                take(rule, nullptr, written);
                continue;
            }
            if (!letter[1] && i + 1 >= argc)
                return problem = "option " + quoted(written) + " needs a value", false;
            if (!take(rule, letter[1] ? letter + 1 : argv[++i], written)) return false;
            break;
        }
    }
    return true;
}

// A whole decimal number, digits only, from 0 to maximum.
inline bool parseCount(const char* text, uint64_t maximum, uint64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > maximum) return false;
    }
    return true;
}

// A decimal number of seconds such as 60, 2.5 or .25, kept exact as numerator / denominator.
inline bool parseSeconds(const char* text, uint64_t& numerator, uint64_t& denominator) {
    numerator = 0;
    denominator = 1;
    bool digitSeen = false, pointSeen = false;
    for (const char* p = text; *p; p++) {
        if (*p == '.' && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (*p < '0' || *p > '9') return false;
        digitSeen = true;
        // Nine digits of whole seconds and nine of fraction are far beyond any WAV file.
        if (numerator > 999999999999999999ull / 10 || (pointSeen && denominator >= 1000000000ull))
            return false;
        numerator = numerator * 10 + uint64_t(*p - '0');
        if (pointSeen) denominator *= 10;
    }
    return digitSeen;
}

// "2:31.4", or "1:02:03.0" from an hour on; tenths rounded down, so that a time shown while
// playing never runs ahead of the sound.
inline std::string formatDuration(uint64_t frames, int32_t rate) {
    uint64_t tenths = rate > 0 ? frames * 10 / uint64_t(rate) : 0;
    uint64_t seconds = tenths / 10;
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu",
                      (unsigned long long)(seconds / 3600), (unsigned long long)(seconds / 60 % 60),
                      (unsigned long long)(seconds % 60), (unsigned long long)(tenths % 10));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", (unsigned long long)(seconds / 60),
                      (unsigned long long)(seconds % 60), (unsigned long long)(tenths % 10));
    return text;
}

// An output rate the player takes, for the option written as named ("'--rate'").
inline bool parseRate(const char* value, const std::string& named, int32_t& rate,
                      std::string& problem) {
    uint64_t number = 0;
    if (!parseCount(value, highestOutputRate, number) || number < uint64_t(lowestOutputRate)) {
        problem = "option " + named + " needs a rate from 8000 to 384000 Hz, not '" + value + "'";
        return false;
    }
    rate = int32_t(number);
    return true;
}

// The one input file among the operands.
inline bool takeOneInput(const std::vector<const char*>& operands, std::string& inputPath,
                         std::string& problem) {
    if (operands.empty()) return problem = "no input file", false;
    if (operands.size() > 1) {
        problem = "one input file at a time, not '" + std::string(operands[1]) + "' too";
        return false;
    }
    inputPath = operands[0];
    return true;
}
