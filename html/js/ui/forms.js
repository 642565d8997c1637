// Form state and fields: the values of a guarded form, the check of its
// required fields, and the labelled inputs every form is made of.
import { html, useState, useEffect, useRef } from '../lib.js';
import { notify, clearErrors } from './notices.js';
import { setDirty } from './navigation.js';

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
    // After loading, and after saving: a saved form's earlier errors (a
    // required field, a refusal of the program) are mended, so their
    // notices go with the changes.
    reset(next) {
      if (changed) clearErrors();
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

// The fields a cursor may be put in: not hidden, not a flag, not locked.
const FIELDS = 'input:not([type=hidden]):not([type=checkbox]):not([type=radio]):not([disabled]):not([readonly]), select:not([disabled]), textarea:not([disabled])';

// The form of a new record takes the cursor in its first field once it is
// drawn (`ready`), as in 1С: the user starts typing at once. The autofocus
// attribute cannot do this: a browser honours it only on the first page of
// a window, and these pages are all one page. Attach the ref to the form.
export function useFirstField(ready) {
  const ref = useRef(null);
  const done = useRef(false);
  useEffect(() => {
    if (!ready || done.current || !ref.current) return;
    done.current = true;
    if (ref.current.contains(document.activeElement)) return;
    const first = ref.current.querySelector(FIELDS);
    if (first) first.focus();
  });
  return ref;
}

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

// The rates of 2026: 22 % general, 10 % for listed goods, 5 % and 7 % under
// УСН, 0 % for exports; «Без НДС» (-1) is a sale exempt from the tax, which
// is not a rate of 0 %. A stored rate outside the list (20 %) is offered
// beside it by the page that shows it.
export const VAT_RATES = [['22', '22 %'], ['10', '10 %'], ['7', '7 %'], ['5', '5 %'], ['0', '0 %'], ['-1', 'Без НДС']];
