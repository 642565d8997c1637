// One message: its head, the HTML body in a sandboxed frame with pictures
// held back until allowed, attachments, the thread, flags, moving to the
// trash, linking to a counterparty and making a task of it.
import { html, useState, useEffect, useMemo } from '../../lib.js';
import {
  run, notify, Select, Dialog, Confirm, CompanyPicker, navigate, today, ruDateTime, sizeText, addresses, useList,
  useRemove, TaskDialog, saveFileAs,
} from '../../ui/index.js';

// Attachments that may be a supplier's invoice: a PDF, a scan or a photo.
const SCAN_NAME = /\.(pdf|jpe?g|png|gif|bmp|webp|tiff?)$/i;

// A received HTML body is somebody else's page. It is cleaned here (no
// scripts, handlers, frames, forms or javascript: links) and written into
// /mail-frame.html, which the program serves with a policy of its own:
// inline styles, and pictures from the network only with "?pictures=1",
// once the user has allowed them for this message. The frame is sandboxed
// without scripts, popups or top navigation; same origin only so that this
// page may write into it. Remote pictures are removed and counted until
// allowed; relative addresses are always dropped, since they would point
// at the program itself.
// The message's own <style> blocks (table borders, colours) stay: parsed as
// a template, a whole document keeps its head's styles in place, and they
// go into the frame's body, where the frame's policy still refuses any
// remote load they name (@import, url()). A template, unlike DOMParser's
// document, is not held to this page's policy, which forbids inline styles.
export function mailFrameDocument(body, allowImages) {
  const template = document.createElement('template');
  template.innerHTML = body;
  const doc = template.content;
  for (const el of doc.querySelectorAll('script, iframe, frame, object, embed, meta, link, base, form, title')) el.remove();
  let blocked = 0;
  for (const style of doc.querySelectorAll('style')) {
    if (!allowImages && /url\(\s*['"]?\s*https?:/i.test(style.textContent)) blocked++;
  }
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
  return { blocked, body: template.innerHTML };
}

// The frame of an HTML body, filled once the program's frame document has
// loaded; a new frame (with its own policy) when pictures are allowed.
function MailFrame({ frame, allowImages }) {
  const fill = (e) => {
    const d = e.currentTarget.contentDocument;
    // The frame's first, empty document (about:blank) carries this page's
    // policy, not the frame's: the message goes only into the frame's own.
    if (d && d.body && d.location.pathname === '/mail-frame.html' && d.body.dataset.filled !== '1') {
      d.body.innerHTML = frame.body;
      d.body.dataset.filled = '1';
    }
  };
  return html`<iframe class="mail-body" id="mail-body" key=${allowImages ? 'pictures' : 'plain'} title="Текст письма"
    sandbox="allow-same-origin" referrerpolicy="no-referrer" src=${'/mail-frame.html?pictures=' + (allowImages ? 1 : 0)} onLoad=${fill}></iframe>`;
}

export function MessageView({ id }) {
  const [m, setM] = useState(null);
  const [allowImages, setAllowImages] = useState(false);
  const [linking, setLinking] = useState(false);
  const [tasking, setTasking] = useState(false);
  const load = async () => {
    const e = await run('get_email', Number(id));
    if (!e) return notify('Письмо не найдено: возможно, его удалили', 'error');
    document.title = (e.subject || '(без темы)') + ' — Quillory';
    // Opening marks it read; the button must say so at once, or «Отметить
    // прочитанным» would offer what has just been done.
    if (!e.is_read && (await run('update_email_status', e.id, { is_read: true }))) e.is_read = true;
    setM(e);
  };
  // The other messages of its thread, read once the message is there.
  const threadId = m && m.thread_id;
  const others = useList('get_email_thread', [threadId], !!threadId).list;
  const thread = (others || []).filter((x) => x.id !== m.id);
  const removal = useRemove('delete_email', { done: () => 'Письмо удалено', after: () => navigate('#/mail') });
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
  const openAttachment = (a) => run('open_file_with_default_app', a.file_path);
  const saveAttachment = async (a) => {
    const file = await run('get_email_attachment', a.id);
    if (file) await saveFileAs(file.data, file.filename, file.content_type);
  };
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
      <button type="button" id="toggle-read" onClick=${() => flag('is_read', !m.is_read, m.is_read ? 'Письмо отмечено непрочитанным' : 'Письмо отмечено прочитанным')}>${m.is_read ? 'Отметить непрочитанным' : 'Отметить прочитанным'}</button>
      <button type="button" onClick=${() => setLinking(true)}>Связать с контрагентом</button>
      <button type="button" onClick=${() => setTasking(true)}>Создать задачу</button>
      ${m.folder !== 'trash' && html`<button type="button" onClick=${toTrash}>В корзину</button>`}
      <button type="button" class="danger" onClick=${() => removal.ask(m)}>Удалить</button>
    </div>
    <div class="card message">
      <dl class="message-head">
        <dt>От</dt><dd id="from">${m.from_name ? m.from_name + ' <' + m.from_email + '>' : m.from_email}</dd>
        ${to.length > 0 && html`<dt>Кому</dt><dd>${to.join(', ')}</dd>`}
        ${cc.length > 0 && html`<dt>Копия</dt><dd>${cc.join(', ')}</dd>`}
        <dt>Дата</dt><dd>${ruDateTime(m.date_sent || m.date_received)}</dd>
        ${m.linked_company_id && html`<dt>Контрагент</dt><dd><a href=${'#/companies/' + m.linked_company_id}>${m.company_name || 'Карточка'}</a>${m.contact_name ? ', ' + m.contact_name : ''}</dd>`}
      </dl>
      ${frame && frame.blocked > 0 && !allowImages && html`<p class="images-blocked" id="images-blocked">Картинки из интернета не загружены, чтобы отправитель не узнал о прочтении.
        <button type="button" class="link" onClick=${() => setAllowImages(true)}>Показать картинки в этом письме</button></p>`}
      ${frame ? html`<${MailFrame} frame=${frame} allowImages=${allowImages} />`
        : html`<pre class="mail-text" id="mail-text">${m.body_text}</pre>`}
      ${m.attachments && m.attachments.length > 0 && html`<ul class="attachments" id="attachments">
        ${m.attachments.map((a) => html`<li key=${a.id}><button type="button" class="link" title="Открыть в программе компьютера" onClick=${() => openAttachment(a)}>${a.filename}</button>
          <span class="muted"> ${sizeText(a.size || 0)}</span>
          <button type="button" class="link save-as" onClick=${() => saveAttachment(a)}>Сохранить как…</button>
          ${SCAN_NAME.test(a.filename || '') && html` <a class="recognise-attachment" href=${'#/payables/new?attachment=' + a.id + '&email=' + m.id}
            title="Счёт поставщика из письма: во входящие счета">Распознать счёт</a>`}</li>`)}
      </ul>`}
    </div>
    ${thread.length > 0 && html`<div class="card"><h2>Переписка</h2>
      <table class="grid clickable" id="thread"><tbody>${thread.map((t) => html`<tr key=${t.id} onClick=${() => navigate('#/mail/' + t.id)}>
        <td>${t.from_name || t.from_email}</td><td><a href=${'#/mail/' + t.id}>${t.subject || '(без темы)'}</a></td><td>${ruDateTime(t.date_sent || t.date_received)}</td>
      </tr>`)}</tbody></table></div>`}
    ${removal.asking && html`<${Confirm} title="Удаление письма" text="Удалить письмо совсем? Отменить удаление будет нельзя."
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
    ${linking && html`<${LinkDialog} email=${m} onClose=${() => setLinking(false)} onDone=${() => { setLinking(false); load(); }} />`}
    ${tasking && html`<${TaskDialog} task=${{ title: m.subject || '', due_date: today(), email_id: m.id, company_id: m.linked_company_id }}
      onClose=${() => setTasking(false)} onDone=${() => setTasking(false)} />`}
  </section>`;
}

function LinkDialog({ email, onClose, onDone }) {
  const [companyId, setCompanyId] = useState(email.linked_company_id);
  const contacts = useList('get_contacts_by_company', [companyId], !!companyId).list || [];
  const [contactId, setContactId] = useState(email.linked_contact_id ? String(email.linked_contact_id) : '');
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
