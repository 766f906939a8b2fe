// The host input queue that stands in for standard input in WebAssembly:
// bytes pushed in pieces of any size read back unchanged and in order, the
// end of input comes after the last byte, and a reader waits for bytes that
// have not arrived yet, as it would on a pipe.

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <thread>
#include <vector>

#include "platform/input_queue.hpp"

using namespace korvane;

namespace {

// Everything the stream gives until its end.
std::string read_all(std::istream& in) {
    std::string text;
    for (int c = in.rdbuf()->sbumpc(); c != std::char_traits<char>::eof(); c = in.rdbuf()->sbumpc())
        text += static_cast<char>(c);
    return text;
}

}  // namespace

TEST(InputQueue, PiecesReadBackAsTheBytesPushed) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"one line", {"isready\n"}},
        {"several lines in one piece", {"uci\nisready\nposition startpos\n"}},
        {"a line split across pieces", {"posi", "tion start", "pos\ngo de", "pth 3\n"}},
        {"empty pieces between", {"", "uci\n", "", "", "quit\n"}},
        {"no line end at the end", {"isready\nquit"}},
        {"bytes that are not UTF-8, and a NUL", {std::string("\xff\xfe\n", 3), std::string("a\0b\n", 4)}},
        {"carriage returns", {"uci\r\n", "isready\r\n"}},
    };
    for (const Case& c : cases) {
        InputQueue queue;
        InputQueueBuffer buffer(queue);
        std::istream in(&buffer);
        std::string expected;
        for (const std::string& piece : c.pieces) {
            push_input(queue, piece);
            expected += piece;
        }
        end_input(queue);
        EXPECT_EQ(read_all(in), expected) << c.name;
    }
}

TEST(InputQueue, LinesComeOutAsTheyArriveAndTheEndFollowsTheLastByte) {
    InputQueue queue;
    InputQueueBuffer buffer(queue);
    std::istream in(&buffer);
    std::string line;

    push_input(queue, "uci\nis");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "uci");
    push_input(queue, "ready\n");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "isready");

    push_input(queue, "quit\n");
    end_input(queue);
    push_input(queue, "ignored after the end\n");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "quit");
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_TRUE(in.eof());
}

TEST(InputQueue, AReaderWaitsForBytesPushedByAnotherThread) {
    InputQueue queue;
    InputQueueBuffer buffer(queue);
    std::istream in(&buffer);
    // More than any one piece, in pieces of many sizes, pushed while the
    // reader is already waiting on the empty queue.
    std::string expected;
    std::vector<std::string> pieces;
    for (int i = 0; i < 2000; ++i) {
        std::string piece = "go depth " + std::to_string(i) + "\n";
        piece.append(static_cast<std::size_t>(i % 37), 'x');
        pieces.push_back(piece);
        expected += piece;
    }
    std::string received;
    std::thread reader([&] { received = read_all(in); });
    for (const std::string& piece : pieces) push_input(queue, piece);
    end_input(queue);
    reader.join();
    EXPECT_EQ(received, expected);
}
