// Checks that every move of a PGN file is written in standard SAN, using an independent
// rules library: each move text must parse in its position and be exactly the text the
// library itself writes for that move (minimal disambiguation, check and mate marks,
// O-O, e8=Q). Variations are checked from the position they branch from.
// Usage: node san_check.mjs FILE.pgn
import fs from 'node:fs';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { parseSan, makeSan } from 'chessops/san';

const text = fs.readFileSync(process.argv[2], 'latin1');
let games = 0, moves = 0, bad = 0, unplayable = 0;
const report = (game, san, wanted) => {
  bad++;
  if (bad <= 20) console.log(`game ${game}: "${san}" should be "${wanted}"`);
};

function walk(node, pos, game) {
  node.children.forEach((child) => {
    const p = pos.clone();
    const san = child.data.san;
    const move = parseSan(p, san);
    if (!move) {
      report(game, san, '(no legal move)');
      return;
    }
    const wanted = makeSan(p, move);
    moves++;
    if (wanted !== san) report(game, san, wanted);
    p.play(move);
    walk(child, p, game);
  });
}

for (const game of parsePgn(text)) {
  games++;
  const start = startingPosition(game.headers);
  if (start.isErr) {
    unplayable++;
    continue;
  }
  walk(game.moves, start.value, games);
}
console.log(`${games} games, ${moves} moves checked, ${bad} not standard SAN, ${unplayable} without a usable start position`);
process.exit(bad === 0 && unplayable === 0 ? 0 : 1);
