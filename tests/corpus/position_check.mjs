// Judges which games pass through given positions, fit given board patterns, or reach
// given material, replaying each game's main line with an independent rules library.
// Input: a JSON file { games, lines, patterns, endings } where games is a PGN file whose
// games each carry a [CheckId "n"] tag; lines maps a criterion name to lists of SAN move
// lines (positions of interest), patterns maps a name to a list of board patterns, and
// endings maps a name to a list of material descriptions (K Q R B N P L letters, an
// optional digit and an optional '*').
// Output: one JSON object: { skipped: [ids], fenStarts: [ids], matches: { name: [ids] } },
// where skipped are the games the library does not replay under standard rules to the end
// and fenStarts those it replayed from a FEN tag.
// Usage: node position_check.mjs CRITERIA.json
import fs from 'node:fs';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { parseSan } from 'chessops/san';
import { makeBoardFen } from 'chessops/fen';
import { Chess } from 'chessops/chess';
import { splitGames, readGame, variantOf } from './pgn_games.mjs';

const criteria = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// Placement of the position at the end of a SAN line from the standard start, and the
// search depth the line asks for: its whole moves (rounded up) and four more.
function lineTarget(line) {
  const pos = Chess.default();
  const sans = line.split(/\s+/).map((t) => t.replace(/^\d*\.*/, '')).filter((t) => t);
  for (const san of sans) {
    const move = parseSan(pos, san);
    if (!move) throw new Error(`bad line ${line}`);
    pos.play(move);
  }
  return { placement: makeBoardFen(pos.board), depth: Math.floor((sans.length + 1) / 2) + 4 };
}

const positionCriteria = Object.entries(criteria.lines).map(([name, lines]) => {
  const targets = lines.map(lineTarget);
  return {
    name,
    placements: new Set(targets.map((t) => t.placement)),
    depth: Math.max(...targets.map((t) => t.depth)),
  };
});

// A board pattern as a regular expression over the board text (ranks 8 to 1 joined by '/',
// '_' for an empty square).
function patternRegex(pattern) {
  let source = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c >= '1' && c <= '8') source += `_{${c}}`;
    else if (c === '?') source += '.';
    else if (c === '!') source += '[^_]';
    else if (c === 'A') source += '[BKNPQR]';
    else if (c === 'a') source += '[bknpqr]';
    else if (c === '*') source += '[^/]*';
    else if (c === '[') {
      const close = pattern.indexOf(']', i);
      const negated = pattern[i + 1] === '^';
      const members = pattern.slice(i + (negated ? 2 : 1), close);
      const parts = [...members].map((m) =>
        m === '?' ? '\\s\\S' : m === '!' ? 'BKNPQRbknpqr/' : m === 'A' ? 'BKNPQR' : m === 'a' ? 'bknpqr' : /[\]\\^-]/.test(m) ? `\\${m}` : m);
      source += `[${negated ? '^' : ''}${parts.join('')}]`;
      i = close;
    } else source += c.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  }
  return new RegExp(`^${source}$`);
}

const patternCriteria = Object.entries(criteria.patterns).map(([name, patterns]) => ({
  name,
  regexes: patterns.map(patternRegex),
}));

// A material set: for each of P N B R Q the count and whether it is a lower bound; L for
// bishops and knights together.
function parseSet(text) {
  const set = { P: [0, false], N: [0, false], B: [0, false], R: [0, false], Q: [0, false], L: null };
  const re = /([KQRBNPL])(\d?)(\*?)/g;
  let m;
  while ((m = re.exec(text.toUpperCase()))) {
    if (m[1] === 'K') continue;
    const entry = m[3] ? [0, true] : [m[2] ? Number(m[2]) : 1, false];
    if (m[1] === 'L') set.L = entry;
    else set[m[1]] = entry;
  }
  return set;
}

function setHolds(set, counts) {
  const fits = ([n, atLeast], a) => (atLeast ? a >= n : a === n);
  if (!fits(set.P, counts.P) || !fits(set.R, counts.R) || !fits(set.Q, counts.Q)) return false;
  if (set.L) return fits(set.L, counts.B + counts.N);
  return fits(set.N, counts.N) && fits(set.B, counts.B);
}

const endingCriteria = Object.entries(criteria.endings).map(([name, lines]) => ({
  name,
  descriptions: lines.map((line) => {
    const [first, second] = line.trim().split(/\s+/);
    return { first: parseSet(first), second: parseSet(second) };
  }),
}));

function material(board, colour) {
  const side = board[colour];
  const count = (role) => side.intersect(board[role]).size();
  return { P: count('pawn'), N: count('knight'), B: count('bishop'), R: count('rook'), Q: count('queen') };
}

function boardText(placement) {
  return placement.replace(/[1-8]/g, (d) => '_'.repeat(Number(d)));
}

const text = fs.readFileSync(criteria.games, 'latin1');
const skipped = [];
const fenStarts = [];
const matches = {};
for (const c of [...positionCriteria, ...patternCriteria, ...endingCriteria]) matches[c.name] = [];

for (const { text: gameText } of splitGames(text)) {
  const game = readGame(gameText);
  if (!game) continue;
  const id = game.headers.get('CheckId');
  if (id === undefined) continue;
  const start = startingPosition(game.headers);
  if (variantOf(game) || start.isErr) {
    skipped.push(id);
    continue;
  }
  const pos = start.value;
  if (game.headers.get('FEN')) fenStarts.push(id);
  // Each position of the main line: placement, White's and Black's material, and the
  // move number of the move played from it.
  const positions = [];
  const record = () =>
    positions.push({
      placement: makeBoardFen(pos.board),
      white: material(pos.board, 'white'),
      black: material(pos.board, 'black'),
      moveNumber: pos.fullmoves,
    });
  record();
  let legal = true;
  for (const node of game.moves.mainline()) {
    const move = parseSan(pos, node.san);
    if (!move) {
      legal = false;
      break;
    }
    pos.play(move);
    record();
  }
  if (!legal) {
    skipped.push(id);
    continue;
  }
  // The start is always tested; the position after a move only while the move number of
  // the move played is within the depth (move 300 when no line sets one).
  const searched = (depth, test) => {
    if (test(positions[0])) return true;
    for (let i = 1; i < positions.length; i++) {
      if (positions[i - 1].moveNumber > depth) return false;
      if (test(positions[i])) return true;
    }
    return false;
  };
  for (const c of positionCriteria) {
    if (searched(c.depth, (p) => c.placements.has(p.placement))) matches[c.name].push(id);
  }
  for (const c of patternCriteria) {
    const fits = (p) => c.regexes.some((r) => r.test(boardText(p.placement)));
    if (searched(300, fits)) matches[c.name].push(id);
  }
  for (const c of endingCriteria) {
    // Two positions in a row with the material, either side holding the first set; the
    // position after the last move is not looked at.
    const holds = (p, d, flipped) =>
      setHolds(d.first, flipped ? p.black : p.white) && setHolds(d.second, flipped ? p.white : p.black);
    let found = false;
    for (const d of c.descriptions) {
      for (let i = 1; i < positions.length - 1 && !found; i++) {
        for (const flipped of [false, true]) {
          if (holds(positions[i - 1], d, flipped) && holds(positions[i], d, flipped)) found = true;
        }
      }
    }
    if (found) matches[c.name].push(id);
  }
}
console.log(JSON.stringify({ skipped, fenStarts, matches }));
