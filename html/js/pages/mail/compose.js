// A message to send: new, a reply (to the sender or to all), or a draft
// opened again; addresses suggested from the counterparties, templates,
// attachments chosen or dropped on the form.
import { html, useState, useEffect } from '../../lib.js';
import {
  run, notify, useForm, Select, checkRequired, loadCompanies, navigate, ruDateTime, readBase64, FileButton,
  sizeText, addresses, useList, Confirm,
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

// Enter in a one-line field of the letter moves on to the next field, as
// in a mail program: a letter is sent by its button (or Ctrl+Enter), never
// by a stray Enter before the subject and text are written.
function nextField(input) {
  const fields = [...input.form.querySelectorAll('input:not([type=hidden]):not([type=file]), select, textarea')]
    .filter((el) => !el.disabled && el.offsetParent !== null);
  const next = fields[fields.indexOf(input) + 1];
  if (next) next.focus();
}
function onLineKey(e) {
  if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey) {
    e.preventDefault();
    nextField(e.currentTarget);
  }
}

// The address being typed: what follows the last comma or semicolon.
const lastPart = (text) => text.split(/[,;]/).pop().trim();

// Suggested addresses for what is typed, by address or by name.
function suggestionsFor(text, known) {
  const q = lastPart(text).toLowerCase();
  if (q.length < 1) return [];
  const taken = new Set(text.split(/[,;]/).map((x) => x.trim().toLowerCase()));
  const out = [];
  for (const k of known) {
    if (taken.has(k.email.toLowerCase())) continue;
    if (k.email.toLowerCase().includes(q) || (k.label || '').toLowerCase().includes(q)) {
      out.push(k);
      if (out.length >= 8) break;
    }
  }
  return out;
}

// Addresses separated by commas, with the counterparties' and contacts'
// addresses suggested for the one being typed: arrows choose, Enter or a
// click takes the suggestion, Esc closes the list. Enter with no list
// moves on to the next field.
function AddressField({ label, name, value, onInput, known }) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const list = open ? suggestionsFor(value, known) : [];
  const take = (k) => {
    const parts = value.split(/[,;]/);
    parts[parts.length - 1] = ' ' + k.email;
    onInput(parts.map((x) => x.trim()).filter(Boolean).join(', ') + ', ');
    setOpen(false);
  };
  const onKey = (e) => {
    if (list.length > 0 && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      setActive((a) => (a + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length);
    } else if (e.key === 'Escape' && list.length > 0) {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    } else if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      if (list.length > 0) take(list[Math.min(active, list.length - 1)]);
      else nextField(e.currentTarget);
    }
  };
  return html`<label class="field wide picker address-field">
    <span class="label">${label}</span>
    <input type="text" name=${name} value=${value} autocomplete="off" role="combobox" aria-autocomplete="list"
      aria-expanded=${list.length > 0} placeholder="адреса через запятую"
      onInput=${(e) => { onInput(e.currentTarget.value); setOpen(true); setActive(0); }}
      onKeyDown=${onKey} onBlur=${() => setTimeout(() => setOpen(false), 150)} />
    ${list.length > 0 && html`<ul class="suggest" role="listbox" id=${name + '-suggestions'}>
      ${list.map((k, i) => html`<li key=${k.email + i} role="option" aria-selected=${i === active}
        class=${i === active ? 'active' : ''} onMouseDown=${(e) => { e.preventDefault(); take(k); }}>
        <span>${k.email}</span> <span class="muted">${k.label}</span></li>`)}
    </ul>`}
  </label>`;
}

// The heading of a document's letter, as the user pressed the button.
const documentTitle = (d) => (d.purpose === 'reminder' ? 'Напоминание об оплате'
  : d.kind === 'invoice' ? 'Отправка счёта' : d.kind === 'contract' ? 'Отправка договора' : 'Отправка документа');

const splitAddresses = (text) => text.split(/[,;]/).map((x) => x.trim()).filter(Boolean);

export function ComposePage({ params }) {
  const form = useForm(null);
  const [accounts, setAccounts] = useState([]);
  const [known, setKnown] = useState([]);
  const templates = useList('get_email_templates').list || [];
  const [files, setFiles] = useState([]);
  const [sending, setSending] = useState(false);
  // The question before a letter goes without a subject or a text.
  const [asking, setAsking] = useState('');
  useEffect(() => {
    document.title = 'Новое письмо — Quillory';
    (async () => {
      const list = (await run('get_email_accounts')) || [];
      setAccounts(list);
      knownAddresses().then(setKnown);
      const v = { account_id: Number(params.get('account')) || (list[0] && list[0].id) || '', to: '', cc: '', bcc: '', subject: '', body: '', in_reply_to: '', thread_id: '' };
      const replyId = params.get('reply');
      const draftId = params.get('draft');
      const doc = params.get('doc');
      if (doc) {
        // A document's letter: its counterparty's address, the template of
        // its kind filled in, and the document itself attached.
        const r = await run('prepare_document_email', doc, Number(params.get('id')), params.get('purpose') || 'document');
        if (r) {
          Object.assign(v, { to: r.to, subject: r.subject, body: r.body, company_id: r.company_id,
            document: { kind: r.document_kind, id: r.document_id, purpose: r.purpose }, offered: r.addresses || [] });
          const a = r.attachment;
          setFiles([{ name: a.name, size: a.size, data: a.data }]);
        }
      } else if (replyId) {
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
  // The document's counterparty and its contacts, one click each into «Кому».
  const offered = (v.offered || []).filter((k) => !splitAddresses(v.to).some((x) => x.toLowerCase() === k.email.toLowerCase()));
  const addOffered = (k) => form.set('to', [...splitAddresses(v.to), k.email].join(', '));
  const send = async (e, confirmed = false) => {
    if (e) e.preventDefault();
    if (sending) return;
    if (!v.account_id) return notify('Выберите ящик, с которого отправить письмо', 'error');
    if (!checkRequired(v, [['to', 'Кому']])) return;
    if (!confirmed) {
      const noSubject = !v.subject.trim();
      // A reply's text starts with the quote; only what is written above it counts.
      const noText = !v.body.split('\n').filter((l) => !l.startsWith('>') && !/ пишет:$/.test(l)).join('').trim();
      if (noSubject || noText) {
        setAsking(noSubject && noText ? 'У письма нет темы и текста. Отправить его так?'
          : noSubject ? 'У письма нет темы. Отправить его без темы?' : 'В письме нет текста. Отправить его без текста?');
        return;
      }
    }
    setSending(true);
    const r = await run('send_email', { ...payload(), attachments: files.map((f) => ({ name: f.name, data: f.data })), in_reply_to: v.in_reply_to, thread_id: v.thread_id || undefined,
      company_id: v.company_id || undefined, document: v.document || undefined });
    setSending(false);
    if (!r) return;
    // The program stores its copy unread and answers no id: the newest
    // sent message of this mailbox is that copy, and nobody needs to be
    // told about their own letter.
    const sent = await run('get_emails', Number(v.account_id), 'sent', 1);
    if (sent && sent[0] && !sent[0].is_read && sent[0].subject === v.subject) await run('update_email_status', sent[0].id, { is_read: true });
    form.reset(v);
    notify('Письмо отправлено');
    navigate(v.document && params.get('back') ? params.get('back') : '#/mail');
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
      <h1 class="page-title">${v.in_reply_to ? 'Ответ' : v.id ? 'Черновик' : v.document ? documentTitle(v.document) : 'Новое письмо'}</h1>
      ${v.document && params.get('back') ? html`<a class="button" href=${params.get('back')}>К документу</a>` : html`<a class="button" href="#/mail">К почте</a>`}
    </div>
    <form class="card form" onSubmit=${send} noValidate id="compose"
      onDragOver=${(e) => e.preventDefault()} onDrop=${(e) => { e.preventDefault(); addFiles(e.dataTransfer.files); }}>
      <${Select} label="С ящика" name="account_id" value=${v.account_id} onChange=${(x) => form.set('account_id', x)}
        options=${accounts.map((a) => [String(a.id), (a.name ? a.name + ' — ' : '') + a.email])} />
      ${templates.length > 0 && html`<${Select} label="Вставить шаблон" name="template" value="" onChange=${insertTemplate}
        options=${[['', '—'], ...templates.map((t) => [String(t.id), t.name])]} />`}
      <${AddressField} label="Кому *" name="to" value=${v.to} known=${[...(v.offered || []), ...known]} onInput=${(x) => form.set('to', x)} />
      ${offered.length > 0 && html`<p class="wide offered" id="offered-addresses"><span class="muted">Адреса контрагента:</span>
        ${offered.map((k) => html` <button type="button" class="link" key=${k.email} title=${k.label} onClick=${() => addOffered(k)}>+ ${k.email}</button>`)}</p>`}
      ${v.document && !v.to && html`<p class="wide warn" id="no-address">У контрагента не указан адрес почты: впишите его в «Кому» или в карточку контрагента.</p>`}
      <${AddressField} label="Копия" name="cc" value=${v.cc} known=${known} onInput=${(x) => form.set('cc', x)} />
      <${AddressField} label="Скрытая копия" name="bcc" value=${v.bcc} known=${known} onInput=${(x) => form.set('bcc', x)} />
      <label class="field wide">
        <span class="label">Тема</span>
        <input type="text" name="subject" value=${v.subject} onKeyDown=${onLineKey}
          onInput=${(e) => form.set('subject', e.currentTarget.value)} />
      </label>
      <label class="field wide">
        <span class="label">Текст</span>
        <textarea name="body" rows="14" value=${v.body} onInput=${(e) => form.set('body', e.currentTarget.value)}
          onKeyDown=${(e) => { if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) send(e); }}></textarea>
      </label>
      <div class="field wide attach">
        <span class="label">Вложения (перетащите файлы на форму или выберите)</span>
        <${FileButton} id="attach-files" label="Приложить файлы" multiple onFiles=${addFiles} />
        <ul id="compose-files">${files.map((f, i) => html`<li key=${i}>${f.name} <span class="muted">${sizeText(f.size)}</span>
          <button type="button" class="link danger" onClick=${() => setFiles(files.filter((_, j) => j !== i))}>Убрать</button></li>`)}</ul>
      </div>
      <div class="actions">
        <button type="submit" class="primary" disabled=${sending} title="Отправить (Ctrl+Enter в тексте)">${sending ? 'Отправляется…' : 'Отправить'}</button>
        <button type="button" id="save-draft" onClick=${saveDraft}>Сохранить черновик</button>
        ${(files.length > 0 || v.bcc.trim()) && html`<span class="muted" id="draft-note">${
          files.length > 0 && v.bcc.trim() ? 'Скрытая копия и вложения в черновике не сохраняются'
            : files.length > 0 ? 'Вложения в черновике не сохраняются' : 'Скрытая копия в черновике не сохраняется'}</span>`}
      </div>
    </form>
    ${asking && html`<${Confirm} title="Отправка письма" text=${asking} yes="Отправить" danger=${false}
      onYes=${() => { setAsking(''); send(null, true); }} onClose=${() => setAsking('')} />`}
  </section>`;
}
