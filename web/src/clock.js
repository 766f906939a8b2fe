// The clocks of a timed game: time controls, the two clocks and their texts.
// No DOM here, so that it runs under node as well.
//
// A clock runs for the side to move from the first move of the game on (the
// first move is played on a stopped clock); a side that completes a move gets
// its increment. A clock at zero is a fallen flag, and that side loses.
// Each position of the game keeps the clocks as they were when it was
// reached, so taking moves back sets both clocks back to those values, and a
// new game sets both to the full time again.

// The time controls offered on the page: minutes + seconds of increment.
export const TIME_CONTROLS = ['1+0', '3+2', '5+3', '10+5', '15+10'];

// A time control text, "3+2" (minutes + seconds) or "5s+0" (seconds + seconds),
// as { base, increment } in milliseconds, or null when it is not one. Bases
// from 1 s to 10 hours and increments up to 10 minutes are taken.
export function parseTimeControl(text) {
  const match = /^(\d{1,5}(?:\.\d{1,3})?)(s|m)?\+(\d{1,3}(?:\.\d{1,3})?)s?$/.exec(String(text ?? '').trim());
  if (!match) return null;
  const base = Math.round(Number(match[1]) * (match[2] === 's' ? 1000 : 60000));
  const increment = Math.round(Number(match[3]) * 1000);
  if (!(base >= 1000 && base <= 36000000) || !(increment <= 600000)) return null;
  return { base, increment };
}

// The control as a PGN TimeControl tag value: seconds + seconds ("180+2").
export function pgnTimeControl({ base, increment }) {
  return `${base / 1000}+${increment / 1000}`;
}

// The control as a short label: "3+2", or "5 s + 0" for one under a minute.
export function timeControlLabel({ base, increment }) {
  return base % 60000 === 0 ? `${base / 60000}+${increment / 1000}` : `${base / 1000} s + ${increment / 1000}`;
}

// A clock's text: "1:05:03", "4:59", "0:10"; tenths under ten seconds, "9.9".
export function formatClock(ms) {
  const left = Math.max(0, ms);
  if (left < 10000) return (Math.floor(left / 100) / 10).toFixed(1);
  const seconds = Math.floor(left / 1000);
  const s = String(seconds % 60).padStart(2, '0');
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}:${s}`;
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}:${s}`;
}

// A new pair of clocks at the full time, stopped.
export function newClock(control) {
  const full = { w: control.base, b: control.base };
  return { control, left: { ...full }, running: null, since: 0, flagged: null, atPly: [full] };
}

// The time left to `side` at `now` (a millisecond clock reading).
export function timeLeft(clock, side, now) {
  const left = clock.left[side];
  return clock.running === side ? left - (now - clock.since) : left;
}

// Starts the clock of `side` at `now` (stopping the other's without change).
export function startClock(clock, side, now) {
  if (clock.flagged) return;
  if (clock.running && clock.running !== side) clock.left[clock.running] = timeLeft(clock, clock.running, now);
  clock.running = side;
  clock.since = now;
}

// Stops the running clock at `now`; true when its flag has fallen.
export function stopClock(clock, now) {
  if (!clock.running) return false;
  const side = clock.running;
  clock.left[side] = timeLeft(clock, side, now);
  clock.running = null;
  if (clock.left[side] <= 0) {
    clock.left[side] = 0;
    clock.flagged = side;
    return true;
  }
  return false;
}

// A move by `side` reached position `ply` at `now`: its clock stops and gets
// the increment, unless its flag fell first; the position keeps the clocks.
// True when the flag fell.
export function completeMove(clock, side, ply, now) {
  const running = clock.running === side;
  if (running && stopClock(clock, now)) return true;
  if (running) clock.left[side] += clock.control.increment;
  clock.atPly.length = ply;
  clock.atPly[ply] = { ...clock.left };
  return false;
}

// Sets both clocks back to what they were when position `ply` was reached.
export function restoreClock(clock, ply) {
  const kept = clock.atPly[Math.min(ply, clock.atPly.length - 1)] ?? clock.atPly[0];
  clock.left = { ...kept };
  clock.atPly.length = Math.min(ply, clock.atPly.length - 1) + 1;
  clock.running = null;
  clock.flagged = null;
}

// The "go" line that hands the engine the real clocks.
export function clockGoCommand(clock, now) {
  const w = Math.max(0, Math.round(timeLeft(clock, 'w', now)));
  const b = Math.max(0, Math.round(timeLeft(clock, 'b', now)));
  const inc = clock.control.increment;
  return `go wtime ${w} btime ${b} winc ${inc} binc ${inc}`;
}
