// How record lists are searched and sorted for a Russian reader: case and
// «ё» aside («елка» finds «Ёлка»), names in alphabet order (code point
// order put «Ё» and every capital before «а»), numbers inside names and
// numbers in number order (СЧ-2026-9 before СЧ-2026-10).
import { html, useState, useMemo } from '../lib.js';

// The text as it is searched and compared: lower case, «ё» as «е».
export function foldText(text) {
  return String(text ?? '').toLowerCase().replace(/ё/g, 'е');
}

const collator = new Intl.Collator('ru', { sensitivity: 'base', numeric: true });

// Negative, zero or positive, as Array.sort wants: numbers as numbers,
// empty values last, texts folded and in Russian alphabet order.
export function compareValues(a, b) {
  const emptyA = a === null || a === undefined || a === '';
  const emptyB = b === null || b === undefined || b === '';
  if (emptyA || emptyB) return emptyA === emptyB ? 0 : emptyA ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(foldText(a), foldText(b));
}

// A list sorted by a column the user picks. `initial` is the key of the
// column sorted at first (null: the order the list came in). head(key,
// label, cls) draws a header cell: a click sorts by that column, a second
// click turns the order round. `value(row, key)` gives what is compared.
export function useSort(list, initial = null, { desc = false, value = (row, key) => row[key] } = {}) {
  const [by, setBy] = useState({ key: initial, dir: desc ? -1 : 1 });
  const sorted = useMemo(() => {
    if (!list || !by.key) return list;
    // Keys are taken once per row: ten thousand counterparties sort in a blink.
    const keyed = list.map((row, i) => ({ row, i, k: value(row, by.key) }));
    keyed.sort((x, y) => {
      const c = compareValues(x.k, y.k);
      if (c === 0) return x.i - y.i;
      // Empty values stay last whichever way the column is turned.
      const empty = x.k === null || x.k === undefined || x.k === '' || y.k === null || y.k === undefined || y.k === '';
      return empty ? c : c * by.dir;
    });
    return keyed.map((x) => x.row);
  }, [list, by.key, by.dir]);
  const head = (key, label, cls = '') => {
    const current = by.key === key;
    const mark = current ? (by.dir > 0 ? ' ▲' : ' ▼') : '';
    return html`<th class=${cls} aria-sort=${current ? (by.dir > 0 ? 'ascending' : 'descending') : 'none'}>
      <button type="button" class="sort" data-sort=${key} title="Сортировать"
        onClick=${(e) => { e.stopPropagation(); setBy((b) => ({ key, dir: b.key === key ? -b.dir : 1 })); }}>${label}${mark}</button></th>`;
  };
  return { sorted, head, by };
}
