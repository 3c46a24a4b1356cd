// Checks that every move of PGN files written by tarnwick is standard SAN, using an
// independent rules library: each move text must parse in its position and be exactly the
// text the library itself writes for that move (minimal disambiguation, check and mate
// marks, O-O, e8=Q). Variations are checked from the position they branch from. The moves
// were played under the rules of standard chess, so a Variant tag is not followed.
//
// A move that cannot be played is kept by the writer as it was read, and so is everything
// it writes after it: the rest of the game, apart from the move whose variation failed.
// The check follows the writer's order (a move's variations before the move) and stops
// where such a move is met; the caller matches those moves against the writer's own
// reports.
// Usage: node san_check.mjs FILE.pgn ...
// Prints one JSON line per file: { file, games, moves, nulls, badstart, mismatches, bad,
// unplayable }: moves checked, null moves met, games whose FEN the library refuses (not
// checked), the number of moves that are not the library's SAN with the first 20 of them,
// and the text of every move that could not be played.
import fs from 'node:fs';
import { startingPosition } from 'chessops/pgn';
import { parseSan, makeSan } from 'chessops/san';
import { splitGames, readGame } from './pgn_games.mjs';

// Castling written with zeros: the library's reader would turn it into O-O unseen.
const ZERO_CASTLING = /(?:^|[\s.()])(0-0(?:-0)?)(?=[\s+#()]|$)/gm;
const FAILED = 'failed';
const STOP = 'stop';

function checkFile(file) {
  const result = { file, games: 0, moves: 0, nulls: 0, badstart: 0, mismatches: 0, bad: [],
                   unplayable: [] };
  let number = 0;
  const report = (san, wanted) => {
    if (result.mismatches++ < 20) result.bad.push({ game: number, san, wanted });
  };

  // Checks the move of node in pos. Returns the position after it; FAILED when the move
  // cannot be played (the writer kept it as read); STOP after a null move that the library
  // cannot follow (one made in check), where the check of the line simply ends.
  const play = (node, pos) => {
    const san = node.data.san;
    const after = pos.clone();
    if (san === '--') {
      result.nulls++;
      if (after.isCheck()) return STOP;
      after.turn = after.turn === 'white' ? 'black' : 'white';
      after.epSquare = undefined;
      return after;
    }
    const move = parseSan(after, san);
    if (!move) {
      result.unplayable.push(san);
      return FAILED;
    }
    result.moves++;
    const wanted = makeSan(after, move);
    if (wanted !== san) report(san, wanted);
    after.play(move);
    return after;
  };

  // Checks the moves after node (in pos) in the writer's order: the variations of a move,
  // then the move itself, then the moves after it. Returns false once a move that could
  // not be played was met; the writer wrote everything after it as read.
  const follow = (node, after) => (after === FAILED ? false : after === STOP || line(node, after));
  const line = (node, pos) => {
    if (!node.children.length) return true;
    const [main, ...variations] = node.children;
    let ok = true;
    for (const variation of variations) {
      ok = follow(variation, play(variation, pos));
      if (!ok) break;
    }
    const after = play(main, pos);
    return ok && follow(main, after);
  };

  for (const { text } of splitGames(fs.readFileSync(file, 'latin1'))) {
    const game = readGame(text);
    if (!game) continue;
    number++;
    const moveText = text.replace(/\{[^}]*\}/g, ' ').replace(/^\[.*$/gm, ' ');
    for (const zero of moveText.matchAll(ZERO_CASTLING)) report(zero[1], 'O-O or O-O-O');
    const headers = new Map(game.headers);
    headers.delete('Variant');
    const start = startingPosition(headers);
    if (start.isErr) {
      result.badstart++;
      continue;
    }
    line(game.moves, start.value);
  }
  result.games = number;
  return result;
}

let failed = false;
for (const file of process.argv.slice(2)) {
  const result = checkFile(file);
  if (result.mismatches || result.unplayable.length) failed = true;
  console.log(JSON.stringify(result));
}
process.exit(failed ? 1 : 0);
