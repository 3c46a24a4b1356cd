// Game boundaries and main-line replay for the corpus checks, on the independent rules
// library. The library's own PGN reader ends a game at every blank line and reads on
// through results and tag sections, so the text is first cut into games here, by the PGN
// rules alone; each game's text is then read by the library on its own.
import { parsePgn, startingPosition } from 'chessops/pgn';
import { parseSan, makeSan } from 'chessops/san';
import { makeFen } from 'chessops/fen';
import { makeSquare, squareFile } from 'chessops/util';

const BOM = '\xef\xbb\xbf'; // a UTF-8 byte order mark read as Latin-1
const RESULT = /1-0|0-1|1\/2-1\/2|1\/2|\*/y;

// Cuts PGN text (read as Latin-1, so that every byte is one character) into the text of
// each game. A game ends after a result outside comments, strings, '%' lines and
// variations, or where a tag section begins after move text. Comments between games are
// left out. Returns [{ text, ended }], where ended tells whether a result closed the
// game.
export function splitGames(text) {
  const games = [];
  let start = text.startsWith(BOM) ? BOM.length : 0;
  let moves = false;
  let tags = false;
  let depth = 0;
  const close = (end, ended) => {
    games.push({ text: text.slice(start, end), ended });
    start = end;
    moves = false;
    tags = false;
    depth = 0;
  };
  const lineEnd = (i) => {
    while (i < text.length && text[i] !== '\n' && text[i] !== '\r') i++;
    return i;
  };
  let i = start;
  while (i < text.length) {
    const c = text[i];
    if (c === '%' && (i === 0 || text[i - 1] === '\n' || text[i - 1] === '\r')) {
      i = lineEnd(i);
    } else if (c === '{') {
      const end = text.indexOf('}', i + 1);
      i = end < 0 ? text.length : end + 1;
    } else if (c === ';') {
      i = lineEnd(i);
    } else if (c === '"') {
      i = skipString(text, i, lineEnd(i));
    } else if (c === '[') {
      if (moves) close(i, false);
      if (!tags) start = i; // comments before the tags belong to no game
      tags = true;
      // A tag runs to its ']' (strings skipped) but never past the end of its line.
      const stop = lineEnd(i);
      let j = i + 1;
      while (j < stop && text[j] !== ']') j = text[j] === '"' ? skipString(text, j, stop) : j + 1;
      i = j + 1;
    } else if (c === '(') {
      depth++;
      moves = true;
      i++;
    } else if (c === ')') {
      depth = Math.max(0, depth - 1);
      i++;
    } else if (depth === 0 && (c === '*' || ((c === '1' || c === '0') && !glued(text[i - 1])))) {
      RESULT.lastIndex = i;
      const m = RESULT.exec(text);
      if (m && (c === '*' || !glued(text[i + m[0].length]))) {
        close(i + m[0].length, true);
        i = start;
      } else {
        moves = true;
        i++;
      }
    } else {
      if (c > ' ' && c !== '\x1a') moves = true; // 0x1a: an old end-of-file mark
      i++;
    }
  }
  if (moves) close(text.length, false);
  return games;
}

// Whether a character next to a result makes it part of a longer word (0-0-0, Bd70-1).
function glued(c) {
  return c !== undefined && /[\w/-]/.test(c);
}

function skipString(text, i, stop) {
  let j = i + 1;
  while (j < stop && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
  return j + 1;
}

// The library's game for one game text: line ends made uniform and blank lines dropped, as
// they end a game for its reader. Null when the text holds no game for it.
export function readGame(gameText) {
  const lines = gameText.split(/\r\n|\r|\n/).filter((line) => line.trim() !== '');
  const games = parsePgn(lines.join('\n'));
  return games.length ? games[0] : null;
}

// Variant names that mean the rules of standard chess.
const STANDARD = new Set(['', 'standard', 'chess', 'normal', 'from position', 'classical']);

// The variant a game declares, lower case; '' for standard chess.
export function variantOf(game) {
  const name = (game.headers.get('Variant') || '').trim().toLowerCase();
  return STANDARD.has(name) ? '' : name;
}

// Replays the main line under standard rules. Returns { status, ply, key, frc, san }:
// status 'legal' (every move played), 'illegal' (san is the first move that could not be
// played, after ply moves) or 'badstart' (the FEN tag is no position the library accepts).
// key names the start and the moves (from-to squares, castling as the king's two-square
// step, promotion letter), so that games are compared whatever notation wrote them.
// frc is set when a castling moved a king from off the e-file or a rook from off the
// corner files: Chess960 castling, which standard chess has not (the library castles by
// the Chess960 rules, which include those of standard chess). With details, a legal
// game also gives sans, the library's SAN of every move, and final, the setup of the
// position reached.
export function replayMainLine(game, details = false) {
  const headers = new Map(game.headers);
  headers.delete('Variant');
  const start = startingPosition(headers);
  if (start.isErr) return { status: 'badstart', ply: 0 };
  const pos = start.value;
  const fen = game.headers.get('FEN') ? makeFen(pos.toSetup()) : '';
  const moves = [];
  const sans = [];
  let frc = false;
  for (const node of game.moves.mainline()) {
    const move = parseSan(pos, node.san);
    if (!move) return { status: 'illegal', ply: moves.length, san: node.san, frc };
    if (details) sans.push(makeSan(pos, move));
    let to = move.to;
    if (pos.board.getRole(move.from) === 'king' && pos.board[pos.turn].has(move.to)) {
      const kingFile = squareFile(move.from);
      const rookFile = squareFile(move.to);
      if (kingFile !== 4 || (rookFile !== 0 && rookFile !== 7)) frc = true;
      to = move.from - kingFile + (rookFile > kingFile ? 6 : 2);
    }
    moves.push(makeSquare(move.from) + makeSquare(to) + (move.promotion ? move.promotion[0] : ''));
    pos.play(move);
  }
  const legal = { status: 'legal', ply: moves.length, key: `${fen}|${moves.join(' ')}`, frc };
  return details ? { ...legal, sans, final: pos.toSetup() } : legal;
}
