// A task to do, new or changed: made from a message on its page, or on
// the tasks page.
import { html } from '../lib.js';
import { run, notify } from './notices.js';
import { setDirty } from './navigation.js';
import { useForm, checkRequired, Field } from './forms.js';
import { Dialog } from './dialogs.js';
import { CompanyPicker } from './companies.js';

export function TaskDialog({ task, onClose, onDone }) {
  const form = useForm(task);
  const v = form.values;
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['title', 'Задача']])) return;
    const data = { ...v, due_date: v.due_date || null };
    const r = await run(v.id ? 'update_email_task' : 'create_email_task', data);
    if (!r) return;
    setDirty(false);
    notify(v.id ? 'Задача сохранена' : 'Задача создана');
    onDone();
  };
  return html`<${Dialog} title=${v.id ? 'Задача' : 'Новая задача'} onClose=${onClose}>
    <form class="form" onSubmit=${save} noValidate>
      <${Field} label="Задача" name="title" required wide value=${v.title} onInput=${(x) => form.set('title', x)} />
      <${Field} label="Срок" name="due_date" type="date" value=${v.due_date} onInput=${(x) => form.set('due_date', x)} />
      <${CompanyPicker} value=${v.company_id} onPick=${(c) => form.set('company_id', c.id)} />
      <div class="actions"><button type="submit" class="primary">Сохранить</button><button type="button" onClick=${onClose}>Отмена</button></div>
    </form>
  <//>`;
}
