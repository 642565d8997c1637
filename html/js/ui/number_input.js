// Number fields: an input for amounts, quantities and prices that behaves as
// an accountant expects. A field that shows 0 gives way to what is typed;
// a point with three digits after it ("89.990") is asked about, never
// guessed (a thousandfold error in a price goes unnoticed until payment).
import { html, useState, useRef } from '../lib.js';
import { pointReadings, formatNumber } from '../numbers.js';
import { Dialog } from './dialogs.js';

// The handlers and the question that every number field shares. `value` is
// the text in the field, `onInput` takes a new text.
function useNumberEntry(value, onInput) {
  const [asking, setAsking] = useState(null);
  const justFocused = useRef(false);
  const onFocus = (e) => {
    const el = e.currentTarget;
    // A field that shows a zero has nothing worth keeping: select it so the
    // first key replaces it instead of making «05» or «50».
    if (/^\s*[-−]?0+([.,]0*)?\s*$/.test(el.value)) {
      el.select();
      justFocused.current = true;
    }
  };
  // The click that focused the field would drop the selection on release.
  const onMouseUp = (e) => {
    if (justFocused.current) e.preventDefault();
    justFocused.current = false;
  };
  const onBlur = (e) => {
    justFocused.current = false;
    const readings = pointReadings(e.currentTarget.value);
    if (readings) setAsking({ text: e.currentTarget.value.trim(), ...readings, field: e.currentTarget });
  };
  const answer = (number) => {
    const field = asking.field;
    setAsking(null);
    if (number !== null) onInput(formatNumber(number));
    if (field && field.isConnected) field.focus();
  };
  const question = asking && html`<${Dialog} title="Как понимать число?" onClose=${() => answer(null)}>
    <div class="confirm-text">В записи «${asking.text}» точка может отделять тысячи, а может — дробную часть. Какое число вы имели в виду?</div>
    <div class="actions number-question">
      <button type="button" class="primary" data-reading="thousands" onClick=${() => answer(asking.thousands)}>${formatNumber(asking.thousands)}</button>
      <button type="button" data-reading="fraction" onClick=${() => answer(asking.fraction)}>${formatNumber(asking.fraction)}</button>
      <button type="button" onClick=${() => answer(null)}>Исправлю сам</button>
    </div>
  <//>`;
  return { onFocus, onMouseUp, onBlur, question };
}

// A bare number input, for table cells: `label` goes to aria-label.
export function NumberInput({ name, value, onInput, label, invalid, className = '', placeholder }) {
  const entry = useNumberEntry(value, onInput);
  return html`<input name=${name} aria-label=${label} inputmode="decimal" value=${value ?? ''} placeholder=${placeholder}
      class=${['num', className, invalid && 'invalid'].filter(Boolean).join(' ')}
      onInput=${(e) => onInput(e.currentTarget.value)} onFocus=${entry.onFocus} onMouseUp=${entry.onMouseUp}
      onBlur=${entry.onBlur} />${entry.question}`;
}

// A labelled number field, laid out as Field.
export function NumberField({ label, name, value, onInput, required, placeholder, hint, wide, invalid }) {
  const entry = useNumberEntry(value, onInput);
  return html`<label class=${'field' + (wide ? ' wide' : '')}>
    <span class="label">${label}${required && html`<span class="req" title="Обязательное поле"> *</span>`}</span>
    <input name=${name} inputmode="decimal" value=${value ?? ''} placeholder=${placeholder} required=${required}
      class=${invalid ? 'invalid' : ''} onInput=${(e) => onInput(e.currentTarget.value)}
      onFocus=${entry.onFocus} onMouseUp=${entry.onMouseUp} onBlur=${entry.onBlur} />
    ${hint && html`<span class="hint">${hint}</span>`}
  </label>${entry.question}`;
}
