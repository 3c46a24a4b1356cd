// Keys of games for the duplicate checks, from an independent rules library. Each file
// named on the command line holds a JSON array of game texts, one game each (a game
// written with tags only is still a game); for each game, in order, one JSON line:
//   key    the board after every main-line move, in order (a digest), with the final board:
//          two games with the same key are copies. The start position is not part of it,
//          except as the final board of a game without moves.
//   final  the final board
//   after  for each depth given with --depths, the board after that half-move counted
//          from White's first move of move 1 (a FEN start counts from its move number),
//          or null when the game does not pass it
//   code   the position code of the final board, and codes: the code of each board of
//          after. A position code is the exclusive-or of one 25-bit key per occupied
//          square, piece and colour, the keys drawn in turn from a linear congruential
//          generator (x * 1103515245 + 123456789 modulo 2^32, shifted right by 7) over
//          files a-h, ranks 1-8, pawn to king, black before white.
//   ok     false when the library cannot replay the game (it then has no key)
// Boards are piece placements only: side to move, castling and en passant are not part of
// a position here.
// Usage: node duplicate_keys.mjs --depths 4,10 GAMES.json ...
import fs from 'node:fs';
import crypto from 'node:crypto';
import { startingPosition } from 'chessops/pgn';
import { parseSan } from 'chessops/san';
import { makeBoardFen, parseBoardFen } from 'chessops/fen';
import { readGame } from './pgn_games.mjs';

const STANDARD_BOARD = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR';

const ROLES = ['pawn', 'knight', 'bishop', 'rook', 'queen', 'king'];
const KEYS = (() => {
  const keys = new Uint32Array(768);
  let seed = 0;
  for (let i = 0; i < keys.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 123456789) >>> 0;
    keys[i] = seed >>> 7;
  }
  return keys;
})();

function codeOf(board) {
  let code = 0;
  for (const [square, piece] of board) {
    const file = square & 7;
    const rank = square >> 3;
    const index = ((file * 8 + rank) * 6 + ROLES.indexOf(piece.role)) * 2 + (piece.color === 'white' ? 1 : 0);
    code ^= KEYS[index];
  }
  return code >>> 0;
}

const args = process.argv.slice(2);
let depths = [];
if (args[0] === '--depths') {
  depths = args[1].split(',').filter((d) => d !== '').map(Number);
  args.splice(0, 2);
}

function keyOf(game) {
  const start = startingPosition(game.headers);
  if (start.isErr) {
    // A start the library refuses, written with no moves (a variant's board): a game
    // whose FEN has no readable board starts from the standard position; otherwise the
    // board as the tag writes it.
    const fen = (game.headers.get('FEN') || '').trim();
    if ([...game.moves.mainline()].length > 0 || !fen) return { ok: false };
    const placement = fen.split(' ')[0];
    const ranks = placement.split('/');
    const readable = ranks.length === 8 && ranks.every((rank) => /^[pnbrqkPNBRQK1-8]+$/.test(rank) &&
      [...rank].reduce((n, c) => n + (/[1-8]/.test(c) ? Number(c) : 1), 0) === 8);
    const parsed = parseBoardFen(readable ? placement : STANDARD_BOARD).unwrap();
    const board = makeBoardFen(parsed);
    return { ok: true, key: `${board}|`, final: board, code: codeOf(parsed), after: {}, codes: {} };
  }
  const pos = start.value;
  // Half-moves before the first move of the game, counted from move 1.
  const before = 2 * (pos.fullmoves - 1) + (pos.turn === 'black' ? 1 : 0);
  const digest = crypto.createHash('sha1');
  const after = {};
  const codes = {};
  for (const depth of depths) after[depth] = codes[depth] = null;
  let board = makeBoardFen(pos.board);
  let ply = 0;
  for (const node of game.moves.mainline()) {
    const move = parseSan(pos, node.san);
    if (!move) return { ok: false };
    pos.play(move);
    ply++;
    board = makeBoardFen(pos.board);
    digest.update(board + '/');
    if (before + ply in after) {
      after[before + ply] = board;
      codes[before + ply] = codeOf(pos.board);
    }
  }
  const key = `${board}|${ply ? digest.digest('hex') : ''}`;
  return { ok: true, key, final: board, code: codeOf(pos.board), after, codes };
}

const out = [];
for (const path of args) {
  for (const text of JSON.parse(fs.readFileSync(path, 'latin1'))) {
    const game = readGame(text);
    out.push(JSON.stringify(game ? keyOf(game) : { ok: false }));
  }
}
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
