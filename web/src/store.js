// The game kept across a reload (localStorage) and in the address
// (#fen=…&tc=…&side=…): game.js gives the record and takes it back; this
// module writes and reads them. main.js keeps the game after every redraw.

import { DEFAULT_POSITION } from 'chess.js';

import { gameRecord, restoreGame } from './game.js';
import { $, fenAt, state } from './state.js';

const STORE = 'korvane-game';

export function keepGame() {
  try {
    localStorage.setItem(STORE, JSON.stringify(gameRecord($('movetime').value)));
  } catch {
    // private mode or a full store: the game is then not kept
  }
  writeAddress();
}

// The game kept by an earlier visit, put back; false when there is none (or
// it does not read as a game). Its setting is chosen where the page offers it.
export function restoreKeptGame() {
  let record;
  try {
    record = JSON.parse(localStorage.getItem(STORE) ?? 'null');
  } catch {
    record = null;
  }
  const select = $('movetime');
  const offered = [...select.options].some((option) => option.value === record?.strength);
  if (!restoreGame(record, offered ? record.strength : select.value)) return false;
  if (offered) select.value = record.strength;
  return true;
}

// The address names the position on show (when it is not the start), the
// clock and the side the player takes, so that a copied link shows the same.
function writeAddress() {
  const parts = [];
  const fen = fenAt(state.shown);
  if (fen !== DEFAULT_POSITION) parts.push(`fen=${encodeURIComponent(fen)}`);
  const strength = $('movetime').value;
  if (strength.startsWith('tc ')) parts.push(`tc=${encodeURIComponent(strength.slice(3))}`);
  if (state.player === 'b') parts.push('side=b');
  const hash = parts.length ? `#${parts.join('&')}` : '';
  if (hash !== window.location.hash && !(hash === '' && window.location.hash === '')) {
    window.history.replaceState(null, '', hash || `${window.location.pathname}${window.location.search}`);
  }
}
