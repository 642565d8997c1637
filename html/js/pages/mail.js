// Почта: mailboxes with their check and sync, folders, the message list,
// the message itself, compose with replies and drafts, and tasks.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, Field, Area, Check, Select, Dialog, Confirm, CompanyPicker, checkRequired, loadCompanies,
  navigate, ruDate, today, setDirty,
} from '../ui.js';
import { call } from '../quillory.js';
import { readBase64, FileButton } from './assistant.js';

export const FOLDERS = [['inbox', 'Входящие'], ['sent', 'Отправленные'], ['drafts', 'Черновики'], ['trash', 'Корзина']];
const ACCOUNT_KEY = 'quillory.mailAccount';

const EMPTY_ACCOUNT = {
  name: '', email: '', imap_server: '', imap_port: 993, smtp_server: '', smtp_port: 587, username: '', password: '',
  use_ssl: true, use_tls: true, sync_enabled: true,
};

function when(iso) {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})/.exec(iso);
  return m ? m[3] + '.' + m[2] + '.' + m[1] + ' ' + m[4] + ':' + m[5] : ruDate(iso);
}
function addresses(text) {
  try {
    const list = JSON.parse(text || '[]');
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}
function sizeText(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1).replace('.', ',') + ' МБ';
  if (bytes >= 1024) return Math.round(bytes / 1024) + ' КБ';
  return bytes + ' Б';
}

// A paper clip drawn here: the emoji one is missing from many Linux fonts.
const CLIP = html`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path fill="none" stroke="currentColor"
  stroke-width="1.4" stroke-linecap="round" d="M10.5 4.5 5.6 9.4a1.5 1.5 0 0 0 2.1 2.1l5-5a3 3 0 0 0-4.2-4.2l-5 5a4.5 4.5 0 0 0 6.4 6.4l4.2-4.2"/></svg>`;

// ---- the mail page: accounts, folders, list ----

export function MailPage() {
  const [accounts, setAccounts] = useState(null);
  const [accountId, setAccountId] = useState(Number(localStorage.getItem(ACCOUNT_KEY)) || null);
  const [folder, setFolder] = useState('inbox');
  const [editing, setEditing] = useState(null);
  const [deleting, setDeleting] = useState(null);
  const [counts, setCounts] = useState({});
  const [version, setVersion] = useState(0);
  const loadAccounts = () => run('get_email_accounts').then((l) => {
    setAccounts(l || []);
    if (l && l.length && !l.some((a) => a.id === accountId)) setAccountId(l[0].id);
  });
  useEffect(() => {
    document.title = 'Почта — Quillory';
    loadAccounts();
  }, []);
  useEffect(() => {
    if (!accountId) return;
    localStorage.setItem(ACCOUNT_KEY, String(accountId));
    // Unread per folder: the store counts only across all mail, so the
    // page counts what it lists.
    Promise.all(FOLDERS.map(([f]) => run('get_emails', accountId, f, 1000))).then((lists) => {
      const c = {};
      FOLDERS.forEach(([f], i) => { c[f] = (lists[i] || []).filter((m) => !m.is_read).length; });
      setCounts(c);
    });
  }, [accountId, version]);
  const remove = async () => {
    const a = deleting;
    setDeleting(null);
    if (await run('delete_email_account', a.id)) {
      notify('Ящик «' + (a.name || a.email) + '» удалён');
      if (a.id === accountId) setAccountId(null);
      loadAccounts();
    }
  };
  const account = accounts && accounts.find((a) => a.id === accountId);
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Почта</h1>
      <span class="head-actions">
        ${account && html`<a class="button primary" href=${'#/mail/compose?account=' + account.id}>Написать</a>`}
        <a class="button" href="#/mail/tasks">Задачи</a>
        <button type="button" onClick=${() => setEditing({ ...EMPTY_ACCOUNT })}>Добавить ящик</button>
      </span>
    </div>
    ${accounts && accounts.length === 0 && html`<p class="card empty">Почтовых ящиков пока нет. Добавьте ящик: адрес, серверы IMAP и SMTP, логин и пароль.</p>`}
    ${accounts && accounts.length > 0 && html`<div class="mail-layout">
      <aside class="mail-side">
        <div class="card accounts" id="accounts">
          ${accounts.map((a) => html`<div key=${a.id} class=${'account' + (a.id === accountId ? ' current' : '')}>
            <button type="button" class="link account-name" onClick=${() => { setAccountId(a.id); setFolder('inbox'); }}>${a.name || a.email}</button>
            <div class="muted">${a.email}</div>
            <${SyncButton} account=${a} onDone=${() => setVersion((x) => x + 1)} />
            <div class="row-actions">
              <button type="button" class="link" onClick=${() => setEditing({ ...EMPTY_ACCOUNT, ...a, password: '' })}>Изменить</button>
              <button type="button" class="link danger" onClick=${() => setDeleting(a)}>Удалить</button>
            </div>
          </div>`)}
        </div>
        ${account && html`<nav class="card folders" id="folders" aria-label="Папки">
          ${FOLDERS.map(([f, text]) => html`<button type="button" key=${f} class=${'folder' + (f === folder ? ' current' : '')}
            onClick=${() => setFolder(f)}>${text}${counts[f] ? html` <span class="badge">${counts[f]}</span>` : ''}</button>`)}
        </nav>`}
      </aside>
      <div class="card mail-main">
        ${account && html`<${MailList} key=${accountId + folder + version} accountId=${accountId} folder=${folder} />`}
      </div>
    </div>`}
    ${editing && html`<${AccountDialog} account=${editing} onClose=${() => setEditing(null)}
      onSaved=${(id) => { setEditing(null); if (id) setAccountId(id); loadAccounts(); }} />`}
    ${deleting && html`<${Confirm} title="Удаление ящика"
      text=${'Удалить ящик «' + (deleting.name || deleting.email) + '» вместе с его письмами и вложениями? Задачи останутся.'}
      onYes=${remove} onClose=${() => setDeleting(null)} />`}
  </section>`;
}

// «Проверить почту»: the pass runs inside the program while the page asks
// how far it has got, twice a second, until the pass answers. A pass that
// ends well leaves the bar full beside the count of new messages, so even
// a pass quicker than the first question shows where it ended.
function SyncButton({ account, onDone }) {
  const [progress, setProgress] = useState(null);
  const [result, setResult] = useState('');
  const sync = async () => {
    setResult('');
    setProgress({ done: 0, total: 0 });
    let finished = false;
    let seen = 0;
    const poll = async () => {
      while (!finished) {
        await new Promise((r) => setTimeout(r, 500));
        if (finished) break;
        try {
          const p = await call('get_sync_progress', account.id);
          if (!finished && p && p.running) {
            seen = p.total || 0;
            setProgress({ done: p.done || 0, total: seen });
          }
        } catch (e) {
          break; // no progress to show: the bar waits for the answer
        }
      }
    };
    poll();
    const r = await run('sync_email_account', account.id);
    finished = true;
    if (r) {
      const n = r.new_count || 0;
      const total = Math.max(seen, n, 1);
      setProgress({ done: total, total, finished: true });
      setResult(n ? 'Новых писем: ' + n : 'Новых писем нет');
      onDone();
    } else {
      setProgress(null);
      setResult('');
    }
  };
  const busy = progress && !progress.finished;
  return html`<div class="sync">
    <button type="button" onClick=${sync} disabled=${busy}>Проверить почту</button>
    ${progress && html`<progress class="sync-bar" max=${progress.total || 1} value=${progress.total ? progress.done : undefined}
      aria-label="Получение писем"></progress>
      ${busy && html`<span class="muted">${progress.total ? progress.done + ' из ' + progress.total : 'Соединение…'}</span>`}`}
    ${result && html`<span class="sync-result">${result}</span>`}
  </div>`;
}

function AccountDialog({ account, onClose, onSaved }) {
  const form = useForm(account);
  const v = form.values;
  const [checking, setChecking] = useState(false);
  const f = (key, label, extra = {}) => html`<${Field} label=${label} name=${key} value=${v[key]} onInput=${(x) => form.set(key, x)} ...${extra} />`;
  const data = () => ({ ...v, imap_port: Number(v.imap_port) || 993, smtp_port: Number(v.smtp_port) || 587 });
  const test = async () => {
    setChecking(true);
    const r = await run('test_email_account', data());
    setChecking(false);
    if (r) notify('Проверка пройдена: IMAP и SMTP отвечают, вход выполнен');
  };
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['email', 'Адрес'], ['imap_server', 'Сервер IMAP'], ['smtp_server', 'Сервер SMTP']])) return;
    const r = await run('save_email_account', data());
    if (!r) return;
    setDirty(false);
    notify(v.id ? 'Изменения сохранены' : 'Ящик «' + (v.name || v.email) + '» добавлен');
    onSaved(r.id || v.id);
  };
  return html`<${Dialog} title=${v.id ? 'Почтовый ящик' : 'Новый почтовый ящик'} onClose=${onClose} wide>
    <form class="form" onSubmit=${save} noValidate id="account-form">
      ${f('name', 'Имя отправителя', { placeholder: 'ООО «Вектор»' })}
      ${f('email', 'Адрес', { required: true, type: 'email', placeholder: 'buh@example.ru' })}
      ${f('imap_server', 'Сервер IMAP', { required: true, placeholder: 'imap.yandex.ru' })}
      ${f('imap_port', 'Порт IMAP', { inputmode: 'numeric' })}
      ${f('smtp_server', 'Сервер SMTP', { required: true, placeholder: 'smtp.yandex.ru' })}
      ${f('smtp_port', 'Порт SMTP', { inputmode: 'numeric' })}
      ${f('username', 'Логин', { hint: 'Если пусто — входим с адресом ящика' })}
      ${f('password', 'Пароль', { type: 'password', hint: v.id ? 'Пустое поле оставляет сохранённый пароль' : '' })}
      <${Check} label="SSL для IMAP" name="use_ssl" checked=${v.use_ssl} onChange=${(x) => form.set('use_ssl', x)} />
      <${Check} label="TLS (STARTTLS) для SMTP" name="use_tls" checked=${v.use_tls} onChange=${(x) => form.set('use_tls', x)} />
      <div class="actions">
        <button type="submit" class="primary">Сохранить</button>
        <button type="button" id="test-account" onClick=${test} disabled=${checking}>${checking ? 'Проверяем…' : 'Проверить'}</button>
        <button type="button" onClick=${onClose}>Отмена</button>
      </div>
    </form>
  <//>`;
}

// The list of one folder, or of the mail tied to one counterparty.
export function MailList({ accountId, folder, byCompany }) {
  const [list, setList] = useState(null);
  useEffect(() => {
    (byCompany ? run('get_emails_by_company', byCompany, 50) : run('get_emails', accountId, folder, 100))
      .then((l) => setList(l || []));
  }, [accountId, folder, byCompany]);
  if (!list) return null;
  if (list.length === 0) return html`<p class="empty">${byCompany ? 'Писем, связанных с этим контрагентом, пока нет' : 'В этой папке писем нет'}</p>`;
  const open = (m) => navigate(folder === 'drafts' ? '#/mail/compose?draft=' + m.id : '#/mail/' + m.id);
  return html`<table class="grid clickable mail-list" id="mail-list">
    <thead><tr><th></th><th>${folder === 'sent' || folder === 'drafts' ? 'Кому' : 'От кого'}</th><th>Тема</th><th>Дата</th>${!byCompany && html`<th>Контрагент</th>`}</tr></thead>
    <tbody>${list.map((m) => html`<tr key=${m.id} class=${m.is_read ? '' : 'unread'} onClick=${() => open(m)}>
      <td class="marks">${m.is_starred ? '★' : ''}${m.is_important ? '!' : ''}${m.attachments_count ? html`<span class="clip" title="Есть вложения" aria-label="Есть вложения">${CLIP}</span>` : ''}</td>
      <td>${folder === 'sent' || folder === 'drafts' ? addresses(m.to_emails).join(', ') : m.from_name || m.from_email}</td>
      <td><a href=${'#/mail/' + m.id} onClick=${(e) => { e.preventDefault(); e.stopPropagation(); open(m); }}>${m.subject || '(без темы)'}</a></td>
      <td>${when(m.date_sent || m.date_received)}</td>
      ${!byCompany && html`<td>${m.linked_company_id ? html`<a href=${'#/companies/' + m.linked_company_id} onClick=${(e) => e.stopPropagation()}>${m.company_name || 'Карточка'}</a>` : ''}</td>`}
    </tr>`)}</tbody>
  </table>`;
}

// ---- one message ----

// A received HTML body is somebody else's page. It is cleaned here (no
// scripts, handlers, frames, forms or javascript: links) and written into
// /mail-frame.html, which the program serves with a policy of its own:
// inline styles, and pictures from the network only with "?pictures=1",
// once the user has allowed them for this message. The frame is sandboxed
// without scripts, popups or top navigation; same origin only so that this
// page may write into it. Remote pictures are removed and counted until
// allowed; relative addresses are always dropped, since they would point
// at the program itself.
export function mailFrameDocument(body, allowImages) {
  const doc = new DOMParser().parseFromString(body, 'text/html');
  for (const el of doc.querySelectorAll('script, iframe, frame, object, embed, meta, link, base, form')) el.remove();
  let blocked = 0;
  for (const el of doc.querySelectorAll('*')) {
    for (const attr of [...el.attributes]) {
      if (/^on/i.test(attr.name)) el.removeAttribute(attr.name);
      else if (/^(href|src|action|formaction|xlink:href)$/i.test(attr.name) && /^\s*javascript:/i.test(attr.value)) el.removeAttribute(attr.name);
    }
    for (const name of ['src', 'srcset', 'background', 'poster']) {
      const value = el.getAttribute(name);
      if (!value) continue;
      const keep = allowImages ? /^\s*(data:|https?:\/\/)/i.test(value) : /^\s*data:/i.test(value);
      if (!keep) {
        el.removeAttribute(name);
        if (!allowImages && /^\s*https?:/i.test(value)) blocked++;
      }
    }
    // Pictures in inline styles stay in place; the frame's policy holds them.
    if (!allowImages && /url\(\s*['"]?\s*https?:/i.test(el.getAttribute('style') || '')) blocked++;
  }
  return { blocked, body: doc.body.innerHTML };
}

// The frame of an HTML body, filled once the program's frame document has
// loaded; a new frame (with its own policy) when pictures are allowed.
function MailFrame({ frame, allowImages }) {
  const fill = (e) => {
    const d = e.currentTarget.contentDocument;
    if (d && d.body && d.body.dataset.filled !== '1') {
      d.body.innerHTML = frame.body;
      d.body.dataset.filled = '1';
    }
  };
  return html`<iframe class="mail-body" id="mail-body" key=${allowImages ? 'pictures' : 'plain'} title="Текст письма"
    sandbox="allow-same-origin" referrerpolicy="no-referrer" src=${'/mail-frame.html?pictures=' + (allowImages ? 1 : 0)} onLoad=${fill}></iframe>`;
}

export function MessageView({ id }) {
  const [m, setM] = useState(null);
  const [thread, setThread] = useState([]);
  const [allowImages, setAllowImages] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [linking, setLinking] = useState(false);
  const [tasking, setTasking] = useState(false);
  const load = async () => {
    const e = await run('get_email', Number(id));
    if (!e) return notify('Письмо не найдено: возможно, его удалили', 'error');
    document.title = (e.subject || '(без темы)') + ' — Quillory';
    setM(e);
    if (!e.is_read) run('update_email_status', e.id, { is_read: true });
    if (e.thread_id) run('get_email_thread', e.thread_id).then((l) => setThread((l || []).filter((x) => x.id !== e.id)));
  };
  // Pictures are allowed per message: another message starts blocked.
  useEffect(() => { setAllowImages(false); load(); }, [id]);
  const frame = useMemo(() => (m && m.body_html ? mailFrameDocument(m.body_html, allowImages) : null), [m, allowImages]);
  if (!m) return html`<section class="page"><h1 class="page-title">Письмо</h1></section>`;

  const flag = async (key, value, text) => {
    if (await run('update_email_status', m.id, { [key]: value })) {
      setM({ ...m, [key]: value });
      if (text) notify(text);
    }
  };
  const toTrash = async () => {
    if (await run('update_email_status', m.id, { folder: 'trash' })) {
      notify('Письмо перемещено в корзину');
      navigate('#/mail');
    }
  };
  const remove = async () => {
    setConfirm(false);
    if (await run('delete_email', m.id)) {
      notify('Письмо удалено');
      navigate('#/mail');
    }
  };
  const openAttachment = (a) => run('open_file_with_default_app', a.file_path);
  const to = addresses(m.to_emails);
  const cc = addresses(m.cc_emails);
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${m.subject || '(без темы)'}</h1>
      <a class="button" href="#/mail">К списку</a>
    </div>
    <div class="card message-actions toolbar">
      <a class="button primary" href=${'#/mail/compose?reply=' + m.id}>Ответить</a>
      <a class="button" href=${'#/mail/compose?reply=' + m.id + '&all=1'}>Ответить всем</a>
      <button type="button" aria-pressed=${m.is_starred} onClick=${() => flag('is_starred', !m.is_starred)}>${m.is_starred ? '★ Снять звезду' : '☆ Отметить звездой'}</button>
      <button type="button" aria-pressed=${m.is_important} onClick=${() => flag('is_important', !m.is_important)}>${m.is_important ? 'Не важное' : 'Важное'}</button>
      <button type="button" onClick=${() => flag('is_read', !m.is_read, m.is_read ? 'Отмечено непрочитанным' : 'Отмечено прочитанным')}>${m.is_read ? 'Непрочитанное' : 'Прочитанное'}</button>
      <button type="button" onClick=${() => setLinking(true)}>Связать с контрагентом</button>
      <button type="button" onClick=${() => setTasking(true)}>Создать задачу</button>
      ${m.folder !== 'trash' && html`<button type="button" onClick=${toTrash}>В корзину</button>`}
      <button type="button" class="danger" onClick=${() => setConfirm(true)}>Удалить</button>
    </div>
    <div class="card message">
      <dl class="message-head">
        <dt>От</dt><dd id="from">${m.from_name ? m.from_name + ' <' + m.from_email + '>' : m.from_email}</dd>
        ${to.length > 0 && html`<dt>Кому</dt><dd>${to.join(', ')}</dd>`}
        ${cc.length > 0 && html`<dt>Копия</dt><dd>${cc.join(', ')}</dd>`}
        <dt>Дата</dt><dd>${when(m.date_sent || m.date_received)}</dd>
        ${m.linked_company_id && html`<dt>Контрагент</dt><dd><a href=${'#/companies/' + m.linked_company_id}>${m.company_name || 'Карточка'}</a>${m.contact_name ? ', ' + m.contact_name : ''}</dd>`}
      </dl>
      ${frame && frame.blocked > 0 && !allowImages && html`<p class="images-blocked" id="images-blocked">Картинки из интернета не загружены, чтобы отправитель не узнал о прочтении.
        <button type="button" class="link" onClick=${() => setAllowImages(true)}>Показать картинки в этом письме</button></p>`}
      ${frame ? html`<${MailFrame} frame=${frame} allowImages=${allowImages} />`
        : html`<pre class="mail-text" id="mail-text">${m.body_text}</pre>`}
      ${m.attachments && m.attachments.length > 0 && html`<ul class="attachments" id="attachments">
        ${m.attachments.map((a) => html`<li key=${a.id}><button type="button" class="link" onClick=${() => openAttachment(a)}>${a.filename}</button>
          <span class="muted"> ${sizeText(a.size || 0)}</span></li>`)}
      </ul>`}
    </div>
    ${thread.length > 0 && html`<div class="card"><h2>Переписка</h2>
      <table class="grid clickable" id="thread"><tbody>${thread.map((t) => html`<tr key=${t.id} onClick=${() => navigate('#/mail/' + t.id)}>
        <td>${t.from_name || t.from_email}</td><td><a href=${'#/mail/' + t.id}>${t.subject || '(без темы)'}</a></td><td>${when(t.date_sent || t.date_received)}</td>
      </tr>`)}</tbody></table></div>`}
    ${confirm && html`<${Confirm} title="Удаление письма" text="Удалить письмо совсем? Отменить удаление будет нельзя." onYes=${remove} onClose=${() => setConfirm(false)} />`}
    ${linking && html`<${LinkDialog} email=${m} onClose=${() => setLinking(false)} onDone=${() => { setLinking(false); load(); }} />`}
    ${tasking && html`<${TaskDialog} task=${{ title: m.subject || '', due_date: today(), email_id: m.id, company_id: m.linked_company_id }}
      onClose=${() => setTasking(false)} onDone=${() => setTasking(false)} />`}
  </section>`;
}

function LinkDialog({ email, onClose, onDone }) {
  const [companyId, setCompanyId] = useState(email.linked_company_id);
  const [contacts, setContacts] = useState([]);
  const [contactId, setContactId] = useState(email.linked_contact_id ? String(email.linked_contact_id) : '');
  useEffect(() => {
    if (companyId) run('get_contacts_by_company', companyId).then((l) => setContacts(l || []));
  }, [companyId]);
  const save = async () => {
    if (!companyId) return notify('Выберите контрагента', 'error');
    if (await run('link_email_to_company', email.id, companyId, contactId ? Number(contactId) : null)) {
      notify('Письмо связано с контрагентом');
      onDone();
    }
  };
  return html`<${Dialog} title="Связать письмо" onClose=${onClose}>
    <${CompanyPicker} value=${companyId} onPick=${(c) => { setCompanyId(c.id); setContactId(''); }} required />
    <${Select} label="Контактное лицо" name="contact_id" value=${contactId} onChange=${setContactId}
      options=${[['', '—'], ...contacts.map((c) => [String(c.id), c.name])]} />
    <div class="actions"><button type="button" class="primary" onClick=${save}>Связать</button><button type="button" onClick=${onClose}>Отмена</button></div>
  <//>`;
}

// ---- tasks ----

function TaskDialog({ task, onClose, onDone }) {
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

export function TasksPage() {
  const [list, setList] = useState(null);
  const [status, setStatus] = useState('open');
  const [editing, setEditing] = useState(null);
  const load = () => run('get_email_tasks', status || null).then((l) => setList(l || []));
  useEffect(() => { document.title = 'Задачи — Quillory'; }, []);
  useEffect(() => { load(); }, [status]);
  const setDone = async (t, done) => {
    if (await run('update_email_task', { ...t, status: done ? 'done' : 'open' })) load();
  };
  const remove = async (t) => {
    if (await run('delete_email_task', t.id)) { notify('Задача удалена'); load(); }
  };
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
          <td class="row-actions"><button type="button" class="link danger" onClick=${() => remove(t)}>Удалить</button></td>
        </tr>`)}</tbody>
      </table>`}
    </div>
    ${editing && html`<${TaskDialog} task=${editing} onClose=${() => setEditing(null)} onDone=${() => { setEditing(null); load(); }} />`}
  </section>`;
}

// ---- compose ----

// Addresses to suggest: counterparties' and their contacts' e-mail, read
// once per compose form.
async function knownAddresses() {
  const companies = await loadCompanies();
  const out = [];
  for (const c of companies) if (c.email) out.push({ email: c.email, label: c.name });
  const withContacts = companies.slice(0, 300);
  const lists = await Promise.all(withContacts.map((c) => run('get_contacts_by_company', c.id)));
  lists.forEach((l, i) => { for (const p of l || []) if (p.email) out.push({ email: p.email, label: p.name + ', ' + withContacts[i].name }); });
  return out;
}

function AddressField({ label, name, value, onInput, known }) {
  return html`<label class="field wide">
    <span class="label">${label}</span>
    <input type="text" name=${name} value=${value} list="known-addresses" autocomplete="off"
      placeholder="адреса через запятую" onInput=${(e) => onInput(e.currentTarget.value)} />
  </label>`;
}

const splitAddresses = (text) => text.split(/[,;]/).map((x) => x.trim()).filter(Boolean);

export function ComposePage({ params }) {
  const form = useForm(null);
  const [accounts, setAccounts] = useState([]);
  const [known, setKnown] = useState([]);
  const [templates, setTemplates] = useState([]);
  const [files, setFiles] = useState([]);
  const [sending, setSending] = useState(false);
  useEffect(() => {
    document.title = 'Новое письмо — Quillory';
    (async () => {
      const list = (await run('get_email_accounts')) || [];
      setAccounts(list);
      run('get_email_templates').then((l) => setTemplates(l || []));
      knownAddresses().then(setKnown);
      const v = { account_id: Number(params.get('account')) || (list[0] && list[0].id) || '', to: '', cc: '', bcc: '', subject: '', body: '', in_reply_to: '', thread_id: '' };
      const replyId = params.get('reply');
      const draftId = params.get('draft');
      if (replyId) {
        const m = await run('get_email', Number(replyId));
        if (m) {
          const own = (list.find((a) => a.id === m.account_id) || {}).email;
          v.account_id = m.account_id;
          v.to = m.from_email;
          if (params.get('all')) v.cc = [...addresses(m.to_emails), ...addresses(m.cc_emails)].filter((x) => x && x !== own && x !== m.from_email).join(', ');
          v.subject = /^re:/i.test(m.subject || '') ? m.subject : 'Re: ' + (m.subject || '');
          v.body = '\n\n' + when(m.date_sent || m.date_received) + ', ' + (m.from_name || m.from_email) + ' пишет:\n'
            + (m.body_text || '').split('\n').map((l) => '> ' + l).join('\n');
          v.in_reply_to = m.message_id;
          v.thread_id = m.thread_id;
        }
      } else if (draftId) {
        const m = await run('get_email', Number(draftId));
        if (m) Object.assign(v, { id: m.id, account_id: m.account_id, to: addresses(m.to_emails).join(', '), cc: addresses(m.cc_emails).join(', '), subject: m.subject, body: m.body_text });
      }
      form.reset(v);
    })();
  }, []);
  const v = form.values;
  if (!v) return html`<section class="page"><h1 class="page-title">Новое письмо</h1></section>`;

  const addFiles = async (list) => {
    const read = await Promise.all([...list].map(async (f) => ({ name: f.name, size: f.size, data: await readBase64(f) })));
    setFiles((x) => [...x, ...read]);
    form.touch();
  };
  const insertTemplate = (tid) => {
    const t = templates.find((x) => String(x.id) === tid);
    if (!t) return;
    if (!v.subject && t.subject) form.set('subject', t.subject);
    form.set('body', v.body ? v.body + '\n' + t.body : t.body);
  };
  const payload = () => ({
    account_id: Number(v.account_id), to: splitAddresses(v.to), cc: splitAddresses(v.cc), bcc: splitAddresses(v.bcc),
    subject: v.subject, body: v.body,
  });
  const send = async (e) => {
    e.preventDefault();
    if (!v.account_id) return notify('Выберите ящик, с которого отправить письмо', 'error');
    if (!checkRequired(v, [['to', 'Кому']])) return;
    setSending(true);
    const r = await run('send_email', { ...payload(), attachments: files.map((f) => ({ name: f.name, data: f.data })), in_reply_to: v.in_reply_to, thread_id: v.thread_id || undefined });
    setSending(false);
    if (!r) return;
    // The program stores its copy unread and answers no id: the newest
    // sent message of this mailbox is that copy, and nobody needs to be
    // told about their own letter.
    const sent = await run('get_emails', Number(v.account_id), 'sent', 1);
    if (sent && sent[0] && !sent[0].is_read && sent[0].subject === v.subject) await run('update_email_status', sent[0].id, { is_read: true });
    form.reset(v);
    notify('Письмо отправлено');
    navigate('#/mail');
  };
  const saveDraft = async () => {
    const r = await run('save_draft', v.id ? { ...payload(), id: v.id } : payload());
    if (!r) return;
    // A saved draft is stored unread; it is the user's own text, so it
    // must not add to the unread count.
    const id = r.id || v.id;
    if (id) await run('update_email_status', id, { is_read: true });
    form.reset(r.id ? { ...v, id: r.id } : v);
    notify('Черновик сохранён');
  };
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${v.in_reply_to ? 'Ответ' : v.id ? 'Черновик' : 'Новое письмо'}</h1>
      <a class="button" href="#/mail">К почте</a>
    </div>
    <form class="card form" onSubmit=${send} noValidate id="compose"
      onDragOver=${(e) => e.preventDefault()} onDrop=${(e) => { e.preventDefault(); addFiles(e.dataTransfer.files); }}>
      <${Select} label="С ящика" name="account_id" value=${v.account_id} onChange=${(x) => form.set('account_id', x)}
        options=${accounts.map((a) => [String(a.id), (a.name ? a.name + ' — ' : '') + a.email])} />
      ${templates.length > 0 && html`<${Select} label="Вставить шаблон" name="template" value="" onChange=${insertTemplate}
        options=${[['', '—'], ...templates.map((t) => [String(t.id), t.name])]} />`}
      <${AddressField} label="Кому *" name="to" value=${v.to} onInput=${(x) => form.set('to', x)} />
      <${AddressField} label="Копия" name="cc" value=${v.cc} onInput=${(x) => form.set('cc', x)} />
      <${AddressField} label="Скрытая копия" name="bcc" value=${v.bcc} onInput=${(x) => form.set('bcc', x)} />
      <datalist id="known-addresses">${known.map((k) => html`<option value=${k.email}>${k.label}</option>`)}</datalist>
      <${Field} label="Тема" name="subject" wide value=${v.subject} onInput=${(x) => form.set('subject', x)} />
      <${Area} label="Текст" name="body" rows=${14} value=${v.body} onInput=${(x) => form.set('body', x)} />
      <div class="field wide attach">
        <span class="label">Вложения (перетащите файлы на форму или выберите)</span>
        <${FileButton} id="attach-files" label="Приложить файлы" multiple onFiles=${addFiles} />
        <ul id="compose-files">${files.map((f, i) => html`<li key=${i}>${f.name} <span class="muted">${sizeText(f.size)}</span>
          <button type="button" class="link danger" onClick=${() => setFiles(files.filter((_, j) => j !== i))}>Убрать</button></li>`)}</ul>
      </div>
      <div class="actions">
        <button type="submit" class="primary" disabled=${sending}>${sending ? 'Отправляется…' : 'Отправить'}</button>
        <button type="button" id="save-draft" onClick=${saveDraft}>Сохранить черновик</button>
        ${(files.length > 0 || v.bcc.trim()) && html`<span class="muted" id="draft-note">${
          files.length > 0 && v.bcc.trim() ? 'Скрытая копия и вложения в черновике не сохраняются'
            : files.length > 0 ? 'Вложения в черновике не сохраняются' : 'Скрытая копия в черновике не сохраняется'}</span>`}
      </div>
    </form>
  </section>`;
}
