// Задачи: the tasks made from mail or by hand, open, done or all, with
// their due dates and the overdue ones marked.
import { html, useState, useEffect } from '../../lib.js';
import { run, Select, ruDate, today, useList, useRemove, TaskDialog } from '../../ui/index.js';

export function TasksPage() {
  const [status, setStatus] = useState('open');
  const [editing, setEditing] = useState(null);
  const { list, reload: load } = useList('get_email_tasks', [status || null]);
  useEffect(() => { document.title = 'Задачи — Quillory'; }, []);
  const setDone = async (t, done) => {
    if (await run('update_email_task', { ...t, status: done ? 'done' : 'open' })) load();
  };
  // A task goes at once, without the question other lists ask.
  const removal = useRemove('delete_email_task', { done: () => 'Задача удалена', after: load });
  const overdue = (t) => t.status !== 'done' && t.due_date && t.due_date < today();
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Задачи</h1>
      <span class="head-actions">
        <button type="button" class="primary" onClick=${() => setEditing({ title: '', due_date: today(), company_id: null })}>Новая задача</button>
        <a class="button" href="#/mail">К почте</a>
      </span>
    </div>
    <div class="card">
      <div class="toolbar"><${Select} label="Показывать" name="status" value=${status} onChange=${setStatus}
        options=${[['open', 'Открытые'], ['done', 'Выполненные'], ['', 'Все']]} /></div>
      ${list && list.length === 0 && html`<p class="empty">Задач нет</p>`}
      ${list && list.length > 0 && html`<table class="grid" id="tasks">
        <thead><tr><th></th><th>Задача</th><th>Срок</th><th>Контрагент</th><th>Письмо</th><th></th></tr></thead>
        <tbody>${list.map((t) => html`<tr key=${t.id} class=${overdue(t) ? 'overdue' : ''}>
          <td><input type="checkbox" aria-label="Выполнена" checked=${t.status === 'done'} onChange=${(e) => setDone(t, e.currentTarget.checked)} /></td>
          <td><button type="button" class="link" onClick=${() => setEditing(t)}>${t.title || '(без названия)'}</button></td>
          <td>${ruDate(t.due_date)}${overdue(t) ? ' — просрочена' : ''}</td>
          <td>${t.company_id ? html`<a href=${'#/companies/' + t.company_id}>${t.company_name || 'Карточка'}</a>` : ''}</td>
          <td>${t.email_id ? html`<a href=${'#/mail/' + t.email_id}>Открыть</a>` : ''}</td>
          <td class="row-actions"><button type="button" class="link danger" onClick=${() => removal.remove(t)}>Удалить</button></td>
        </tr>`)}</tbody>
      </table>`}
    </div>
    ${editing && html`<${TaskDialog} task=${editing} onClose=${() => setEditing(null)} onDone=${() => { setEditing(null); load(); }} />`}
  </section>`;
}
