#include "chess/game.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "util/fatal.hpp"
#include "util/words.hpp"

namespace korvane {

namespace {

int count_kings(const std::array<PieceCode, 64>& board, Player side) {
    int n = 0;
    for (const PieceCode c : board) n += c == make_code(PieceType::King, side);
    return n;
}

// Refuses material that cannot arise from the start position: it bounds the
// length of every move list (see MAX_MOVES).
bool material_possible(const std::array<PieceCode, 64>& board, Player side) {
    int counts[6] = {};
    int total = 0;
    for (const PieceCode c : board) {
        if (c == NO_PIECE || owner_of(c) != side) continue;
        ++counts[static_cast<int>(type_of(c))];
        ++total;
    }
    const int pawns = counts[static_cast<int>(PieceType::Pawn)];
    auto extra = [&](PieceType t, int usual) { return std::max(0, counts[static_cast<int>(t)] - usual); };
    const int promoted = extra(PieceType::Queen, 1) + extra(PieceType::Rook, 2) + extra(PieceType::Bishop, 2) +
                         extra(PieceType::Knight, 2);
    return total <= 16 && pawns <= 8 && promoted <= 8 - pawns;
}

}  // namespace

Game::Game() {
    Result<Game> start = new_(START_FEN);
    *this = std::move(start.value());
}

Result<Game> Game::new_(std::string_view text) {
    const std::vector<std::string_view> fields = split_words(text);
    if (fields.empty()) return Error("Missing board");

    Game g{NoInit{}};
    int row = 7, col = 0;
    bool king_seen[2] = {false, false};
    std::uint16_t score = 0;
    std::uint64_t hash = 0;
    for (const char ch : fields[0]) {
        if (ch == '/') {
            if (row == 0) return Error("Too many rows");
            --row;
            col = 0;
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            if (col == 8) return Error("Too many columns");
            const std::optional<Piece> piece = Piece::from_char_ascii(ch);
            if (!piece) return Error("Invalid piece");
            const int sq = row * 8 + col;
            const PieceCode code = piece->code();
            g.board_[sq] = code;
            g.past_scores_[sq] = OPENING_SQUARE_SCORES[code][sq];
            g.past_hashes_[sq] = SQUARE_HASHES[code][sq];
            score = static_cast<std::uint16_t>(score + static_cast<std::uint16_t>(g.past_scores_[sq]));
            hash ^= g.past_hashes_[sq];
            if (piece->piece_type == PieceType::King) {
                g.king_positions_[side_index(piece->owner)] = Position::from_index(sq);
                king_seen[side_index(piece->owner)] = true;
            }
            ++col;
        } else if (ch >= '0' && ch <= '9') {
            const int n = ch - '0';
            if (col + n > 8) return Error("Too many columns");
            for (int k = 0; k < n; ++k) {
                g.past_hashes_[row * 8 + col + k] = EMPTY_HASH;
                hash ^= EMPTY_HASH;
            }
            col += n;
        } else {
            return Error("Unknown character met");
        }
    }
    if (row != 0 || col != 8) return Error("Invalid board size");
    for (int sq = 0; sq < 64; ++sq)
        if (g.board_[sq] == NO_PIECE && g.past_hashes_[sq] == 0) g.unkeyed_ |= 1ULL << sq;

    if (fields.size() < 2) return Error("Missing player");
    if (fields[1][0] == 'w') {
        g.current_player_ = Player::White;
    } else if (fields[1][0] == 'b') {
        g.current_player_ = Player::Black;
        hash ^= BLACK_HASH;
    } else {
        return Error("Invalid player");
    }

    if (fields.size() < 3) return Error("Missing castling rights");
    GameState state{STATE_NO_RIGHTS};
    for (const char ch : fields[2]) {
        switch (ch) {
            case 'K': state.bitfield |= 0x10; break;
            case 'Q': state.bitfield |= 0x20; break;
            case 'k': state.bitfield |= 0x40; break;
            case 'q': state.bitfield |= 0x80; break;
            case '-': break;
            default: return Error("Invalid castling right");
        }
    }

    if (fields.size() < 4) return Error("Missing en passant");
    if (fields[3] != "-") {
        const char file = fields[3][0];
        if (file < 'a' || file > 'h') return Error("Invalid en passant square");
        state.set_en_passant(file - 'a');
    }

    if (!king_seen[0]) return Error("White king not found");
    if (!king_seen[1]) return Error("Black king not found");
    // Making and unmaking a move of a side's other king would move that
    // side's recorded king square to it: a game holds one king a side.
    if (count_kings(g.board_, Player::White) > 1) return Error("More than one White king");
    if (count_kings(g.board_, Player::Black) > 1) return Error("More than one Black king");
    if (!material_possible(g.board_, Player::White)) return Error("Too many White pieces");
    if (!material_possible(g.board_, Player::Black)) return Error("Too many Black pieces");

    g.move_stack_.reserve(1000);
    g.phase_ = GamePhase::Opening;
    g.piece_scores_ = &OPENING_SQUARE_SCORES;
    g.score_ = static_cast<std::int16_t>(score);
    g.state_stack_.push_back(state);
    g.hash_ = hash ^ state.hash();
    g.rebuild_bitboards();
    g.update_phase();
    return g;
}

std::string Game::fen() const {
    std::string out;
    for (int row = 7; row >= 0; --row) {
        int empty = 0;
        for (int col = 0; col < 8; ++col) {
            const PieceCode c = board_[row * 8 + col];
            if (c == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty) out += static_cast<char>('0' + empty);
            empty = 0;
            out += Piece::from_code(c).as_char_ascii();
        }
        if (empty) out += static_cast<char>('0' + empty);
        if (row) out += '/';
    }
    out += current_player_ == Player::White ? " w " : " b ";
    const GameState s = state();
    const std::size_t before = out.size();
    if (s.white_king_castling()) out += 'K';
    if (s.white_queen_castling()) out += 'Q';
    if (s.black_king_castling()) out += 'k';
    if (s.black_queen_castling()) out += 'q';
    if (out.size() == before) out += '-';
    out += ' ';
    if (s.en_passant() >= 8) {
        out += '-';
    } else {
        out += static_cast<char>('a' + s.en_passant());
        out += current_player_ == Player::White ? '6' : '3';
    }
    out += " 0 ";
    out += std::to_string(move_stack_.size() / 2 + 1);
    return out;
}

bool Game::is_endgame() const {
    std::uint32_t total = 0;
    for (int sq = 0; sq < 64; ++sq) {
        if (board_[sq] == NO_PIECE) continue;
        const int s = (*piece_scores_)[board_[sq]][sq];
        total += static_cast<std::uint32_t>(s < 0 ? -s : s);
    }
    return total < 43000;
}

void Game::update_phase() {
    if (is_endgame()) {
        piece_scores_ = &ENDGAME_SQUARE_SCORES;
        phase_ = GamePhase::Endgame;
    }
}

namespace {

// Clears both castling rights of `side`.
void clear_rights(GameState& state, Player side) {
    if (side == Player::White) {
        state.set_white_king_castling_false();
        state.set_white_queen_castling_false();
    } else {
        state.set_black_king_castling_false();
        state.set_black_queen_castling_false();
    }
}

}  // namespace

// The king and the rook of a castling go from their home squares to their
// castled ones (`undo` false) or back; the king square of `side` follows the
// king. Making records it for the side to move, unmaking for the owner: the
// two agree for every castling the generator produces.
inline void Game::move_castling_pieces(Move m, Player side, bool undo) {
    const CastlingSquares c = castling_squares(m.owner(), m.kind());
    const int king_leaves = undo ? c.king_to : c.king_from, king_lands = undo ? c.king_from : c.king_to;
    const int rook_leaves = undo ? c.rook_to : c.rook_from, rook_lands = undo ? c.rook_from : c.rook_to;
    set_position(rook_leaves, NO_PIECE);
    set_position(king_leaves, NO_PIECE);
    set_position(rook_lands, make_code(PieceType::Rook, m.owner()));
    set_position(king_lands, make_code(PieceType::King, m.owner()));
    set_king_position(side, Position::from_index(king_lands));
}

void Game::push(Move m) {
    if (state_stack_.full()) fatal("internal error: the game record has no room for another move");
    GameState next = state_stack_.back();
    const GameState old = next;
    next.set_en_passant(8);
    const Player us = current_player_;

    switch (m.kind()) {
        case MoveKind::Normal: {
            const int from = m.start(), to = m.end();
            const PieceCode piece = m.piece();
            set_position(from, NO_PIECE);
            set_position(to, piece);
            const PieceType type = type_of(piece);
            if (type == PieceType::Rook) {
                if (from == 0) next.set_white_queen_castling_false();
                else if (from == 7) next.set_white_king_castling_false();
                else if (from == 56) next.set_black_queen_castling_false();
                else if (from == 63) next.set_black_king_castling_false();
            } else if (type == PieceType::King) {
                set_king_position(us, Position::from_index(to));
                clear_rights(next, us);
            } else if (type == PieceType::Pawn && (to - from == 16 || from - to == 16)) {
                const PieceCode enemy_pawn = make_code(PieceType::Pawn, the_other(owner_of(piece)));
                const int c = to & 7;
                if ((c > 0 && board_[to - 1] == enemy_pawn) || (c < 7 && board_[to + 1] == enemy_pawn))
                    next.set_en_passant(from & 7);
            }
            break;
        }
        case MoveKind::Promotion:
            set_position(m.start(), NO_PIECE);
            set_position(m.end(), make_code(m.new_piece(), m.owner()));
            break;
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong:
            move_castling_pieces(m, us, false);
            clear_rights(next, us);
            break;
        case MoveKind::EnPassant: {
            const Player owner = m.owner();
            const int row = owner == Player::White ? 32 : 24;
            set_position(row + m.end_col(), NO_PIECE);
            set_position(row + m.start_col(), NO_PIECE);
            set_position(m.end(), make_code(PieceType::Pawn, owner));
            break;
        }
    }
    // A captured rook on its own corner takes its side's right with it.
    if (m.kind() == MoveKind::Normal || m.kind() == MoveKind::Promotion) {
        const PieceCode cap = m.captured();
        if (cap == make_code(PieceType::Rook, Player::White)) {
            if (m.end() == 0) next.set_white_queen_castling_false();
            else if (m.end() == 7) next.set_white_king_castling_false();
        } else if (cap == make_code(PieceType::Rook, Player::Black)) {
            if (m.end() == 56) next.set_black_queen_castling_false();
            else if (m.end() == 63) next.set_black_king_castling_false();
        }
    }

    current_player_ = the_other(current_player_);
    hash_ ^= STATE_HASHES[old.bitfield] ^ STATE_HASHES[next.bitfield] ^ BLACK_HASH;
    state_stack_.push_back(next);
    if constexpr (KORVANE_CHECKS) check_caches("push");
}

void Game::pop(Move m) {
    hash_ ^= STATE_HASHES[state_stack_.back().bitfield];
    state_stack_.pop_back();
    hash_ ^= STATE_HASHES[state_stack_.back().bitfield] ^ BLACK_HASH;
    current_player_ = the_other(current_player_);

    switch (m.kind()) {
        case MoveKind::Normal:
            set_position(m.start(), m.piece());
            set_position(m.end(), m.captured());
            if (type_of(m.piece()) == PieceType::King)
                set_king_position(current_player_, Position::from_index(m.start()));
            break;
        case MoveKind::Promotion:
            set_position(m.start(), make_code(PieceType::Pawn, m.owner()));
            set_position(m.end(), m.captured());
            break;
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong: move_castling_pieces(m, m.owner(), true); break;
        case MoveKind::EnPassant: {
            const Player owner = m.owner();
            const int row = owner == Player::White ? 32 : 24;
            set_position(m.end(), NO_PIECE);
            set_position(row + m.end_col(), make_code(PieceType::Pawn, the_other(owner)));
            set_position(row + m.start_col(), make_code(PieceType::Pawn, owner));
            break;
        }
    }
    if constexpr (KORVANE_CHECKS) check_caches("pop");
}

void Game::push_history(Move m) {
    move_stack_.push_back(m);
    update_phase();
    push(m);
}

bool Game::scores_settled() const {
    if (phase_ == GamePhase::Opening) return true;
    const SquareScores& table = *piece_scores_;
    for (const PieceCode king : {make_code(PieceType::King, Player::White), make_code(PieceType::King, Player::Black)})
        for (std::uint64_t b = piece_bb_[king]; b; b &= b - 1) {
            const auto sq = static_cast<std::size_t>(std::countr_zero(b));
            if (past_scores_[sq] != table[king][sq]) return false;
        }
    return true;
}

// A function-local static: the score tables it reads are initialised in
// another file.
const SquareScoreRange& square_score_range() {
    static const SquareScoreRange range = [] {
        SquareScoreRange r;
        for (std::size_t code = 0; code < 13; ++code) {
            r.low[code] = r.high[code] = OPENING_SQUARE_SCORES[code][0];
            for (const std::int16_t v : OPENING_SQUARE_SCORES[code]) {
                r.low[code] = std::min(r.low[code], v);
                r.high[code] = std::max(r.high[code], v);
            }
        }
        return r;
    }();
    return range;
}

bool Game::caches_consistent() const {
    std::uint16_t s = 0;
    std::uint64_t h = STATE_HASHES[state().bitfield] ^ (current_player_ == Player::Black ? BLACK_HASH : 0);
    for (int sq = 0; sq < 64; ++sq) {
        s = static_cast<std::uint16_t>(s + static_cast<std::uint16_t>(past_scores_[sq]));
        h ^= past_hashes_[sq];
        if (board_[sq] == NO_PIECE) {
            if (past_scores_[sq] != 0 || (past_hashes_[sq] != EMPTY_HASH && past_hashes_[sq] != 0)) return false;
        } else if (past_hashes_[sq] != SQUARE_HASHES[board_[sq]][sq]) {
            return false;
        }
    }
    for (int sq = 0; sq < 64; ++sq)
        if (!(piece_bb_[board_[sq]] >> sq & 1)) return false;
    std::uint64_t all = 0;
    for (const std::uint64_t b : piece_bb_) {
        if (all & b) return false;
        all |= b;
    }
    // A side's king, while it is on the board, is its only one and stands on
    // its recorded square; once taken in a line of play the square may hold
    // anything.
    for (const Player side : {Player::White, Player::Black}) {
        const std::uint64_t kings = piece_bb_[make_code(PieceType::King, side)];
        if (kings && kings != 1ULL << king_square(side)) return false;
    }
    return static_cast<std::int16_t>(s) == score_ && h == hash_ && !state_stack_.empty() && all == ~0ULL;
}

void Game::check_caches(const char* after) const {
    if (!caches_consistent())
        fatal(std::string("internal error: the game's caches are inconsistent after ") + after + ": " + fen());
}

void Game::rebuild_bitboards() {
    piece_bb_.fill(0);
    for (int sq = 0; sq < 64; ++sq) piece_bb_[board_[sq]] |= 1ULL << sq;
}

}  // namespace korvane
