// Control digits of requisites on a form: the marks that stay on the
// fields until the values are right, and the check a save goes through.
import { useState, useEffect } from '../lib.js';
import { run } from './notices.js';

// The doubts about `values`, by form key: `fields` maps a form key to the
// requisite it holds (inn, kpp, ogrn, bik, corr_account,
// settlement_account). Empty fields are not checked. Null when the check
// itself failed (its notice is shown).
export async function requisiteDoubts(values, fields) {
  const data = {};
  for (const [key, kind] of Object.entries(fields)) {
    const x = String(values[key] ?? '').trim();
    if (x) data[kind] = x;
  }
  if (!Object.keys(data).length) return {};
  const r = await run('validate_requisites', data);
  if (!r) return null;
  const marks = {};
  for (const [key, kind] of Object.entries(fields)) if (data[kind] && r[kind] && r[kind].ok === false) marks[key] = r[kind].message;
  return marks;
}

// The marks of a form, checked again a moment after every change of a
// checked field and when the form opens: a mark stays until its value is
// right. setMarks() puts the result of an explicit check.
export function useRequisiteMarks(values, fields) {
  const [marks, setMarks] = useState({});
  const watched = values ? Object.keys(fields).map((k) => String(values[k] ?? '').trim()).join('|') : null;
  useEffect(() => {
    if (watched === null) return undefined;
    let live = true;
    const timer = setTimeout(async () => {
      const m = await requisiteDoubts(values, fields);
      if (m && live) setMarks(m);
    }, 250);
    return () => { live = false; clearTimeout(timer); };
  }, [watched]);
  return [marks, setMarks];
}
