// A list of messages, each row opening its message (a draft opens in the
// compose form): one folder of a mailbox on the mail page, or the mail
// tied to one counterparty on its card.
import { html, useState } from '../lib.js';
import { navigate } from './navigation.js';
import { ruDateTime } from './dates.js';
import { useList, ListFailed } from './lists.js';
import { run } from './notices.js';

// The addresses of a message, stored as a JSON array; [] for anything else.
export function addresses(text) {
  try {
    const list = JSON.parse(text || '[]');
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}

// A paper clip drawn here: the emoji one is missing from many Linux fonts.
const CLIP = html`<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path fill="none" stroke="currentColor"
  stroke-width="1.4" stroke-linecap="round" d="M10.5 4.5 5.6 9.4a1.5 1.5 0 0 0 2.1 2.1l5-5a3 3 0 0 0-4.2-4.2l-5 5a4.5 4.5 0 0 0 6.4 6.4l4.2-4.2"/></svg>`;

// The list of one folder, or of the mail tied to one counterparty. The
// dot in front of a row says whether the message is read and turns it the
// other way; `onReadChange` hears of it (the folder counts change).
export function MailList({ accountId, folder, byCompany, onReadChange }) {
  const { list, failed, reload } = useList(byCompany ? 'get_emails_by_company' : 'get_emails',
    byCompany ? [byCompany, 50] : [accountId, folder, 100]);
  const [read, setRead] = useState({});
  if (failed) return html`<${ListFailed} onRetry=${reload} />`;
  if (!list) return null;
  const isRead = (m) => (m.id in read ? read[m.id] : !!m.is_read);
  const toggle = async (e, m) => {
    e.stopPropagation();
    const next = !isRead(m);
    if (await run('update_email_status', m.id, { is_read: next })) {
      setRead((r) => ({ ...r, [m.id]: next }));
      if (onReadChange) onReadChange();
    }
  };
  if (list.length === 0) return html`<p class="empty">${byCompany ? 'Писем, связанных с этим контрагентом, пока нет' : 'В этой папке писем нет'}</p>`;
  const open = (m) => navigate(folder === 'drafts' ? '#/mail/compose?draft=' + m.id : '#/mail/' + m.id);
  return html`<table class="grid clickable mail-list" id="mail-list">
    <thead><tr><th><span class="visually-hidden">Прочитано</span></th><th></th><th>${folder === 'sent' || folder === 'drafts' ? 'Кому' : 'От кого'}</th><th>Тема</th><th>Дата</th>${!byCompany && html`<th>Контрагент</th>`}</tr></thead>
    <tbody>${list.map((m) => html`<tr key=${m.id} class=${isRead(m) ? '' : 'unread'} onClick=${() => open(m)}>
      <td class="read-cell"><button type="button" class="read-toggle" aria-pressed=${!isRead(m)}
        title=${isRead(m) ? 'Прочитано. Нажмите, чтобы отметить непрочитанным' : 'Не прочитано. Нажмите, чтобы отметить прочитанным'}
        aria-label=${isRead(m) ? 'Отметить непрочитанным' : 'Отметить прочитанным'}
        onClick=${(e) => toggle(e, m)}>${isRead(m) ? '○' : '●'}</button></td>
      <td class="marks">${m.is_starred ? '★' : ''}${m.is_important ? '!' : ''}${m.attachments_count ? html`<span class="clip" title="Есть вложения" aria-label="Есть вложения">${CLIP}</span>` : ''}</td>
      <td>${folder === 'sent' || folder === 'drafts' ? addresses(m.to_emails).join(', ') : m.from_name || m.from_email}</td>
      <td><a href=${'#/mail/' + m.id} onClick=${(e) => { e.preventDefault(); e.stopPropagation(); open(m); }}>${m.subject || '(без темы)'}</a></td>
      <td>${ruDateTime(m.date_sent || m.date_received)}</td>
      ${!byCompany && html`<td>${m.linked_company_id ? html`<a href=${'#/companies/' + m.linked_company_id} onClick=${(e) => e.stopPropagation()}>${m.company_name || 'Карточка'}</a>` : ''}</td>`}
    </tr>`)}</tbody>
  </table>`;
}
