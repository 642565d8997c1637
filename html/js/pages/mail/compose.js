// A message to send: new, a reply (to the sender or to all), or a draft
// opened again; addresses suggested from the counterparties, templates,
// attachments chosen or dropped on the form.
import { html, useState, useEffect } from '../../lib.js';
import {
  run, notify, useForm, Field, Area, Select, checkRequired, loadCompanies, navigate, ruDateTime, readBase64, FileButton,
  sizeText, addresses, useList,
} from '../../ui/index.js';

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
  const templates = useList('get_email_templates').list || [];
  const [files, setFiles] = useState([]);
  const [sending, setSending] = useState(false);
  useEffect(() => {
    document.title = 'Новое письмо — Quillory';
    (async () => {
      const list = (await run('get_email_accounts')) || [];
      setAccounts(list);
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
          v.body = '\n\n' + ruDateTime(m.date_sent || m.date_received) + ', ' + (m.from_name || m.from_email) + ' пишет:\n'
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
