// Finds, with an independent rules library, the games whose main line starts with given
// opening lines: in the given order (the first moves are the line's moves) and in any
// order for each side (within the line's length, each side's moves are the line's moves
// for that side). Moves are compared as standard SAN without check and mate marks.
// Input: a PGN file and a JSON file holding a list of lines, each a list of SAN moves.
// Output: one JSON object: { games, lines: [{ inOrder: [index...], anyOrder: [index...] }] }
// with game indexes counted from 0 in file order.
// Usage: node opening_check.mjs GAMES.pgn LINES.json
import fs from 'node:fs';
import { startingPosition } from 'chessops/pgn';
import { parseSan, makeSan } from 'chessops/san';
import { splitGames, readGame } from './pgn_games.mjs';

const bare = (san) => san.replace(/[+#]+$/, '');

// The main line's first plies, in standard SAN without marks (fewer when the game is
// shorter or a move cannot be played).
function firstMoves(game, plies) {
  const start = startingPosition(game.headers);
  if (start.isErr) return [];
  const pos = start.value;
  const moves = [];
  for (const node of game.moves.mainline()) {
    if (moves.length >= plies) break;
    const move = parseSan(pos, node.san);
    if (!move) break;
    moves.push(bare(makeSan(pos, move)));
    pos.play(move);
  }
  return moves;
}

const sorted = (moves, side) => moves.filter((_, i) => i % 2 === side).sort().join(' ');

const [gamesPath, linesPath] = process.argv.slice(2);
const lines = JSON.parse(fs.readFileSync(linesPath, 'utf8'));
const longest = Math.max(...lines.map((line) => line.length));
const result = lines.map(() => ({ inOrder: [], anyOrder: [] }));
const texts = splitGames(fs.readFileSync(gamesPath, 'latin1'));
texts.forEach(({ text }, index) => {
  const game = readGame(text);
  const moves = game ? firstMoves(game, longest) : [];
  lines.forEach((line, n) => {
    if (moves.length < line.length) return;
    const start = moves.slice(0, line.length);
    if (start.every((san, i) => san === line[i])) result[n].inOrder.push(index);
    if (sorted(start, 0) === sorted(line, 0) && sorted(start, 1) === sorted(line, 1)) {
      result[n].anyOrder.push(index);
    }
  });
});
console.log(JSON.stringify({ games: texts.length, lines: result }));
