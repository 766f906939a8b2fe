// The UCI command loop: reads standard input line by line, finds each line's
// command word and dispatches it; the search thread's life is the search
// session's (search_session.hpp).

#include "uci/uci.hpp"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#if __has_include(<poll.h>)
#include <poll.h>
#endif

#include "uci/commands.hpp"
#include "uci/options.hpp"
#include "uci/protocol.hpp"
#include "uci/search_session.hpp"
#include "util/output.hpp"
#include "util/utf8.hpp"
#include "util/words.hpp"

namespace korvane {

namespace {

enum class Command { Uci, IsReady, UciNewGame, Position, Go, Show, Stop, Wait, Quit, SetOption, PonderHit };

// The front-end mode's command words beside the loop's own.
std::optional<Command> gui_command_word(std::string_view term) {
    if (term == "setoption") return Command::SetOption;
    if (term == "ponderhit") return Command::PonderHit;
    return std::nullopt;
}

std::optional<Command> command_word(std::string_view term, UciMode mode) {
    if (mode == UciMode::Gui)
        if (const std::optional<Command> command = gui_command_word(term)) return command;
    if (term == "uci") return Command::Uci;
    if (term == "isready") return Command::IsReady;
    if (term == "ucinewgame") return Command::UciNewGame;
    if (term == "position") return Command::Position;
    if (term == "go") return Command::Go;
    if (term == "show" || term == "d") return Command::Show;
    if (term == "stop") return Command::Stop;
    if (term == "wait") return Command::Wait;
    if (term == "quit") return Command::Quit;
    return std::nullopt;
}

// A failed command: its message only, its causes are not printed.
void report(const Status& status, UciMode mode) {
    if (!status) print_error(status.error().message, mode);
}

// "position" and "show" run on the locked record, and only while no search
// runs.
Status position(SearchSession& session, WordCursor& terms, LongGames long_games) {
    Result<IdleData> idle = session.idle_data();
    if (!idle) return idle.error();
    return command_position(idle.value().data, terms, long_games);
}

Status show(SearchSession& session) {
    Result<IdleData> idle = session.idle_data();
    if (!idle) return idle.error();
    return command_show(idle.value().data);
}

// Longest line the loop keeps. The longest command a front end sends (a
// "position" with a full game of moves) is a few kilobytes; a longer line is
// read to its end and dropped, so endless input without a line end cannot
// grow memory without bound.
constexpr std::size_t MAX_LINE = 8 << 20;

enum class LineRead { Line, TooLong, End };

// Waits until standard input may have bytes again after a read that found
// none yet: an input opened non-blocking (an empty pipe gives EAGAIN at
// once) must keep the engine waiting, not end it. Where poll() exists the
// loop sleeps in it until the input is readable, has ended or has failed
// (the next read tells which); elsewhere it retries after a short sleep.
void wait_for_input() {
#if __has_include(<poll.h>)
    pollfd input{0, POLLIN, 0};
    (void)poll(&input, 1, -1);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
}

// The system's error of a read that failed with an exception. libstdc++
// throws std::ios_base::failure from the stream buffer with the error number
// as its code; a failure that carries only the stream's own code leaves the
// error number in errno.
std::error_code error_of(const std::ios_base::failure& failure, int saved_errno) {
    if (failure.code().category() != std::iostream_category()) return failure.code();
    return {saved_errno != 0 ? saved_errno : EIO, std::generic_category()};
}

// One byte of standard input (`byte`), or the end of the input (`byte` is
// EOF, no `error`), or a failed read (`error`). A read that was interrupted
// (EINTR) is made again, one that found no byte yet (EAGAIN) after waiting;
// a failed read is reported either by an exception or by the end of the
// input with errno set, and both come out as `error`.
struct InputByte {
    int byte = std::char_traits<char>::eof();
    std::error_code error;
};

InputByte next_byte(std::streambuf& buf) {
    while (true) {
        std::error_code error;
        errno = 0;
        try {
            const int c = buf.sbumpc();
            if (c != std::char_traits<char>::eof()) return {c, {}};
            if (errno != 0) error = std::error_code(errno, std::generic_category());
        } catch (const std::ios_base::failure& failure) {
            error = error_of(failure, errno);
        }
        if (error == std::errc::interrupted) continue;
        if (error == std::errc::resource_unavailable_try_again || error == std::errc::operation_would_block) {
            wait_for_input();
            continue;
        }
        return {std::char_traits<char>::eof(), error};
    }
}

// Reads one line without its terminator.
Result<LineRead> read_line(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* const buf = in.rdbuf();
    bool too_long = false;
    bool any = false;
    while (true) {
        const InputByte read = next_byte(*buf);
        if (read.error) return Error("Failed to read line from stdin", {read.error.message()});
        const int c = read.byte;
        if (c == std::char_traits<char>::eof()) {
            if (!any) return LineRead::End;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (line.size() < MAX_LINE) line += static_cast<char>(c);
        else too_long = true;
    }
    if (too_long) return LineRead::TooLong;
    if (!is_valid_utf8(line)) return Error("Failed to read line from stdin", {"stream did not contain valid UTF-8"});
    return LineRead::Line;
}

}  // namespace

Status uci_talk(UciMode mode, LongGames long_games) {
    SearchSession session(mode);

    // Reading std::cin would flush the tied std::cout first, outside the
    // output lock, racing with the search thread's lines (and duplicating
    // them). Every line is flushed when written, so the tie is not needed.
    std::cin.tie(nullptr);

    std::string line;
    while (true) {
        Result<LineRead> read = read_line(std::cin, line);
        if (!read) return read.error();
        if (read.value() == LineRead::End) return {};
        if (read.value() == LineRead::TooLong) {
            print_error("line too long, ignored", mode);
            continue;
        }

        const std::vector<std::string_view> words = split_words(line);
        std::size_t index = 0;
        std::optional<Command> command;
        while (index < words.size() && !(command = command_word(words[index], mode))) ++index;
        if (!command) continue;
        WordCursor terms(std::span<const std::string_view>(words).subspan(index + 1));

        switch (*command) {
            case Command::Uci:
                if (mode == UciMode::Gui) print_identification(option_lines(session.hash_sizes()));
                else print_identification();
                break;
            case Command::IsReady: write_line(READYOK_LINE); break;
            case Command::UciNewGame:
                // Its one error, an internal inconsistency, ends the loop.
                if (Status status = session.new_game(); !status) return status;
                break;
            case Command::Position: report(position(session, terms, long_games), mode); break;
            case Command::Go: report(session.start(terms), mode); break;
            case Command::Show: report(show(session), mode); break;
            case Command::Stop: session.stop(); break;
            case Command::Wait: report(session.wait(), mode); break;
            case Command::Quit: return {};
            case Command::SetOption: command_setoption(session, terms); break;
            case Command::PonderHit: session.ponder_hit(); break;
        }
    }
}

}  // namespace korvane
