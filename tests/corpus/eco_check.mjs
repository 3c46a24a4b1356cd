// Classifies games by opening on the independent rules library and compares the result
// with the opening tags tarnwick wrote. Input: a JSON file { data: [tsv paths], pairs:
// [[name, plain, classified]] }, where plain is what tarnwick wrote for a source without
// classification and classified what it wrote with it, the same games in the same order.
//
// The opening lines are replayed from the data files. A game's main line is replayed, and
// after each move its position is looked up by its position code: the exclusive-or of one
// fixed key per occupied square, the keys drawn from the generator the program's position
// code is defined by (so codes that coincide for different placements coincide here too).
// A line ending with the same code, of the same length and with the same sum of the codes
// after each move, is an exact match; failing that, a line ending with that code whose
// length is within six half-moves of the game's is a transposition, and the line read
// first wins among them. No lookup is made more than six half-moves beyond the longest
// line. The latest position with a match decides; a game with none keeps its own tags.
//
// Output: one JSON line per pair: games, classified, unjudged (main line the library
// cannot play), codes (count per ECO code), coincidences (games whose line would differ
// if positions were compared by their placement of pieces instead of their codes),
// mismatched (games tarnwick classified otherwise) and mismatches (the first few).
import fs from 'node:fs';
import { parseSan } from 'chessops/san';
import { makeBoardFen } from 'chessops/fen';
import { Chess } from 'chessops/chess';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { splitGames, readGame } from './pgn_games.mjs';

const WINDOW = 6;

// The key of each piece of each colour on each square: [file][rank][piece][colour], pieces
// from pawn to king, Black before White, drawn in that order from a linear congruential
// generator (multiplier 1103515245, increment 123456789, modulo 2^32), each key the
// state shifted right by seven bits.
const ROLES = ['pawn', 'knight', 'bishop', 'rook', 'queen', 'king'];
const KEYS = (() => {
  const keys = new Uint32Array(768);
  let seed = 0;
  for (let i = 0; i < 768; i++) {
    seed = (Math.imul(seed, 1103515245) + 123456789) >>> 0;
    keys[i] = seed >>> 7;
  }
  return keys;
})();

function positionCode(board) {
  let code = 0;
  for (const square of board.occupied) {
    const piece = board.get(square);
    const file = square & 7;
    const rank = square >> 3;
    const index = ((file * 8 + rank) * 6 + ROLES.indexOf(piece.role)) * 2 +
      (piece.color === 'white' ? 1 : 0);
    code ^= KEYS[index];
  }
  return code >>> 0;
}
if (positionCode(Chess.default().board) !== 22069591) throw new Error('position code keys');

const OPENING_TAGS = ['ECO', 'Opening', 'Variation', 'SubVariation'];

function readLines(paths) {
  const lines = [];
  for (const path of paths) {
    const rows = fs.readFileSync(path, 'latin1').split(/\r?\n/).filter((row) => row.trim());
    for (const row of rows) {
      if (row.startsWith('eco\t')) continue;
      const [eco, name, pgn] = row.split('\t');
      const colon = name.indexOf(':');
      let opening = name;
      let variation = '';
      let sub = '';
      if (colon >= 0) {
        opening = name.slice(0, colon);
        const rest = name.slice(colon + 1);
        const comma = rest.indexOf(', ');
        variation = comma >= 0 ? rest.slice(0, comma) : rest;
        sub = comma >= 0 ? rest.slice(comma + 2) : '';
      }
      const tags = {};
      for (const [tag, value] of [['ECO', eco], ['Opening', opening], ['Variation', variation],
                                  ['SubVariation', sub]]) {
        if (value.trim()) tags[tag] = value.trim();
      }
      const pos = Chess.default();
      const placements = [];
      let code = 0;
      let sum = 0;
      for (const san of pgn.split(/\s+/).filter((word) => word && !/^\d+\.+$/.test(word))) {
        const move = parseSan(pos, san);
        if (!move) throw new Error(`opening line ${eco} ${name}: cannot play ${san}`);
        pos.play(move);
        placements.push(makeBoardFen(pos.board));
        code = positionCode(pos.board);
        sum = (sum + code) >>> 0;
      }
      lines.push({ order: lines.length, tags, placements, half: placements.length, code, sum });
    }
  }
  return lines;
}

const lines = [];
const byCode = new Map();
const byPlacement = new Map();
let maximumHalfMoves = WINDOW;

// The line found at a position: by code and sum of codes, or (to count coincidences) by
// placement and sequence of placements.
function lookup(index, here, exact, ply) {
  if (ply > maximumHalfMoves) return null;
  let candidate = null;
  for (const line of index.get(here) || []) {
    if (line.half === ply && exact(line)) return line;
    if (Math.abs(line.half - ply) <= WINDOW && (!candidate || line.order < candidate.order)) {
      candidate = line;
    }
  }
  return candidate;
}

// The line that classifies the game, null for none, or undefined when the library cannot
// replay its main line.
function classify(game) {
  const headers = new Map(game.headers);
  headers.delete('Variant');
  const start = startingPosition(headers);
  if (start.isErr) return undefined;
  const pos = start.value;
  const placements = [];
  let sum = 0;
  let found = null;
  let byPieces = null;
  for (const node of game.moves.mainline()) {
    const move = parseSan(pos, node.san);
    if (!move) return undefined;
    pos.play(move);
    const code = positionCode(pos.board);
    sum = (sum + code) >>> 0;
    const ply = 2 * pos.fullmoves - (pos.turn === 'white' ? 2 : 1);
    if (ply > maximumHalfMoves) continue; // the rest of the line is still checked for legality
    found = lookup(byCode, code, (line) => line.sum === sum, ply) || found;
    placements.push(makeBoardFen(pos.board));
    const placement = placements[placements.length - 1];
    byPieces = lookup(byPlacement, placement, (line) => line.half === placements.length &&
      line.placements.every((p, i) => p === placements[i]), ply) || byPieces;
  }
  return { found, coincidence: found !== byPieces };
}

// The opening tags of a game's text, read from the text itself: the library's reader
// loses tags after a string holding a backslash.
const TAG_LINE = /^\[(ECO|Opening|Variation|SubVariation) "((?:[^"\\]|\\.)*)"\]\s*$/gm;
function openingTags(text) {
  const tags = {};
  for (const [, tag, value] of text.matchAll(TAG_LINE)) tags[tag] = value;
  return Object.fromEntries(OPENING_TAGS.filter((t) => t in tags).map((t) => [t, tags[t]]));
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
for (const line of readLines(input.data)) {
  // A line with the code, length and sum of one read before it is not stored.
  const same = (byCode.get(line.code) || []).some((l) => l.half === line.half && l.sum === line.sum);
  if (same) continue;
  lines.push(line);
  for (const [index, key] of [[byCode, line.code],
                              [byPlacement, line.placements[line.placements.length - 1]]]) {
    if (!index.has(key)) index.set(key, []);
    index.get(key).push(line);
  }
  maximumHalfMoves = Math.max(maximumHalfMoves, line.half + WINDOW);
}
for (const [name, plainPath, classifiedPath] of input.pairs) {
  const plain = splitGames(fs.readFileSync(plainPath, 'latin1'))
    .map((g) => ({ game: readGame(g.text), text: g.text }));
  const classified = splitGames(fs.readFileSync(classifiedPath, 'latin1'))
    .map((g) => ({ game: readGame(g.text), text: g.text }));
  const report = { name, games: classified.length, classified: 0, unjudged: 0, codes: {},
                   coincidences: 0, mismatched: 0, mismatches: [] };
  if (plain.length !== classified.length) {
    report.mismatched++;
    report.mismatches.push({ index: 0, why: `${plain.length} games without -e` });
  }
  classified.forEach((written, index) => {
    const original = plain[index];
    if (!written.game || !original || !original.game) {
      report.unjudged++;
      return;
    }
    const verdict = classify(original.game);
    if (verdict === undefined) {
      report.unjudged++;
      return;
    }
    const line = verdict.found;
    if (verdict.coincidence) report.coincidences++;
    const expected = line ? line.tags : openingTags(original.text);
    const actual = openingTags(written.text);
    if (line) {
      report.classified++;
      report.codes[line.tags.ECO] = (report.codes[line.tags.ECO] || 0) + 1;
    }
    if (!same(expected, actual) && ++report.mismatched <= 5) {
      report.mismatches.push({ index: index + 1, expected, actual,
                               white: original.game.headers.get('White') });
    }
  });
  console.log(JSON.stringify(report));
}
