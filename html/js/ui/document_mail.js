// Documents by e-mail: the button that opens the compose page on a
// document's letter, and the line that says when and to whom it went.
import { html } from '../lib.js';
import { navigate } from './navigation.js';
import { useList } from './lists.js';
import { ruDate } from './dates.js';

// The compose page's address for a document's letter; `back` is the page
// the user returns to after sending.
export function documentMailLink(kind, id, back, purpose = 'document') {
  const q = new URLSearchParams({ doc: kind, id: String(id), back });
  if (purpose !== 'document') q.set('purpose', purpose);
  return '#/mail/compose?' + q.toString();
}

export function SendByMail({ kind, id, back, disabled, hint, label = 'Отправить по почте', link = false }) {
  return html`<button type="button" class=${link ? 'link' : ''} data-send-mail=${kind + '-' + id} disabled=${disabled}
    title=${hint || ''} onClick=${() => navigate(documentMailLink(kind, id, back))}>${label}</button>`;
}

// «Отправлен 12.03.2026 на buh@romashka.ru» and «Напоминание отправлено …»:
// the latest of each, with how many times when more than once.
export function DocumentSendings({ kind, id }) {
  const { list } = useList('get_document_sendings', [kind, id], !!id);
  if (!list || list.length === 0) return null;
  const line = (purpose, text) => {
    const all = list.filter((s) => s.purpose === purpose);
    if (all.length === 0) return null;
    const last = all[0];
    return html`<span class=${'sent-note ' + purpose} data-sent=${purpose}>${text} ${ruDate(last.sent_at)} на ${last.sent_to}${
      all.length > 1 ? ' (всего отправок: ' + all.length + ')' : ''}</span>`;
  };
  return html`<p class="sendings" data-sendings=${kind + '-' + id}>
    ${line('document', 'Отправлен')}
    ${line('reminder', 'Напоминание отправлено')}
  </p>`;
}
