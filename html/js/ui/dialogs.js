// Modal dialogs and the yes/no question before something is removed.
import { html, useEffect, useLayoutEffect, useRef } from '../lib.js';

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

// A yes/no question; red where yes removes something (`danger`, the usual
// case). `safe`: the cursor stands on «Отмена», so that Enter pressed out of
// habit keeps what a removal would destroy for good. `more` adds buttons
// between the two.
export function Confirm({ title, text, yes = 'Удалить', onYes, onClose, danger = true, safe, more }) {
  const cancel = useRef(null);
  // Runs after the dialog's own choice of the first button.
  useLayoutEffect(() => {
    if (safe && cancel.current) cancel.current.focus();
  }, []);
  return html`<${Dialog} title=${title} onClose=${onClose}>
    <div class="confirm-text">${text}</div>
    <div class="actions">
      <button type="button" class=${danger ? 'primary danger' : 'primary'} onClick=${onYes}>${yes}</button>
      ${more}
      <button type="button" ref=${cancel} onClick=${onClose}>Отмена</button>
    </div>
  <//>`;
}
