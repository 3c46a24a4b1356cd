// Writes random legal games to standard output, for the duplicate scale run: every move is
// drawn uniformly from the legal moves of the position, from the standard start, with a
// fixed seed, so the same arguments always give the same games. Each game is 20 to 120
// half-moves long (shorter when it ends in mate or stalemate first) and has a Round tag
// holding its number; moves are written in long algebraic notation (e2e4, e7e8=Q,
// e1g1 for castling).
// Usage: random_games COUNT [SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "replay/apply.h"
#include "rules/decode.h"
#include "rules/map.h"
#include "run/run.h"

namespace {

constexpr unsigned MIN_PLIES = 20;
constexpr unsigned MAX_PLIES = 120;

// Plays count random games from the start and writes them.
void write_games(unsigned long count, std::mt19937_64& random) {
    std::string text;
    for (unsigned long number = 1; number <= count; number++) {
        Board* board = new_game_board(nullptr, GlobalState.logfile);
        const unsigned plies = MIN_PLIES + random() % (MAX_PLIES - MIN_PLIES + 1);
        text = "[Round \"" + std::to_string(number) + "\"]\n\n";
        unsigned line = 0;
        for (unsigned ply = 0; ply < plies; ply++) {
            MovePair* const moves = find_all_moves(board, board->to_move);
            if (moves == nullptr) {
                break;
            }
            unsigned n = 0;
            for (const MovePair* m = moves; m != nullptr; m = m->next) {
                n++;
            }
            const MovePair* chosen = moves;
            for (unsigned skip = random() % n; skip > 0; skip--) {
                chosen = chosen->next;
            }
            std::string move = {chosen->from_col, chosen->from_rank, chosen->to_col,
                                chosen->to_rank};
            const int piece = board->board[RankConvert(chosen->from_rank)]
                                          [ColConvert(chosen->from_col)] >> 3;
            if (piece == PAWN && (chosen->to_rank == '8' || chosen->to_rank == '1')) {
                move += "=Q";
            }
            free_move_pair_list(moves);
            std::string word;
            if (board->to_move == WHITE) {
                word = std::to_string(board->move_number) + ". ";
            }
            word += move;
            if (line + word.size() > 72) {
                text += '\n';
                line = 0;
            } else if (line > 0) {
                text += ' ';
                line++;
            }
            text += word;
            line += static_cast<unsigned>(word.size());

            Move* const decoded =
                decode_move(GlobalState.logfile,
                            reinterpret_cast<const unsigned char*>(move.c_str()), NO_PLACE);
            const Colour mover = board->to_move;
            if (!apply_move(mover, decoded, board, GlobalState.logfile)) {
                std::fprintf(stderr, "random_games: could not play %s\n", move.c_str());
                std::exit(1);
            }
            free_move_list(decoded);
            if (mover == BLACK) {
                board->move_number++;
            }
            board->to_move = mover == WHITE ? BLACK : WHITE;
        }
        text += " *\n\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        free_board(board);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: random_games COUNT [SEED]\n");
        return 2;
    }
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20261217;
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    prepare_tables();
    std::mt19937_64 random(seed);
    write_games(count, random);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
