// Regression tests for what the fuzz targets (fuzz/) found. Each test names
// the finding and keeps the input that showed it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/game.hpp"

using namespace korvane;

namespace {

int kings_of(const Game& game, Player side) {
    int n = 0;
    for (int square = 0; square < 64; ++square)
        n += game.get_position(Position::from_index(square)) == Piece{PieceType::King, side};
    return n;
}

}  // namespace

// fen_fuzz, "king squares not restored": the FEN reader accepted a second
// king of one side (counted as a promoted piece) and recorded the last one
// read. Pop of a move of the other king then recorded that king instead, so
// the legality filter's own push/pop changed which king the game guards, and
// the legal list and perft counts depended on the order moves were tried.
// Fuzzer inputs: "4k3/P5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 7/..." and
// "8/8/8/K1pP2rK/1R3p1k/6/4P1P1/8 w - - 0 1/...". Mended by refusing a
// second king of one side in the reader; the test holds for either sound
// answer: the position is refused, or every make/unmake restores the
// recorded king squares.
TEST(FuzzFindings, SecondKingOfOneSide) {
    const std::vector<std::string> fens = {
        "4k3/8/8/8/8/8/8/K3K3 w - - 0 1",
        "k3k3/8/8/8/8/8/8/4K3 b - - 0 1",
        "8/8/8/K1pP2rK/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/P7/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
    };
    for (const std::string& fen : fens) {
        Result<Game> read = Game::new_(fen);
        if (!read) continue;  // refusing such a position is a sound answer
        Game game = std::move(read.value());
        ASSERT_TRUE(kings_of(game, Player::White) > 1 || kings_of(game, Player::Black) > 1) << fen;
        const auto kings_of_game = [&game] {
            return std::array{game.get_king_position(Player::White), game.get_king_position(Player::Black)};
        };
        const std::array<Position, 2> kings = kings_of_game();
        MoveList legal;
        game.get_moves(legal, true);
        EXPECT_EQ(kings_of_game(), kings) << "get_moves changed the recorded kings: " << fen;
        std::string not_restored;
        for (const Move m : legal) {
            game.set_king_position(Player::White, kings[0]);
            game.set_king_position(Player::Black, kings[1]);
            game.push(m);
            game.pop(m);
            if (kings_of_game() != kings) {
                not_restored += ' ';
                not_restored += m.uci_notation();
            }
        }
        EXPECT_EQ(not_restored, "") << fen << ": push/pop of these moves changed the recorded kings";
    }
}
