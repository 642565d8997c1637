// Notices, the one place a page tells the user what happened, and run(),
// through which pages call the program and have its failures shown; the
// busy indicator for slow calls.
import { html, useState, useEffect } from '../lib.js';
import { call, onBusyChange } from '../quillory.js';

let notices = [];
let noticeSeq = 0;
const noticeListeners = new Set();
function publish() {
  for (const l of noticeListeners) l(notices);
}

// Errors shown at once; older ones make room for a new one.
const MAX_ERRORS = 3;

// Shows a notice. Successes fade by themselves; errors stay until closed,
// since an accountant may need to read or copy them, or until what they
// are about is mended (see dismissKey, clearErrors). The same text shown
// again, or a notice with the same `key`, replaces the earlier one instead
// of piling up.
export function notify(text, kind = 'success', action = null, key = null) {
  const id = ++noticeSeq;
  const others = notices.filter((n) => !(key ? n.key === key : n.text === text && n.kind === kind));
  // A few confirmations at a time are enough; older ones make room.
  const kept = others.filter((n) => n.kind === 'error' || n.action);
  const successes = others.filter((n) => n.kind !== 'error' && !n.action).slice(-2);
  const errors = kept.filter((n) => n.kind === 'error');
  const dropped = new Set(errors.slice(0, Math.max(0, errors.length - (kind === 'error' ? MAX_ERRORS - 1 : MAX_ERRORS))));
  notices = [...others.filter((n) => (kept.includes(n) || successes.includes(n)) && !dropped.has(n)), { id, text, kind, action, key }];
  publish();
  if (kind === 'success') setTimeout(() => dismiss(id), action ? 15000 : 4000);
  return id;
}
export function dismiss(id) {
  notices = notices.filter((n) => n.id !== id);
  publish();
}
// Closes the notice shown under `key`, once its cause is gone.
export function dismissKey(key) {
  if (!notices.some((n) => n.key === key)) return;
  notices = notices.filter((n) => n.key !== key);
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
    // One notice for a silent program, however many calls found it silent.
    notify(e.message, 'error', null, e.notAnswering ? 'connection' : null);
    return null;
  }
  if (result && typeof result === 'object' && result.success === false) {
    notify(result.error || 'Запись не найдена: возможно, её уже удалили', 'error');
    return null;
  }
  return result;
}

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
