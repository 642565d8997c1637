// The counterparties as pages pick them: one list read per visit, a search
// by name or INN, and the picker field with its suggestions.
import { html, useState, useEffect, useMemo } from '../lib.js';
import { run } from './notices.js';
import { foldText } from './sorting.js';

// The counterparties for pickers and the list page, read once per visit
// and refreshed after a change. Each carries a folded search key.
let companiesCache = null;
// A failed read is not remembered: pickers get an empty list this time and
// the next call asks again.
export async function loadCompanies(force = false) {
  return (await readCompanies(force)) || [];
}
// The same, or null when the program did not answer (the list page says so
// rather than "Контрагентов пока нет").
export async function readCompanies(force = false) {
  if (!companiesCache || force) {
    const list = await run('get_companies');
    if (!list) return null;
    for (const c of list) c._key = foldText((c.name || '') + ' ' + (c.inn || ''));
    companiesCache = list;
  }
  return companiesCache;
}
export function forgetCompanies() {
  companiesCache = null;
}
// What was read last, without asking the program; null before the first read.
export function cachedCompanies() {
  return companiesCache;
}

// Matches by any part of the name or the INN (case and «ё» aside); at
// most `limit` results. Archived counterparties only when asked for.
export function searchCompanies(list, text, limit, withArchived = false) {
  const q = foldText(text.trim());
  const out = [];
  for (const c of list) {
    if ((withArchived || !c.archived) && (!q || c._key.includes(q))) {
      out.push(c);
      if (out.length >= limit) break;
    }
  }
  return out;
}

export function CompanyPicker({ label = 'Контрагент', value, onPick, required }) {
  const [list, setList] = useState([]);
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  useEffect(() => {
    loadCompanies().then((l) => {
      setList(l);
      const c = l.find((x) => x.id === value);
      if (c) setText(c.name);
    });
  }, [value]);
  const matches = useMemo(() => (open ? searchCompanies(list, text, 12) : []), [list, text, open]);
  const pick = (c) => {
    setText(c.name);
    setOpen(false);
    onPick(c);
  };
  return html`<label class="field picker">
    <span class="label">${label}${required && html`<span class="req"> *</span>`}</span>
    <input type="text" name="company_search" value=${text} autocomplete="off" placeholder="Название или ИНН"
      onInput=${(e) => { setText(e.currentTarget.value); setOpen(true); setActive(0); }}
      onFocus=${() => setOpen(true)}
      onBlur=${() => setTimeout(() => setOpen(false), 150)}
      onKeyDown=${(e) => {
        if (!open) return;
        if (e.key === 'ArrowDown') { e.preventDefault(); setActive((a) => Math.min(a + 1, matches.length - 1)); }
        if (e.key === 'ArrowUp') { e.preventDefault(); setActive((a) => Math.max(a - 1, 0)); }
        if (e.key === 'Enter' && matches[active]) { e.preventDefault(); pick(matches[active]); }
        if (e.key === 'Escape') { e.stopPropagation(); setOpen(false); }
      }} />
    ${open && matches.length > 0 && html`<ul class="suggest" role="listbox">
      ${matches.map((c, i) => html`<li role="option" class=${i === active ? 'active' : ''}
        onMouseDown=${(e) => { e.preventDefault(); pick(c); }}>
        <span>${c.name || '(без названия)'}</span><span class="muted">${c.inn ? 'ИНН ' + c.inn : ''}</span></li>`)}
    </ul>`}
  </label>`;
}
