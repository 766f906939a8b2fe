// The front-end mode's engine options (options.hpp).

#include "uci/options.hpp"

#include <algorithm>
#include <cctype>

#include "search/lines.hpp"
#include "search/table.hpp"
#include "uci/protocol.hpp"
#include "uci/search_session.hpp"
#include "util/output.hpp"

namespace korvane {

namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

// Rounds down to whole MB but never below 1, since 1 is the least value the Hash option offers.
// The divisor is the number of entries in one MB, the same figure hash_entries multiplies by, so a
// whole number of MB survives the trip there and back.
std::size_t megabytes(std::size_t entries) {
    return std::max<std::size_t>(1, entries / (MB / TranspositionTable::BYTES_PER_ENTRY));
}

// std::tolower is undefined for negative values other than EOF, so each char goes through unsigned
// char first. The sizes are compared before std::equal, which would otherwise read past a shorter
// b.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The words of `terms` up to `stop` (not consumed past it), joined by single
// spaces.
std::string joined_words(WordCursor& terms, std::optional<std::string_view> stop) {
    std::string text;
    while (!terms.rest().empty()) {
        const std::string_view word = terms.rest().front();
        // The word is looked at before it is taken, so the stop word stays in the cursor and the
        // caller can tell "value" was there. An empty stop reads to the end of the terms.
        if (stop && same_name(word, *stop)) break;
        (void)terms.next();
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

// A whole number with an optional sign; one too large for 64 bits reads as
// the largest of its sign, so that it comes out of range, not unreadable.
std::optional<std::int64_t> read_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign is empty by now and so unreadable, as is a second sign or a space between
    // digits.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The cap keeps value * 10 + 9 within 64 bits at each step. Once the cap is reached, further
    // digits leave it there, so a string of thirty nines reads as the cap and still compares as
    // too large for a spin range.
    constexpr std::int64_t LARGEST = INT64_MAX / 10 - 1;
    std::int64_t value = 0;
    for (const char c : text) value = std::min(LARGEST, value * 10 + (c - '0'));
    return negative ? -value : value;
}

void say(const std::string& text) { write_line("info string " + text); }

// A spin value within [least, largest], or none when unreadable; says what
// was ignored or changed.
std::optional<std::int64_t> spin_value(std::string_view name, const std::string& value, std::int64_t least,
                                       std::int64_t largest, std::string_view unit = "") {
    // Three outcomes: unreadable text gives none and the caller leaves its setting alone, a number
    // out of range gives the nearer bound, and one in range comes back as read. For 1 to 64, "0"
    // gives 1, "200" gives 64 and "abc" gives none.
    const std::optional<std::int64_t> read = read_integer(value);
    if (!read) {
        say(std::string(name) + ": " + (value.empty() ? "no value" : "'" + value + "' is not a number") + ", ignored");
        return std::nullopt;
    }
    if (*read < least) {
        say(std::string(name) + ": " + std::to_string(*read) + std::string(unit) +
            " is below the least value; set to " + std::to_string(least) + std::string(unit));
        return least;
    }
    if (*read > largest) {
        say(std::string(name) + ": " + std::to_string(*read) + std::string(unit) +
            " is above the largest value; set to " + std::to_string(largest) + std::string(unit));
        return largest;
    }
    return read;
}

void set_hash(SearchSession& session, const std::string& value) {
    const HashSizes sizes = session.hash_sizes();
    // Read here only to catch a value above the cap, which has its own message. Unreadable text
    // and values below 1 fall through to spin_value, which parses the text again and reports them.
    const std::optional<std::int64_t> read = read_integer(value);
    std::optional<std::int64_t> mb;
    if (read && *read > static_cast<std::int64_t>(sizes.max_mb)) {
        // The memory rule's cap, not an arbitrary range: said in its own
        // words.
        say("Hash: " + std::to_string(*read) + " MB is more than this process may use; set to " +
            std::to_string(sizes.max_mb) + " MB");
        mb = static_cast<std::int64_t>(sizes.max_mb);
    } else {
        mb = spin_value("Hash", value, 1, static_cast<std::int64_t>(sizes.max_mb), " MB");
    }
    if (!mb) return;
    // The table may be resized only through the idle data, which is refused while a search runs;
    // the refusal is printed and the table keeps its size. The result stays in scope until the
    // resize is done.
    Result<IdleData> idle = session.idle_data();
    if (!idle) return print_error(idle.error().message, UciMode::Gui);
    idle.value().data.cache.resize(hash_entries(static_cast<std::size_t>(*mb)));
}

void clear_hash(SearchSession& session) {
    Result<IdleData> idle = session.idle_data();
    if (!idle) return print_error(idle.error().message, UciMode::Gui);
    idle.value().data.cache.clear();
}

// Anything but the two words, the empty string included, gives none, so the caller can tell a bad
// value from "false".
std::optional<bool> check_value(const std::string& value) {
    if (same_name(value, "true")) return true;
    if (same_name(value, "false")) return false;
    return std::nullopt;
}

}  // namespace

// The comparison comes before the subtraction because both numbers are unsigned and would wrap.
// With the floor of 10, a budget of 100 less 30 gives 70, 100 less 95 gives 10 instead of 5, and
// 100 less 200 gives 10. A budget of 7 stays 7 whatever the overhead.
std::uint64_t less_overhead(std::uint64_t millis, std::uint64_t overhead) {
    const std::uint64_t floor = std::min(millis, SMALLEST_THINK_MS);
    return millis > overhead ? std::max(millis - overhead, floor) : floor;
}

HashSizes hash_sizes(const MemoryLimits& limits) {
    HashSizes sizes;
    sizes.default_mb = megabytes(table_cap(limits));
    // The maximum is raised to the default if need be, so that the option line never offers a
    // default above its own maximum.
    sizes.max_mb = std::max(sizes.default_mb, megabytes(table_memory_cap(limits)));
    return sizes;
}

std::size_t hash_entries(std::size_t mb) { return mb * (MB / TranspositionTable::BYTES_PER_ENTRY); }

std::vector<std::string> option_lines(const HashSizes& hash) {
    return {
        "option name Hash type spin default " + std::to_string(hash.default_mb) + " min 1 max " +
            std::to_string(hash.max_mb),
        "option name Clear Hash type button",
        "option name MultiPV type spin default 1 min 1 max " + std::to_string(MAX_LINES),
        "option name Ponder type check default false",
        "option name Move Overhead type spin default 0 min 0 max " + std::to_string(MAX_MOVE_OVERHEAD),
    };
}

void command_setoption(SearchSession& session, WordCursor& terms) {
    // "setoption name <name> [value <value>]"; the name may hold spaces.
    const std::optional<std::string_view> keyword = terms.next();
    if (!keyword || !same_name(*keyword, "name")) return say("setoption without an option name, ignored");
    // Joining with single spaces lets "Clear   Hash" match "Clear Hash". The name ends at the
    // first word "value" in any case, so "setoption name value 5" has an empty name and is
    // ignored.
    const std::string name = joined_words(terms, "value");
    if (name.empty()) return say("setoption without an option name, ignored");
    // joined_words stops only at "value" or at the end, so if words are left the next one is
    // "value" itself and is dropped. With "name Move Overhead value 30" the name is "Move
    // Overhead" and the value "30".
    const bool has_value = !terms.rest().empty();
    if (has_value) (void)terms.next();  // "value"
    const std::string value = joined_words(terms, std::nullopt);

    EngineOptions& options = session.options();
    if (same_name(name, "Hash")) {
        set_hash(session, value);
    } else if (same_name(name, "Clear Hash")) {
        // A button takes no value, so one that was given is read and dropped without a message.
        clear_hash(session);
    } else if (same_name(name, "MultiPV")) {
        // The value is within 1 to MAX_LINES once spin_value returns it, which is what makes the
        // narrowing to eight bits below lossless.
        if (const std::optional<std::int64_t> lines = spin_value("MultiPV", value, 1, MAX_LINES))
            options.multipv = static_cast<std::uint8_t>(*lines);
    } else if (same_name(name, "Ponder")) {
        const std::optional<bool> on = check_value(value);
        if (!on)
            return say(value.empty() ? std::string("Ponder: no value, ignored")
                                     : "Ponder: '" + value + "' is neither true nor false, ignored");
        options.ponder = *on;
    } else if (same_name(name, "Move Overhead")) {
        if (const std::optional<std::int64_t> millis =
                spin_value("Move Overhead", value, 0, static_cast<std::int64_t>(MAX_MOVE_OVERHEAD), " ms"))
            options.move_overhead = static_cast<std::uint64_t>(*millis);
    } else {
        say("no option named '" + name + "', ignored");
    }
}

}  // namespace korvane
