// Judges the games of PGN files with an independent rules library and finds the legal ones
// that tarnwick did not accept. Input: a JSON file listing [name, source, accepted] triples,
// where accepted is what tarnwick wrote for source (the games whose moves it replayed
// without error). Output: one JSON line per file:
//   games    games in the source, by the PGN rules (pgn_games.mjs)
//   counts   how many of them are: legal (standard chess, every main-line move played),
//            variant (a Variant tag other than standard chess), frc (Chess960 castling),
//            illegal (a main-line move the library cannot play), badstart (a FEN the
//            library refuses), noresult (no result closes the game), empty (no game text
//            for the library)
//   rejected the legal games with a result that are missing from the accepted games
//   unplayable accepted games of standard chess whose main line the library cannot play
// Games are matched on their start position and main-line moves, as a multiset.
// Usage: node replay_check.mjs LIST.json
import fs from 'node:fs';
import { splitGames, readGame, variantOf, replayMainLine } from './pgn_games.mjs';

function judgeFile(path) {
  return splitGames(fs.readFileSync(path, 'latin1')).map(({ text, ended }, index) => {
    const game = readGame(text);
    const verdict = { index: index + 1, text: text.trim().slice(0, 160) };
    if (!game) return { ...verdict, kind: 'empty' };
    const variant = variantOf(game);
    const replay = replayMainLine(game);
    let kind = replay.status;
    if (variant) kind = 'variant';
    else if (replay.frc) kind = 'frc';
    else if (kind === 'legal' && !ended) kind = 'noresult';
    return { ...verdict, ...replay, kind, variant };
  });
}

const list = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
for (const [name, source, accepted] of list) {
  const games = judgeFile(source);
  const counts = {};
  for (const game of games) counts[game.kind] = (counts[game.kind] || 0) + 1;
  const written = new Map();
  const unplayable = [];
  for (const game of judgeFile(accepted)) {
    if (game.kind === 'legal' || game.kind === 'noresult') {
      written.set(game.key, (written.get(game.key) || 0) + 1);
    } else if (game.kind === 'illegal' || game.kind === 'badstart') {
      unplayable.push({ index: game.index, status: game.status, ply: game.ply, san: game.san });
    }
  }
  const rejected = [];
  for (const game of games) {
    if (game.kind !== 'legal') continue;
    const left = written.get(game.key) || 0;
    if (left > 0) written.set(game.key, left - 1);
    else rejected.push({ index: game.index, ply: game.ply, text: game.text });
  }
  console.log(JSON.stringify({ name, games: games.length, counts, rejected, unplayable }));
}
