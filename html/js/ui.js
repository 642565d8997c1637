// Pieces shared by every page: the one place for notices, the busy
// indicator, form fields, dialogs, the guard against leaving a filled form,
// the counterparty picker and file downloads.
import { html, useState, useEffect, useLayoutEffect, useRef, useMemo } from './lib.js';
import { call, onBusyChange } from './quillory.js';

// ---- notices ----

let notices = [];
let noticeSeq = 0;
const noticeListeners = new Set();
function publish() {
  for (const l of noticeListeners) l(notices);
}

// Shows a notice. Successes fade by themselves; errors stay until closed,
// since an accountant may need to read or copy them.
export function notify(text, kind = 'success', action = null) {
  const id = ++noticeSeq;
  // A few confirmations at a time are enough; older ones make room.
  const kept = notices.filter((n) => n.kind === 'error' || n.action);
  const successes = notices.filter((n) => n.kind !== 'error' && !n.action).slice(-2);
  notices = [...notices.filter((n) => kept.includes(n) || successes.includes(n)), { id, text, kind, action }];
  publish();
  if (kind === 'success') setTimeout(() => dismiss(id), action ? 15000 : 4000);
  return id;
}
export function dismiss(id) {
  notices = notices.filter((n) => n.id !== id);
  publish();
}
export function clearErrors() {
  notices = notices.filter((n) => n.kind !== 'error');
  publish();
}

export function Notices() {
  const [list, setList] = useState(notices);
  useEffect(() => {
    noticeListeners.add(setList);
    return () => noticeListeners.delete(setList);
  }, []);
  return html`<div class="notices" aria-live="polite">
    ${list.map((n) => html`<div key=${n.id} class=${'notice ' + n.kind} role=${n.kind === 'error' ? 'alert' : 'status'}>
      <span class="notice-text">${n.text}</span>
      ${n.action && html`<button type="button" class="link" onClick=${() => { dismiss(n.id); n.action.run(); }}>${n.action.label}</button>`}
      <button type="button" class="close" title="Закрыть" aria-label="Закрыть" onClick=${() => dismiss(n.id)}>×</button>
    </div>`)}
  </div>`;
}

// Calls a function of the program and shows its failure in the notices,
// worded as the function words it. Answers the result, or null when the
// call failed (a command with success false, or no answer at all).
export async function run(name, ...args) {
  let result;
  try {
    result = await call(name, ...args);
  } catch (e) {
    notify(e.message, 'error');
    return null;
  }
  if (result && typeof result === 'object' && result.success === false) {
    notify(result.error || 'Запись не найдена: возможно, её уже удалили', 'error');
    return null;
  }
  return result;
}

// ---- busy indicator ----

// Shown only for calls that take longer than 300 ms: quick answers would
// make it flicker.
export function BusyIndicator() {
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    let timer = null;
    return onBusyChange((count) => {
      if (count > 0 && !timer && !visible) {
        timer = setTimeout(() => { timer = null; setVisible(true); }, 300);
      } else if (count === 0) {
        clearTimeout(timer);
        timer = null;
        setVisible(false);
      }
    });
  }, []);
  return visible ? html`<div class="busy" role="progressbar" aria-label="Выполняется">Выполняется…</div>` : null;
}

// ---- leaving a filled form ----

let dirtyForm = false;
export function setDirty(value) {
  dirtyForm = value;
}
export function isDirty() {
  return dirtyForm;
}
export const LEAVE_QUESTION = 'В форме есть несохранённые изменения. Уйти без сохранения?';
window.addEventListener('beforeunload', (e) => {
  if (dirtyForm) {
    e.preventDefault();
    e.returnValue = '';
  }
});

// State of a form whose changes are guarded: the values, a setter for one
// field, and whether anything differs from what was loaded.
export function useForm(initial) {
  const [values, setValues] = useState(initial);
  const [changed, setChanged] = useState(false);
  useEffect(() => () => setDirty(false), []);
  return {
    values,
    changed,
    set(key, value) {
      setValues((v) => ({ ...v, [key]: value }));
      setChanged(true);
      setDirty(true);
    },
    reset(next) {
      setValues(next);
      setChanged(false);
      setDirty(false);
    },
    touch() {
      setChanged(true);
      setDirty(true);
    },
  };
}

// Checks the required fields before anything is sent; shows the first
// missing one and puts the cursor there.
export function checkRequired(form, fields) {
  for (const [key, label] of fields) {
    const v = form[key];
    if (v === undefined || v === null || String(v).trim() === '') {
      notify('Заполните обязательное поле «' + label + '»', 'error');
      const input = document.querySelector('[name="' + key + '"]');
      if (input) input.focus();
      return false;
    }
  }
  return true;
}

// ---- fields ----

export function Field({ label, name, value, onInput, required, type = 'text', placeholder, hint, wide, autofocus, inputmode, invalid }) {
  return html`<label class=${'field' + (wide ? ' wide' : '')}>
    <span class="label">${label}${required && html`<span class="req" title="Обязательное поле"> *</span>`}</span>
    <input type=${type} name=${name} value=${value ?? ''} placeholder=${placeholder}
      required=${required} autofocus=${autofocus} inputmode=${inputmode}
      class=${invalid ? 'invalid' : ''}
      onInput=${(e) => onInput(e.currentTarget.value)} />
    ${hint && html`<span class="hint">${hint}</span>`}
  </label>`;
}

export function Area({ label, name, value, onInput, rows = 4, wide = true, onFocus }) {
  return html`<label class=${'field' + (wide ? ' wide' : '')}>
    <span class="label">${label}</span>
    <textarea name=${name} rows=${rows} value=${value ?? ''} onFocus=${onFocus}
      onInput=${(e) => onInput(e.currentTarget.value)}></textarea>
  </label>`;
}

export function Select({ label, name, value, onChange, options, required }) {
  return html`<label class="field">
    <span class="label">${label}${required && html`<span class="req"> *</span>`}</span>
    <select name=${name} value=${String(value ?? '')} onChange=${(e) => onChange(e.currentTarget.value)}>
      ${options.map(([v, text]) => html`<option value=${String(v)}>${text}</option>`)}
    </select>
  </label>`;
}

export function Check({ label, name, checked, onChange }) {
  return html`<label class="check">
    <input type="checkbox" name=${name} checked=${!!checked} onChange=${(e) => onChange(e.currentTarget.checked)} />
    <span>${label}</span>
  </label>`;
}

export const VAT_RATES = [['22', '22 %'], ['20', '20 %'], ['10', '10 %'], ['7', '7 %'], ['5', '5 %'], ['0', 'Без НДС']];

// ---- dialogs ----

// A modal dialog: Esc closes it, the first field takes the cursor.
export function Dialog({ title, onClose, children, wide }) {
  const box = useRef(null);
  // The first field takes the cursor before the dialog is painted: focused
  // any later, it would pull the cursor away from a field the user already
  // clicked, and what they type would land in the wrong field.
  useLayoutEffect(() => {
    const first = box.current && box.current.querySelector('input, select, textarea, button.primary');
    if (first && !box.current.contains(document.activeElement)) first.focus();
  }, []);
  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  return html`<div class="overlay" onClick=${(e) => { if (e.target === e.currentTarget) onClose(); }}>
    <div class=${'dialog' + (wide ? ' wide' : '')} role="dialog" aria-modal="true" aria-label=${title} ref=${box}>
      <h2>${title}</h2>
      ${children}
    </div>
  </div>`;
}

export function Confirm({ title, text, yes = 'Удалить', onYes, onClose }) {
  return html`<${Dialog} title=${title} onClose=${onClose}>
    <div class="confirm-text">${text}</div>
    <div class="actions">
      <button type="button" class="primary danger" onClick=${onYes}>${yes}</button>
      <button type="button" onClick=${onClose}>Отмена</button>
    </div>
  <//>`;
}

// ---- counterparty picker ----

// The counterparties for pickers and the list page, read once per visit
// and refreshed after a change. Each carries a lower-case search key.
let companiesCache = null;
export async function loadCompanies(force = false) {
  if (!companiesCache || force) {
    const list = (await run('get_companies')) || [];
    for (const c of list) c._key = ((c.name || '') + ' ' + (c.inn || '')).toLowerCase();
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

// Matches by any part of the name or the INN; at most `limit` results.
export function searchCompanies(list, text, limit) {
  const q = text.trim().toLowerCase();
  const out = [];
  for (const c of list) {
    if (!q || c._key.includes(q)) {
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

// ---- files ----

// Saves a file the program answered as base64 through the browser's own
// download, and offers to open a copy with the system's application.
export function downloadBase64(data, filename, mime) {
  const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  notify('Файл «' + filename + '» сохранён в папку загрузок', 'success', {
    label: 'Открыть в приложении',
    async run() {
      const stored = await run('process_base64_file', data, filename);
      if (stored) await run('open_file_with_default_app', stored.file_path);
    },
  });
}

export function today() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
}

// "2025-01-28" as "28.01.2025", the way documents are dated in lists.
export function ruDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso || '');
  return m ? m[3] + '.' + m[2] + '.' + m[1] : iso || '';
}

export function navigate(hash) {
  window.location.hash = hash;
}
