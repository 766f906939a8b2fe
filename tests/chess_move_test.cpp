// The move record: equality, the two classifications the search relies on,
// both text forms, and reading UCI text against a game.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "chess/move.hpp"
#include "support/chess_helpers.hpp"

using namespace korvane;
using korvane::testing::B;
using korvane::testing::game_of;
using korvane::testing::sq;
using korvane::testing::W;

namespace {

// Turns an optional move into text so a failed reading can be compared and printed as plain words,
// with "none" for an empty optional. The text drops the piece, the captured piece and the kind, so
// tests that care about those compare the Move itself instead.
std::string describe(const std::optional<Move>& m) { return m ? m->uci_notation() : std::string("none"); }

}  // namespace

// Equality carries much of the weight in the later tests: parsed moves are checked against built
// ones with it, so a field it ignored would let a wrong reading pass. Each check here changes one
// field of a base move and expects inequality, with rebuilt copies as the equal cases.
TEST(MoveEquality, KindAndEveryFieldCount) {
    const Move e2e4 = Move::normal(W(PieceType::Pawn), sq("e2"), sq("e4"), NO_PIECE);
    EXPECT_EQ(e2e4, Move::normal(W(PieceType::Pawn), sq("e2"), sq("e4"), NO_PIECE));
    // Differing only in the captured piece: present or not, or which one.
    const Move nxd5 = Move::normal(W(PieceType::Knight), sq("c3"), sq("d5"), B(PieceType::Pawn));
    EXPECT_NE(nxd5, Move::normal(W(PieceType::Knight), sq("c3"), sq("d5"), NO_PIECE));
    EXPECT_NE(nxd5, Move::normal(W(PieceType::Knight), sq("c3"), sq("d5"), B(PieceType::Knight)));
    // The captured piece's owner counts as well as its type. A White knight taking a White pawn
    // can't occur in play, but the record must still tell it apart.
    EXPECT_NE(nxd5, Move::normal(W(PieceType::Knight), sq("c3"), sq("d5"), W(PieceType::Pawn)));
    // Differing in the piece or its owner.
    EXPECT_NE(nxd5, Move::normal(W(PieceType::Bishop), sq("c3"), sq("d5"), B(PieceType::Pawn)));
    EXPECT_NE(nxd5, Move::normal(B(PieceType::Knight), sq("c3"), sq("d5"), B(PieceType::Pawn)));
    // Differing in a square.
    EXPECT_NE(e2e4, Move::normal(W(PieceType::Pawn), sq("e2"), sq("e3"), NO_PIECE));
    EXPECT_NE(e2e4, Move::normal(W(PieceType::Pawn), sq("d2"), sq("e4"), NO_PIECE));
    // A Normal move never equals a Promotion on the same squares.
    const Move e7e8 = Move::normal(W(PieceType::Pawn), sq("e7"), sq("e8"), NO_PIECE);
    const Move e7e8q = Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE);
    EXPECT_NE(e7e8, e7e8q);
    EXPECT_NE(e7e8q, Move::promotion(Player::White, PieceType::Knight, sq("e7"), sq("e8"), NO_PIECE));
    // Black never promotes on e8. The factory takes the owner as given, which lets this check
    // change the owner alone while both squares stay the same.
    EXPECT_NE(e7e8q, Move::promotion(Player::Black, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE));
    EXPECT_NE(e7e8q, Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), B(PieceType::Rook)));
    // Castling moves of different owners and sides differ.
    EXPECT_EQ(Move::castling_short(Player::White), Move::castling_short(Player::White));
    EXPECT_NE(Move::castling_short(Player::White), Move::castling_short(Player::Black));
    EXPECT_NE(Move::castling_short(Player::White), Move::castling_long(Player::White));
    EXPECT_NE(Move::castling_long(Player::White), Move::castling_long(Player::Black));
    // En passant by owner and columns.
    const Move exd6 = Move::en_passant(Player::White, 4, 3);
    EXPECT_EQ(exd6, Move::en_passant(Player::White, 4, 3));
    // Columns count from zero at the a-file, so 4, 3 is e takes d and 2, 3 is c takes d. Both
    // White captures land on d6, and only the start column separates them.
    EXPECT_NE(exd6, Move::en_passant(Player::White, 2, 3));
    // Same columns, other owner: the rows follow from the owner, so this one is e4 to d3 rather
    // than e5 to d6.
    EXPECT_NE(exd6, Move::en_passant(Player::Black, 4, 3));
    // An en-passant capture is not the Normal diagonal step it resembles.
    EXPECT_NE(exd6, Move::normal(W(PieceType::Pawn), sq("e5"), sq("d6"), NO_PIECE));
    // No real move equals the empty move.
    for (const Move m : {e2e4, e7e8q, exd6, Move::castling_short(Player::White), Move::castling_long(Player::White)})
        EXPECT_NE(m, NO_MOVE) << m.uci_notation();
}

// Builds one move through each factory style and reads it back through the accessors. The moves
// are mostly Black's, with different values for start and end, so swapped squares, columns or
// owners would show up.
TEST(MoveRecord, FieldsReadBack) {
    const Move m = Move::normal(B(PieceType::Queen), sq("d8"), sq("h4"), W(PieceType::Knight));
    EXPECT_EQ(m.kind(), MoveKind::Normal);
    // piece() yields a code that has to go through Piece::from_code before it compares with a
    // Piece, while captured_piece() is compared with a Piece directly.
    EXPECT_EQ(Piece::from_code(m.piece()), (Piece{PieceType::Queen, Player::Black}));
    EXPECT_EQ(m.owner(), Player::Black);
    // Positions are row first, then column, both from zero with row 0 at rank 1. So d8 is row 7,
    // column 3, and h4 is row 3, column 7; reversing the pair would turn d8 into h4, which is why
    // these two squares make a good check.
    EXPECT_EQ(m.start_position(), (Position{7, 3}));
    EXPECT_EQ(m.end_position(), (Position{3, 7}));
    EXPECT_EQ(m.captured_piece(), (Piece{PieceType::Knight, Player::White}));
    const Move p = Move::promotion(Player::Black, PieceType::Knight, sq("b2"), sq("a1"), W(PieceType::Rook));
    EXPECT_EQ(p.kind(), MoveKind::Promotion);
    EXPECT_EQ(p.owner(), Player::Black);
    EXPECT_EQ(p.new_piece(), PieceType::Knight);
    EXPECT_EQ(p.captured_piece(), (Piece{PieceType::Rook, Player::White}));
    const Move ep = Move::en_passant(Player::Black, 3, 4);
    EXPECT_EQ(ep.kind(), MoveKind::EnPassant);
    // En passant is built from columns alone: 3 and 4 are the d- and e-files, and with Black as
    // owner the move is d4 to e3.
    EXPECT_EQ(ep.start_col(), 3);
    EXPECT_EQ(ep.end_col(), 4);
    EXPECT_EQ(ep.owner(), Player::Black);
    EXPECT_EQ(Move::castling_long(Player::Black).owner(), Player::Black);
    EXPECT_EQ(Move::castling_short(Player::White).kind(), MoveKind::CastlingShort);
}

TEST(MoveClassification, IsTacticalMove) {
    struct Case {
        const char* what;
        Move move;
        bool tactical;
    };
    // The captures follow a rule of worth: taking something at least as valuable as the capturing
    // piece counts, taking something cheaper does not. Rook takes rook is true and rook takes
    // bishop false; bishop and knight count as equals, since each taking the other is true. The
    // king ranks highest, so king takes queen is false but king takes king is true. Promotions and
    // en passant count regardless, and quiet moves and castling do not.
    const Case cases[] = {
        {"queen takes rook", Move::normal(W(PieceType::Queen), sq("d1"), sq("d8"), B(PieceType::Rook)), false},
        {"pawn takes queen", Move::normal(W(PieceType::Pawn), sq("e4"), sq("d5"), B(PieceType::Queen)), true},
        {"pawn takes pawn", Move::normal(B(PieceType::Pawn), sq("e5"), sq("d4"), W(PieceType::Pawn)), true},
        {"bishop takes knight", Move::normal(W(PieceType::Bishop), sq("b5"), sq("c6"), B(PieceType::Knight)), true},
        {"knight takes bishop", Move::normal(B(PieceType::Knight), sq("c6"), sq("b4"), W(PieceType::Bishop)), true},
        {"rook takes rook", Move::normal(W(PieceType::Rook), sq("a1"), sq("a8"), B(PieceType::Rook)), true},
        {"rook takes bishop", Move::normal(W(PieceType::Rook), sq("a1"), sq("a8"), B(PieceType::Bishop)), false},
        {"king takes queen", Move::normal(W(PieceType::King), sq("e1"), sq("d1"), B(PieceType::Queen)), false},
        {"king takes king", Move::normal(W(PieceType::King), sq("e1"), sq("e2"), B(PieceType::King)), true},
        {"queen takes king", Move::normal(B(PieceType::Queen), sq("d8"), sq("e1"), W(PieceType::King)), true},
        {"quiet queen move", Move::normal(W(PieceType::Queen), sq("d1"), sq("d4"), NO_PIECE), false},
        {"quiet pawn move", Move::normal(W(PieceType::Pawn), sq("e2"), sq("e4"), NO_PIECE), false},
        {"quiet promotion", Move::promotion(Player::White, PieceType::Knight, sq("e7"), sq("e8"), NO_PIECE), true},
        {"capturing promotion",
         Move::promotion(Player::Black, PieceType::Queen, sq("b2"), sq("a1"), W(PieceType::Rook)), true},
        {"en passant", Move::en_passant(Player::White, 4, 3), true},
        {"short castling", Move::castling_short(Player::White), false},
        {"long castling", Move::castling_long(Player::Black), false},
    };
    // EXPECT_EQ doesn't stop the loop, so one run reports every failing row, each labelled by its
    // description.
    for (const Case& c : cases) EXPECT_EQ(c.move.is_tactical_move(), c.tactical) << c.what;
}

TEST(MoveClassification, IndexHistory) {
    struct Case {
        const char* what;
        Move move;
        // Optional rather than a sentinel number, because 0 is itself a valid index: a White queen
        // moving to a1 gets it.
        std::optional<int> index;
    };
    // The index is piece number times 64 plus the target square, where the square is row times 8
    // plus column. White's queen is 0, knight 3 and king 5, and Black's pieces sit 6 higher. For
    // the Black pawn to e5, row 4 and column 4 give 36, so the index is 10 * 64 + 36 = 676. The
    // start square plays no part. The corners a1 and h8 test the ends of a piece's block, and
    // Black king to h8 gives 767. Captures, promotions, castling and en passant have no index.
    const Case cases[] = {
        {"white knight to a1", Move::normal(W(PieceType::Knight), sq("b3"), sq("a1"), NO_PIECE), 3 * 64 + 0},
        {"black king to h8", Move::normal(B(PieceType::King), sq("g8"), sq("h8"), NO_PIECE), 11 * 64 + 63},
        {"white queen to a1", Move::normal(W(PieceType::Queen), sq("d4"), sq("a1"), NO_PIECE), 0},
        {"white king to h8", Move::normal(W(PieceType::King), sq("g7"), sq("h8"), NO_PIECE), 5 * 64 + 63},
        {"black queen to a1", Move::normal(B(PieceType::Queen), sq("a8"), sq("a1"), NO_PIECE), 6 * 64},
        {"black pawn e7-e5", Move::normal(B(PieceType::Pawn), sq("e7"), sq("e5"), NO_PIECE), 10 * 64 + 36},
        {"capture", Move::normal(W(PieceType::Knight), sq("b3"), sq("a1"), B(PieceType::Rook)), std::nullopt},
        {"promotion", Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE), std::nullopt},
        {"short castling", Move::castling_short(Player::White), std::nullopt},
        {"long castling", Move::castling_long(Player::Black), std::nullopt},
        {"en passant", Move::en_passant(Player::Black, 3, 4), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.move.index_history(), c.index) << c.what;
}

TEST(MoveNotation, Uci) {
    struct Case {
        Move move;
        const char* text;
    };
    // Castling is written as the king's own two-square step, and a promotion adds a lower-case
    // letter whichever side moves. En passant stores no rows, so they come from the owner: White
    // goes from rank 5 to 6 and Black from rank 4 to 3. That makes White 4, 3 into e5d6 and Black
    // 3, 4 into d4e3. A capture leaves no mark in this form.
    const Case cases[] = {
        {Move::normal(W(PieceType::Pawn), sq("e2"), sq("e4"), NO_PIECE), "e2e4"},
        {Move::normal(W(PieceType::Knight), sq("g1"), sq("f3"), NO_PIECE), "g1f3"},
        {Move::normal(B(PieceType::Rook), sq("a8"), sq("h1"), W(PieceType::Rook)), "a8h1"},
        {Move::normal(W(PieceType::King), sq("h8"), sq("g7"), NO_PIECE), "h8g7"},
        {Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE), "e7e8q"},
        {Move::promotion(Player::White, PieceType::Rook, sq("e7"), sq("d8"), B(PieceType::Rook)), "e7d8r"},
        {Move::promotion(Player::Black, PieceType::Bishop, sq("h2"), sq("h1"), NO_PIECE), "h2h1b"},
        {Move::promotion(Player::Black, PieceType::Knight, sq("b2"), sq("a1"), W(PieceType::Queen)), "b2a1n"},
        {Move::castling_short(Player::White), "e1g1"},
        {Move::castling_short(Player::Black), "e8g8"},
        {Move::castling_long(Player::White), "e1c1"},
        {Move::castling_long(Player::Black), "e8c8"},
        {Move::en_passant(Player::White, 4, 3), "e5d6"},
        {Move::en_passant(Player::Black, 3, 4), "d4e3"},
        {Move::en_passant(Player::White, 0, 1), "a5b6"},
        {Move::en_passant(Player::Black, 7, 6), "h4g3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.move.uci_notation(), c.text);
}

TEST(MoveNotation, Pgn) {
    struct Case {
        Move move;
        const char* text;
    };
    // This form is made from the record alone, with no board to tell whether the start file is
    // needed, so Normal moves always carry it: a plain pawn push reads ee4 and a king step Kef1.
    // Pawns have no letter, and an x marks captures, including en passant. Any code that matches
    // these texts against ordinary PGN has to allow for the extra file letter.
    const Case cases[] = {
        {Move::normal(W(PieceType::Pawn), sq("e2"), sq("e4"), NO_PIECE), "ee4"},
        {Move::normal(W(PieceType::Knight), sq("g1"), sq("f3"), NO_PIECE), "Ngf3"},
        {Move::normal(W(PieceType::Pawn), sq("e4"), sq("d5"), B(PieceType::Pawn)), "exd5"},
        {Move::normal(W(PieceType::Rook), sq("a1"), sq("a8"), B(PieceType::Rook)), "Raxa8"},
        {Move::normal(W(PieceType::King), sq("e1"), sq("f1"), NO_PIECE), "Kef1"},
        {Move::normal(W(PieceType::Bishop), sq("c1"), sq("h6"), NO_PIECE), "Bch6"},
        {Move::normal(W(PieceType::Queen), sq("d1"), sq("d8"), B(PieceType::Queen)), "Qdxd8"},
        // Black pieces use the same capital letters.
        {Move::normal(B(PieceType::Knight), sq("b8"), sq("c6"), NO_PIECE), "Nbc6"},
        {Move::normal(B(PieceType::Pawn), sq("e7"), sq("e5"), NO_PIECE), "ee5"},
        {Move::normal(B(PieceType::King), sq("e8"), sq("d7"), W(PieceType::Bishop)), "Kexd7"},
        // Promotions never carry the start file.
        {Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE), "e8=Q"},
        {Move::promotion(Player::White, PieceType::Knight, sq("e7"), sq("d8"), B(PieceType::Rook)), "xd8=N"},
        {Move::promotion(Player::Black, PieceType::Rook, sq("a2"), sq("a1"), NO_PIECE), "a1=R"},
        {Move::promotion(Player::Black, PieceType::Bishop, sq("a2"), sq("b1"), W(PieceType::Knight)), "xb1=B"},
        {Move::castling_short(Player::White), "O-O"},
        {Move::castling_short(Player::Black), "O-O"},
        {Move::castling_long(Player::White), "O-O-O"},
        {Move::castling_long(Player::Black), "O-O-O"},
        {Move::en_passant(Player::White, 4, 3), "exd6"},
        {Move::en_passant(Player::Black, 3, 4), "dxe3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.move.pgn_notation(), c.text);
}

// ---------------------------------------------------------------------------
// Reading UCI text against a game

TEST(FromUci, CastlingTextsFollowTheRecordedKingSquare) {
    // Rights, side to move and rooks are not looked at: only where the king is.
    const Game no_rights = game_of("r3k2r/8/8/8/8/8/8/R3K2R b - - 0 1");
    // The left side is an optional and the right side a Move. An empty optional equals no Move, so
    // a text that fails to read fails the check too.
    EXPECT_EQ(Move::from_uci_notation("e1g1", no_rights), Move::castling_short(Player::White));
    EXPECT_EQ(Move::from_uci_notation("e1c1", no_rights), Move::castling_long(Player::White));
    EXPECT_EQ(Move::from_uci_notation("e8g8", no_rights), Move::castling_short(Player::Black));
    EXPECT_EQ(Move::from_uci_notation("e8c8", no_rights), Move::castling_long(Player::Black));
    const Game bare = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(Move::from_uci_notation("e1g1", bare), Move::castling_short(Player::White));

    // King elsewhere: an ordinary reading of the piece on e1, or none.
    const Game away = game_of("4k3/8/8/8/8/8/8/4Q2K w - - 0 1");
    // With the king on h1, the same text that castled above now describes the queen standing on
    // e1. The king's square has to be checked first, or a queen or rook move along the first rank
    // would be mistaken for castling.
    EXPECT_EQ(Move::from_uci_notation("e1g1", away), Move::normal(W(PieceType::Queen), sq("e1"), sq("g1"), NO_PIECE));
    EXPECT_EQ(Move::from_uci_notation("e1c1", away), Move::normal(W(PieceType::Queen), sq("e1"), sq("c1"), NO_PIECE));
    const Game rook_on_e1 = game_of("4k3/8/8/8/8/8/8/4R1K1 w - - 0 1");
    EXPECT_EQ(Move::from_uci_notation("e1c1", rook_on_e1),
              Move::normal(W(PieceType::Rook), sq("e1"), sq("c1"), NO_PIECE));
    const Game empty_e1 = game_of("4k3/8/8/8/8/8/8/6K1 w - - 0 1");
    // There is no king on e1 to make this castling and no other piece there to make it a normal
    // move, so nothing can be read.
    EXPECT_EQ(describe(Move::from_uci_notation("e1g1", empty_e1)), "none");
    // The Black texts look at Black's king.
    const Game black_away = game_of("3k4/8/8/8/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(describe(Move::from_uci_notation("e8g8", black_away)), "none");
    // Six-byte look-alikes are not castling texts.
    EXPECT_EQ(describe(Move::from_uci_notation("e1g1q", bare)), "e1g1q");
    // The fifth character turns the text into a promotion before the king on e1 is considered. The
    // text alone doesn't show how it was read, hence the check on the kind.
    EXPECT_EQ(Move::from_uci_notation("e1g1q", bare)->kind(), MoveKind::Promotion);
}

TEST(FromUci, PromotionSuffix) {
    // The White pawn on e7 can step to the empty e8 or take the rook on d8, so one position covers
    // quiet and capturing promotions.
    const Game g = game_of("3r1k2/4P3/8/8/8/8/8/4K3 w - - 0 1");
    // Without a letter this is a Normal pawn move, not a failure. Reading doesn't demand a
    // promotion on the last rank; to_move is what turns this text down, as its own test shows.
    EXPECT_EQ(Move::from_uci_notation("e7e8", g), Move::normal(W(PieceType::Pawn), sq("e7"), sq("e8"), NO_PIECE));
    const Move queen = Move::promotion(Player::White, PieceType::Queen, sq("e7"), sq("e8"), NO_PIECE);
    EXPECT_EQ(Move::from_uci_notation("e7e8q", g), queen);
    EXPECT_EQ(Move::from_uci_notation("e7e8Q", g), queen);
    // Only the fifth character is looked at, so a longer tail changes nothing.
    EXPECT_EQ(Move::from_uci_notation("e7e8qq", g), queen);
    EXPECT_EQ(Move::from_uci_notation("e7e8r", g),
              Move::promotion(Player::White, PieceType::Rook, sq("e7"), sq("e8"), NO_PIECE));
    EXPECT_EQ(Move::from_uci_notation("e7e8B", g),
              Move::promotion(Player::White, PieceType::Bishop, sq("e7"), sq("e8"), NO_PIECE));
    EXPECT_EQ(Move::from_uci_notation("e7e8n", g),
              Move::promotion(Player::White, PieceType::Knight, sq("e7"), sq("e8"), NO_PIECE));
    // The text doesn't say that anything is captured. The rook in the expected move comes from the
    // board's d8 square.
    EXPECT_EQ(Move::from_uci_notation("e7d8N", g),
              Move::promotion(Player::White, PieceType::Knight, sq("e7"), sq("d8"), B(PieceType::Rook)));
    // King and pawn letters name real pieces but not ones a pawn may become. They are refused like
    // any other unknown character, and the text doesn't fall back to the four-character reading.
    for (const char* bad : {"e7e8k", "e7e8x", "e7e8K", "e7e8p", "e7e8 ", "e7e81"})
        EXPECT_EQ(describe(Move::from_uci_notation(bad, g)), "none") << bad;
    // The start square is not looked at for a promotion; the owner is the side to move.
    const Game black = game_of("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
    // Here a2 is empty, yet the text still reads, with Black as owner because Black is to move.
    // Anything that needs a real pawn on the start square must check the legal moves afterwards.
    EXPECT_EQ(Move::from_uci_notation("a2a1q", black),
              Move::promotion(Player::Black, PieceType::Queen, sq("a2"), sq("a1"), NO_PIECE));
    // The target square is still looked up, so whatever stands there is recorded as captured, even
    // the White king.
    EXPECT_EQ(Move::from_uci_notation("e2e1q", black),
              Move::promotion(Player::Black, PieceType::Queen, sq("e2"), sq("e1"), W(PieceType::King)));
}

TEST(FromUci, PawnSideStepOntoAnEmptySquareIsEnPassant) {
    const Game g = game_of("4k3/8/8/4P3/8/8/8/4K3 w - - 0 1");
    // Read as en passant whether or not one is possible.
    EXPECT_EQ(Move::from_uci_notation("e5d6", g), Move::en_passant(Player::White, 4, 3));
    // Neither d6 nor f6 has a Black pawn beside it, and the position has no en-passant square, but
    // both texts read the same way. Reading goes by the pawn, the one-column shift and the empty
    // target.
    EXPECT_EQ(Move::from_uci_notation("e5f6", g), Move::en_passant(Player::White, 4, 5));
    const Game occupied = game_of("4k3/8/3n4/4P3/8/8/8/4K3 w - - 0 1");
    // With a knight on d6, the same text becomes an ordinary capture, which shows that the empty
    // target decides the kind.
    EXPECT_EQ(Move::from_uci_notation("e5d6", occupied),
              Move::normal(W(PieceType::Pawn), sq("e5"), sq("d6"), B(PieceType::Knight)));
    // Straight steps and two-column jumps are ordinary moves.
    EXPECT_EQ(Move::from_uci_notation("e5e6", g), Move::normal(W(PieceType::Pawn), sq("e5"), sq("e6"), NO_PIECE));
    EXPECT_EQ(Move::from_uci_notation("e5g7", g), Move::normal(W(PieceType::Pawn), sq("e5"), sq("g7"), NO_PIECE));
    // The owner comes from the side to move, not from the pawn.
    const Game black = game_of("4k3/8/8/8/3p4/8/8/4K3 b - - 0 1");
    EXPECT_EQ(Move::from_uci_notation("d4e3", black), Move::en_passant(Player::Black, 3, 4));
}

TEST(FromUci, UnreadableTexts) {
    // A default Game holds the opening position with White to move; the readings below depend on
    // its pieces.
    const Game g;
    // Several of these sit just outside the valid ranges: i follows h, the backquote precedes a, 0
    // and 9 surround 1 to 8, and the colon follows 9. Upper-case files and a leading space are
    // refused as well, though promotion letters may be upper case.
    for (const char* bad : {"", "e", "e2", "e2e", "i2i4", "e0e1", "e9e8", "E2E4", "e2i4", "`2e4", "e2e:", " e2e4"})
        EXPECT_EQ(describe(Move::from_uci_notation(bad, g)), "none") << '"' << bad << '"';
    // An empty start square.
    EXPECT_EQ(describe(Move::from_uci_notation("e4e5", g)), "none");
    // A well-formed text on an occupied square reads, legal or not.
    EXPECT_EQ(Move::from_uci_notation("e2e5", g), Move::normal(W(PieceType::Pawn), sq("e2"), sq("e5"), NO_PIECE));
    EXPECT_EQ(Move::from_uci_notation("a1a8", g),
              Move::normal(W(PieceType::Rook), sq("a1"), sq("a8"), B(PieceType::Rook)));
    // White is to move, yet the Black knight reads with Black as owner. A normal move takes its
    // owner from the piece on the start square, unlike promotions and en passant, which use the
    // side to move.
    EXPECT_EQ(Move::from_uci_notation("g8f6", g), Move::normal(B(PieceType::Knight), sq("g8"), sq("f6"), NO_PIECE));
}

// UCI text leaves out the piece, the capture and the kind of move, so reading has to recover them
// from the board. The round trip shows that nothing is lost for moves that can be played, although
// illegal texts may read as something odd. The positions include castling rights for both sides,
// en-passant squares on a3 and f6, and a White pawn on d7 that can promote by taking on c8.
TEST(FromUci, InvertsUciNotationForEveryLegalMove) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        Game g = game_of(fen);
        MoveList moves;
        g.get_moves(moves, true);
        // An empty list would skip the inner loop and let the position pass without checking
        // anything. ASSERT ends the whole test here, so later positions aren't tried.
        ASSERT_GT(moves.size(), 0u) << fen;
        for (const Move m : moves) {
            const std::string text = m.uci_notation();
            EXPECT_EQ(Move::from_uci_notation(text, g), m) << fen << " " << text;
        }
    }
}

// Compares whole moves rather than text, so to_move must return the right kind and captured piece
// as well as the right squares.
TEST(ToMove, FindsTheLegalMoveTheTextNames) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    };
    for (const char* fen : fens) {
        Game g = game_of(fen);
        MoveList moves;
        g.get_moves(moves, true);
        // All lookups share one game, so they rely on to_move leaving the position as it was. A
        // move left played would break the lookups after it.
        for (const Move m : moves) EXPECT_EQ(to_move(g, m.uci_notation()), m) << fen << " " << m.uci_notation();
    }
}

// A text must pass two stages: it has to read as a move, and that move has to be among the legal
// ones. The cases fail at one stage or the other, with a few accepted texts between them to show
// that the position itself is usable.
TEST(ToMove, RefusesWhatIsNoLegalMove) {
    Game start;
    EXPECT_EQ(describe(to_move(start, "e2e4")), "e2e4");
    EXPECT_EQ(describe(to_move(start, "e2e5")), "none");  // reads, but is not legal
    EXPECT_EQ(describe(to_move(start, "e3e4")), "none");  // does not read: no piece on e3
    EXPECT_EQ(describe(to_move(start, "e1g1")), "none");  // castling through pieces
    EXPECT_EQ(describe(to_move(start, "e2")), "none");
    EXPECT_EQ(describe(to_move(start, "")), "none");
    EXPECT_EQ(describe(to_move(start, "i2i4")), "none");

    Game castle = game_of("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(to_move(castle, "e1g1"), Move::castling_short(Player::White));
    EXPECT_EQ(to_move(castle, "e1c1"), Move::castling_long(Player::White));
    // With Black's king on e8 this reads as Black's short castling, so it is the legality stage
    // that turns it down.
    EXPECT_EQ(describe(to_move(castle, "e8g8")), "none");  // Black's, not the side to move's

    // The same readings as from_uci_notation: a promotion needs its letter,
    // in either case; characters after the fifth are ignored.
    Game promote = game_of("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    // The text reads as a Normal pawn move, but the legal moves from a7 to a8 are promotions. A
    // Normal move never equals a Promotion, so no match is found and no queen is assumed.
    EXPECT_EQ(describe(to_move(promote, "a7a8")), "none");
    EXPECT_EQ(describe(to_move(promote, "a7a8q")), "a7a8q");
    EXPECT_EQ(describe(to_move(promote, "a7a8N")), "a7a8n");
    EXPECT_EQ(describe(to_move(promote, "a7a8qq")), "a7a8q");
    EXPECT_EQ(describe(to_move(promote, "a7a8k")), "none");

    // This position and the next differ only in the en-passant field. In both, e5d6 reads as en
    // passant because d6 is empty, but it is legal only where the position names d6 as the target.
    Game passant = game_of("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    EXPECT_EQ(to_move(passant, "e5d6"), Move::en_passant(Player::White, 4, 3));
    Game no_passant = game_of("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(describe(to_move(no_passant, "e5d6")), "none");
}
