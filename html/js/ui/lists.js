// The two things every list of records does: read the rows from the
// program, and remove one row after asking.
import { html, useState, useEffect, useRef, useCallback } from '../lib.js';
import { run, notify } from './notices.js';

// Rows a page shows, read by calling `name` with `args`: `list` is null
// until the first answer, then the rows. A failed call shows its notice,
// sets `failed` and leaves `list` null: a list that could not be read must
// never look empty ("Контрагентов пока нет" would be a lie); the page
// shows <ListFailed> instead. While `when` is false nothing is read and
// the rows shown stay. reload() reads again; an answer to an older read
// that comes after a newer one is dropped.
export function useList(name, args = [], when = true) {
  const [list, setList] = useState(null);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const latest = useRef(0);
  const reload = useCallback(async () => {
    if (!when) return;
    const seq = ++latest.current;
    setLoading(true);
    const rows = await run(name, ...args);
    if (seq !== latest.current) return;
    setLoading(false);
    setFailed(rows === null);
    setList(rows);
  }, [JSON.stringify([name, args, when])]);
  useEffect(() => {
    reload();
  }, [reload]);
  return { list, loading, failed, reload };
}

// Said in place of a list that could not be read, with a second try.
export function ListFailed({ onRetry }) {
  return html`<p class="empty load-failed" role="status">Список не загружен: программа не ответила.
    ${onRetry && html` <button type="button" class="link" onClick=${onRetry}>Повторить</button>`}</p>`;
}

// Removing a record by calling `name` with its id. ask(item) puts the
// item in `asking`, while which the page shows its <Confirm>; confirm()
// closes the question and removes, cancel() only closes it; remove(item)
// removes without asking. After a removal the program agreed to, the
// notice done(item) is shown and after(item) runs (read the list again,
// leave the card). A refusal shows the program's own notice.
export function useRemove(name, { done, after }) {
  const [asking, setAsking] = useState(null);
  // The latest callbacks: they see the page's values of the last render.
  const then = useRef(null);
  then.current = { done, after };
  const remove = async (item) => {
    if (!(await run(name, item.id))) return;
    notify(then.current.done(item));
    if (then.current.after) then.current.after(item);
  };
  return {
    asking,
    ask: (item) => setAsking(item),
    cancel: () => setAsking(null),
    confirm: () => {
      const item = asking;
      setAsking(null);
      return remove(item);
    },
    remove,
  };
}
