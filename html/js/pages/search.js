// The search box of the shell: Ctrl+K or «/» puts the cursor in it, results
// come grouped by kind while the user types, arrows move through them,
// Enter opens the chosen one (the first when none is chosen), Esc closes.
import { html, useState, useEffect, useRef } from '../lib.js';
import { call } from '../quillory.js';
import { ruDate } from '../ui/index.js';

// Groups in the order they are shown, with where a result opens.
const GROUPS = [
  ['company', 'Контрагенты', (id) => '#/companies/' + id],
  ['contact', 'Контактные лица', null],
  ['invoice', 'Счета', (id) => '#/invoices/' + id],
  ['contract', 'Договоры', (id) => '#/contracts/' + id],
  ['email', 'Письма', (id) => '#/mail/' + id],
  ['product', 'Товары и услуги', () => '#/products'],
  ['template', 'Шаблоны договоров', (id) => '#/templates/' + id],
];

// «[счета]» in a snippet is a matched word: shown marked, never as markup.
function Snippet({ text }) {
  const parts = String(text || '').split(/(\[[^\]]*\])/);
  return parts.map((p) => (p.startsWith('[') && p.endsWith(']') ? html`<mark>${p.slice(1, -1)}</mark>` : p));
}

// A match in the title itself is marked there rather than repeated below.
const inTitle = (h) => !!h.snippet && h.snippet.replace(/[[\]]/g, '') === h.title;

async function open(hit) {
  const group = GROUPS.find(([kind]) => kind === hit.kind);
  if (hit.kind === 'contact') {
    // A contact person lives on its counterparty's card.
    const c = await call('get_contact', hit.id).catch(() => null);
    if (c && c.company_id) window.location.hash = '#/companies/' + c.company_id + '?tab=contacts';
    return;
  }
  if (group && group[2]) window.location.hash = group[2](hit.id);
}

export function SearchBox() {
  const input = useRef(null);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState(null);  // null: nothing asked yet
  const [active, setActive] = useState(0);
  const asked = useRef(0);

  // Ctrl+K anywhere, «/» where it would not be typed into a field.
  useEffect(() => {
    const onKey = (e) => {
      const typing = /^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName) || e.target.isContentEditable;
      if ((e.key === 'k' || e.key === 'K' || e.key === 'л' || e.key === 'Л') && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        input.current.focus();
        input.current.select();
      } else if (e.key === '/' && !typing && !e.ctrlKey && !e.altKey) {
        e.preventDefault();
        input.current.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  // Asked as the user types, a moment after the last key; an answer to an
  // older query never replaces a newer one.
  useEffect(() => {
    const q = query.trim();
    if (!q) {
      setHits(null);
      return undefined;
    }
    const n = ++asked.current;
    const timer = setTimeout(() => {
      call('search', q, 40).then((r) => {
        if (n !== asked.current) return;
        setHits(Array.isArray(r) ? r : []);
        setActive(0);
      }).catch(() => { if (n === asked.current) setHits([]); });
    }, 120);
    return () => clearTimeout(timer);
  }, [query]);

  // Results in the order they are shown, so that arrows follow the eye.
  const ordered = hits ? GROUPS.flatMap(([kind]) => hits.filter((h) => h.kind === kind)) : [];
  const close = () => {
    setQuery('');
    setHits(null);
  };
  const choose = (hit) => {
    close();
    input.current.blur();
    open(hit);
  };
  const onKeyDown = (e) => {
    if (e.key === 'ArrowDown' && ordered.length) {
      e.preventDefault();
      setActive((a) => (a + 1) % ordered.length);
    } else if (e.key === 'ArrowUp' && ordered.length) {
      e.preventDefault();
      setActive((a) => (a - 1 + ordered.length) % ordered.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (ordered[active]) choose(ordered[active]);
    } else if (e.key === 'Escape') {
      close();
      input.current.blur();
    }
  };

  let index = -1;
  return html`<div class="search">
    <input ref=${input} id="search" type="search" placeholder="Поиск (Ctrl+K или /)" autocomplete="off"
      aria-label="Поиск по всем разделам" value=${query} onInput=${(e) => setQuery(e.currentTarget.value)} onKeyDown=${onKeyDown} />
    ${hits && html`<div class="search-results" id="search-results" role="listbox">
      ${ordered.length === 0 && html`<p class="muted">Ничего не найдено</p>`}
      ${GROUPS.map(([kind, title]) => {
        const group = ordered.filter((h) => h.kind === kind);
        if (!group.length) return null;
        return html`<section class="search-group" data-kind=${kind}>
          <h3>${title}</h3>
          ${group.map((h) => {
            index += 1;
            const mine = index;
            return html`<button type="button" role="option" class=${'search-hit' + (mine === active ? ' active' : '')}
              aria-selected=${mine === active} onMouseDown=${(e) => { e.preventDefault(); choose(h); }}
              onMouseEnter=${() => setActive(mine)}>
              <span class="search-title">${inTitle(h) ? html`<${Snippet} text=${h.snippet} />` : h.title}</span>
              ${h.date && html`<span class="search-date">${ruDate(h.date.slice(0, 10))}</span>`}
              ${h.snippet && !inTitle(h) && html`<span class="search-snippet"><${Snippet} text=${h.snippet} /></span>`}
            </button>`;
          })}
        </section>`;
      })}
    </div>`}
  </div>`;
}
