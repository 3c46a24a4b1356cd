// Judges the Chess960 games of PGN files with an independent rules library, which castles
// by the Chess960 rules, against what tarnwick wrote for them (in SAN, with the final
// position as a FEN comment). Input: a JSON file listing [name, source, written] triples.
// Output: one JSON line per file:
//   games      Chess960 games in the source (a Variant tag naming Chess960, or no Variant
//              tag and file letters among the FEN's castling rights)
//   accepted   those whose main line the library plays to the end
//   written    accepted games that tarnwick wrote (matched on start and moves)
//   same       written games whose every move is the library's SAN, check marks
//              included, and whose final FEN is the library's final position
//   missing    accepted games tarnwick did not write
//   differ     written games with another SAN or final position, with the first difference
// Usage: node chess960_check.mjs LIST.json
import fs from 'node:fs';
import { splitGames, readGame, variantOf, replayMainLine } from './pgn_games.mjs';
import { parseFen, makeBoardFen } from 'chessops/fen';

const CHESS960 = new Set(['chess960', 'chess 960', 'fischerandom', 'fischerrandom', 'frc']);
const FINAL_FEN = /\{\s*"([^"]*)"\s*\}\s*(?:1-0|0-1|1\/2-1\/2|\*)?\s*$/;

function castlingField(game) {
  const fen = game.headers.get('FEN');
  return fen ? fen.trim().split(/\s+/)[2] : undefined;
}

function isChess960(game) {
  const variant = variantOf(game);
  if (CHESS960.has(variant)) return true;
  const field = castlingField(game);
  return variant === '' && field !== undefined && /[A-Ha-h]/.test(field);
}

// The Chess960 games of a file, each with its replay; text is kept for the written games.
function chess960Games(path) {
  const games = [];
  for (const { text } of splitGames(fs.readFileSync(path, 'latin1'))) {
    const game = readGame(text);
    if (!game || !isChess960(game)) continue;
    games.push({ game, text, replay: replayMainLine(game, true) });
  }
  return games;
}

// The first difference between a written game and the library's replay of it, or null.
function difference({ game, text, replay }) {
  const written = [...game.moves.mainline()].map((node) => node.san);
  for (let i = 0; i < written.length; i++) {
    if (written[i] !== replay.sans[i]) return `ply ${i + 1}: ${written[i]}, wanted ${replay.sans[i]}`;
  }
  const found = FINAL_FEN.exec(text);
  if (!found) return 'no final FEN comment';
  const setup = parseFen(found[1]);
  if (setup.isErr) return `final FEN ${found[1]} unreadable`;
  const ours = setup.value;
  const theirs = replay.final;
  const rooks = (set) => [...set].join(',');
  if (makeBoardFen(ours.board) !== makeBoardFen(theirs.board) || ours.turn !== theirs.turn ||
      rooks(ours.castlingRights) !== rooks(theirs.castlingRights) ||
      ours.halfmoves !== theirs.halfmoves || ours.fullmoves !== theirs.fullmoves) {
    return `final FEN ${found[1]}`;
  }
  // The castling rights are written in the style of the game's own FEN: file letters only
  // (Shredder) or not.
  const style = (field) => (field && field !== '-' ? /^[A-Ha-h]+$/.test(field) : null);
  const source = style(castlingField(game));
  const final = style(found[1].split(/\s+/)[2]);
  if (source !== null && final !== null && source !== final) {
    return `final castling field ${found[1].split(/\s+/)[2]} not in the style of ${castlingField(game)}`;
  }
  return null;
}

const list = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
for (const [name, source, writtenPath] of list) {
  const sourceGames = chess960Games(source);
  const accepted = sourceGames.filter((g) => g.replay.status === 'legal');
  const waiting = new Map();
  for (const g of accepted) waiting.set(g.replay.key, (waiting.get(g.replay.key) || 0) + 1);
  let written = 0;
  let same = 0;
  const differ = [];
  for (const g of chess960Games(writtenPath)) {
    if (g.replay.status !== 'legal') {
      differ.push({ text: g.text.slice(0, 120), why: `the library cannot play ${g.replay.san}` });
      continue;
    }
    const left = waiting.get(g.replay.key) || 0;
    if (left === 0) continue;
    waiting.set(g.replay.key, left - 1);
    written++;
    const why = difference(g);
    if (why === null) same++;
    else differ.push({ text: g.text.slice(0, 120), why });
  }
  const missing = [];
  for (const g of accepted) {
    const left = waiting.get(g.replay.key) || 0;
    if (left > 0) {
      waiting.set(g.replay.key, left - 1);
      missing.push(g.text.trim().slice(0, 120));
    }
  }
  console.log(JSON.stringify({ name, games: sourceGames.length, accepted: accepted.length,
                               written, same, missing, differ }));
}
