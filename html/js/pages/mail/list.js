// Почта: the mailboxes with their check and sync and their settings, the
// folders with unread counts, and the message list of the chosen folder.
import { html, useState, useEffect, useLayoutEffect } from '../../lib.js';
import {
  run, notify, useForm, Field, Check, Dialog, Confirm, checkRequired, setDirty, useList, useRemove, MailList,
  ListFailed, clearErrors,
} from '../../ui/index.js';
import { call } from '../../quillory.js';

export const FOLDERS = [['inbox', 'Входящие'], ['sent', 'Отправленные'], ['drafts', 'Черновики'], ['trash', 'Корзина']];
const ACCOUNT_KEY = 'quillory.mailAccount';

const EMPTY_ACCOUNT = {
  name: '', email: '', imap_server: '', imap_port: 993, smtp_server: '', smtp_port: 587, username: '', password: '',
  use_ssl: true, use_tls: true, sync_enabled: true,
};

export function MailPage() {
  const { list: accounts, failed: accountsFailed, reload: loadAccounts } = useList('get_email_accounts');
  const [recount, setRecount] = useState(0);
  const [accountId, setAccountId] = useState(Number(localStorage.getItem(ACCOUNT_KEY)) || null);
  const [folder, setFolder] = useState('inbox');
  const [editing, setEditing] = useState(null);
  const [counts, setCounts] = useState({});
  const [version, setVersion] = useState(0);
  useEffect(() => {
    document.title = 'Почта — Quillory';
  }, []);
  // A mailbox remembered from an earlier visit, or just removed, gives way
  // to the first one listed; chosen before the list is painted.
  useLayoutEffect(() => {
    if (accounts && accounts.length && !accounts.some((a) => a.id === accountId)) setAccountId(accounts[0].id);
  }, [accounts]);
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
  }, [accountId, version, recount]);
  const removal = useRemove('delete_email_account', {
    done: (a) => 'Ящик «' + (a.name || a.email) + '» удалён',
    after: (a) => {
      if (a.id === accountId) setAccountId(null);
      loadAccounts();
    },
  });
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
    ${accountsFailed && html`<${ListFailed} onRetry=${loadAccounts} />`}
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
              <button type="button" class="link danger" onClick=${() => removal.ask(a)}>Удалить</button>
            </div>
          </div>`)}
        </div>
        ${account && html`<nav class="card folders" id="folders" aria-label="Папки">
          ${FOLDERS.map(([f, text]) => html`<button type="button" key=${f} class=${'folder' + (f === folder ? ' current' : '')}
            onClick=${() => setFolder(f)}>${text}${counts[f] ? html` <span class="badge">${counts[f]}</span>` : ''}</button>`)}
        </nav>`}
      </aside>
      <div class="card mail-main">
        ${account && html`<${MailList} key=${accountId + folder + version} accountId=${accountId} folder=${folder}
          onReadChange=${() => setRecount((x) => x + 1)} />`}
      </div>
    </div>`}
    ${editing && html`<${AccountDialog} account=${editing} onClose=${() => setEditing(null)}
      onSaved=${(id) => { setEditing(null); if (id) setAccountId(id); loadAccounts(); }} />`}
    ${removal.asking && html`<${Confirm} title="Удаление ящика"
      text=${'Удалить ящик «' + (removal.asking.name || removal.asking.email) + '» вместе с его письмами и вложениями? Задачи останутся.'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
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
    clearErrors();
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
