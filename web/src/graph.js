// The score graph: the engine's score of each position of the game so far,
// from White's point of view, as an SVG drawing. White's advantage fills
// upwards from the middle line, Black's downwards; the range is ±10 pawns.

import { PAWN_LIMIT } from './scores.js';

const SVG = 'http://www.w3.org/2000/svg';

function element(name, attributes, parent) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  parent?.appendChild(node);
  return node;
}

// `points`: [{ ply, pawns, text, label }] in ply order (ply: the number of
// half-moves played before the scored position); `plies`: the number of
// half-moves in the game, which sets the horizontal scale; `current`: the ply
// of the position on the board; `onSelect(ply)` hears a click on the graph
// (the nearest ply). Drawn in the container's own pixel size.
export function drawScoreGraph(container, points, plies, current, onSelect = () => {}) {
  const WIDTH = Math.max(container.clientWidth, 100);
  const HEIGHT = Math.max(container.clientHeight, 60);
  container.replaceChildren();
  const svg = element('svg', {
    viewBox: `0 0 ${WIDTH} ${HEIGHT}`,
    width: WIDTH,
    height: HEIGHT,
    role: 'img',
    'aria-label': points.length ? 'Score graph of the game' : 'Score graph: no scores yet',
  }, container);
  const span = Math.max(plies, 10);
  const pad = 4;
  const x = (ply) => pad + (ply / span) * (WIDTH - 2 * pad);
  const y = (pawns) => HEIGHT / 2 - (pawns / PAWN_LIMIT) * (HEIGHT / 2 - pad);

  for (const pawns of [-5, 5]) {
    element('line', { x1: 0, x2: WIDTH, y1: y(pawns), y2: y(pawns), class: 'grid' }, svg);
  }
  element('line', { x1: 0, x2: WIDTH, y1: y(0), y2: y(0), class: 'axis' }, svg);

  if (points.length > 0) {
    const line = points.map((p) => `${x(p.ply).toFixed(2)},${y(p.pawns).toFixed(2)}`);
    const first = points[0];
    const last = points[points.length - 1];
    const area = `M${x(first.ply).toFixed(2)},${y(0)} L${line.join(' L')} L${x(last.ply).toFixed(2)},${y(0)} Z`;
    element('clipPath', { id: 'graph-above' }, svg).appendChild(
      element('rect', { x: 0, y: 0, width: WIDTH, height: y(0) }));
    element('clipPath', { id: 'graph-below' }, svg).appendChild(
      element('rect', { x: 0, y: y(0), width: WIDTH, height: HEIGHT - y(0) }));
    element('path', { d: area, class: 'white-area', 'clip-path': 'url(#graph-above)' }, svg);
    element('path', { d: area, class: 'black-area', 'clip-path': 'url(#graph-below)' }, svg);
    element('polyline', { points: line.join(' '), class: 'score-line' }, svg);
  }
  svg.addEventListener('click', (event) => {
    const box = svg.getBoundingClientRect();
    const at = ((event.clientX - box.left) * (WIDTH / box.width) - pad) / (WIDTH - 2 * pad);
    onSelect(Math.max(0, Math.min(plies, Math.round(at * span))));
  });
  if (current > 0 && current <= span) {
    element('line', { x1: x(current), x2: x(current), y1: 0, y2: HEIGHT, class: 'cursor' }, svg);
  }
  // Hover targets with the move and its score, one per point.
  for (const p of points) {
    const dot = element('circle', { cx: x(p.ply), cy: y(p.pawns), r: 2.5, class: 'dot' }, svg);
    element('title', {}, dot).textContent = `${p.label}: ${p.text}`;
  }
}
