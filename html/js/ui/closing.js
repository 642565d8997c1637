// Closing documents (the act and the УПД) of an invoice: making one, its
// PDF, removing it; and the list of a counterparty's closing documents.
import { html, useState, useEffect } from '../lib.js';
import { run, notify } from './notices.js';
import { Field, Select } from './forms.js';
import { Dialog, Confirm } from './dialogs.js';
import { downloadBase64 } from './files.js';
import { today, ruDate } from './dates.js';
import { useList, useRemove, ListFailed } from './lists.js';
import { formatMoney } from '../numbers.js';
import { SendByMail, DocumentSendings } from './document_mail.js';

const KIND_NAMES = { act: 'Акт', upd: 'УПД' };
export const UPD_STATUSES = [
  ['1', '1 — со счётом-фактурой'],
  ['2', '2 — без счёта-фактуры'],
];

export function closingTitle(d) {
  return KIND_NAMES[d.kind] + ' № ' + d.number + ' от ' + ruDate(d.date);
}

export async function downloadClosing(d) {
  const r = await run('export_closing_document_to_pdf', d.id);
  if (r) downloadBase64(r.data, r.filename, 'application/pdf');
}

// The dialog of a new act or УПД: the number offered by the program's
// numbering for the date, today's date, and for a УПД the status the
// settings suggest (1 for a VAT payer, 2 for a company exempt from VAT).
function NewClosing({ kind, invoiceId, onDone, onClose }) {
  const [v, setV] = useState({ number: '', date: today(), upd_status: '1' });
  const set = (k, x) => setV((old) => ({ ...old, [k]: x }));
  useEffect(() => {
    (async () => {
      const [number, settings] = await Promise.all([run('get_next_closing_document_number', kind, v.date), run('get_settings')]);
      setV((old) => ({ ...old, number: old.number || number || '', upd_status: settings && settings.vat_payer === false ? '2' : '1' }));
    })();
  }, []);
  const submit = async (e) => {
    e.preventDefault();
    if (!v.date) return notify('Заполните обязательное поле «Дата»', 'error');
    const data = { invoice_id: invoiceId, kind, number: v.number.trim(), date: v.date };
    if (kind === 'upd') data.upd_status = Number(v.upd_status);
    const r = await run('create_closing_document', data);
    if (!r) return;
    notify((kind === 'act' ? 'Акт' : 'УПД') + ' № ' + r.number + ' создан');
    onDone();
  };
  return html`<${Dialog} title=${kind === 'act' ? 'Новый акт' : 'Новый УПД'} onClose=${onClose}>
    <form class="form" onSubmit=${submit} noValidate id="closing-form">
      <${Field} label="Номер" name="closing_number" value=${v.number} onInput=${(x) => set('number', x)}
        hint="Предложен по формату из настроек; пустой — следующий по порядку" />
      <${Field} label="Дата" name="closing_date" type="date" required value=${v.date} onInput=${(x) => set('date', x)} />
      ${kind === 'upd' && html`<${Select} label="Статус УПД" name="upd_status" value=${v.upd_status}
        options=${UPD_STATUSES} onChange=${(x) => set('upd_status', x)} />`}
      <div class="actions">
        <button type="submit" class="primary">Создать</button>
        <button type="button" onClick=${onClose}>Отмена</button>
      </div>
    </form>
  <//>`;
}

// On the invoice card: its acts and УПД. Made from the saved invoice, so
// the buttons wait while the form holds unsaved changes.
export function InvoiceClosingDocuments({ invoiceId, changed }) {
  const { list, failed, reload } = useList('get_closing_documents_by_invoice', [invoiceId], !!invoiceId);
  const [making, setMaking] = useState(null);
  const removal = useRemove('delete_closing_document', { done: (d) => closingTitle(d) + ' удалён', after: reload });
  const hint = changed ? 'Сначала сохраните счёт' : '';
  return html`<div class="card" id="closing-documents">
    <h2>Закрывающие документы</h2>
    <div class="toolbar">
      <button type="button" id="make-act" disabled=${changed} title=${hint} onClick=${() => setMaking('act')}>Создать акт</button>
      <button type="button" id="make-upd" disabled=${changed} title=${hint} onClick=${() => setMaking('upd')}>Создать УПД</button>
    </div>
    ${failed && html`<${ListFailed} onRetry=${reload} />`}
    ${list && list.length === 0 && html`<p class="empty">По этому счёту актов и УПД пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid" id="invoice-closing">
      <thead><tr><th>Документ</th><th>Статус</th><th></th></tr></thead>
      <tbody>${list.map((d) => html`<tr key=${d.id} data-closing=${d.id}>
        <td>${closingTitle(d)}</td>
        <td>${d.kind === 'upd' ? 'Статус ' + d.upd_status : ''}</td>
        <td class="row-actions"><button type="button" class="link" onClick=${() => downloadClosing(d)}>Скачать PDF</button>
          <${SendByMail} link kind="closing" id=${d.id} back=${'#/invoices/' + invoiceId} />
          <button type="button" class="link danger" onClick=${() => removal.ask(d)}>Удалить</button>
          <${DocumentSendings} kind="closing" id=${d.id} /></td>
      </tr>`)}</tbody>
    </table>`}
    ${making && html`<${NewClosing} kind=${making} invoiceId=${invoiceId} onClose=${() => setMaking(null)}
      onDone=${() => { setMaking(null); reload(); }} />`}
    ${removal.asking && html`<${Confirm} title="Удаление документа" text=${'Удалить ' + closingTitle(removal.asking) + '?'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </div>`;
}

// On the counterparty card: every act and УПД made from its invoices.
export function CompanyClosingDocuments({ companyId }) {
  const { list, failed, reload } = useList('get_closing_documents_by_company', [companyId], !!companyId);
  if (failed) return html`<${ListFailed} onRetry=${reload} />`;
  if (!list) return null;
  if (list.length === 0) return html`<p class="empty">Актов и УПД по счетам этого контрагента пока нет</p>`;
  return html`<table class="grid" id="company-closing">
    <thead><tr><th>Документ</th><th>Статус</th><th>Счёт</th><th class="num">Сумма</th><th></th></tr></thead>
    <tbody>${list.map((d) => html`<tr key=${d.id}>
      <td>${closingTitle(d)}</td>
      <td>${d.kind === 'upd' ? 'Статус ' + d.upd_status : ''}</td>
      <td><a href=${'#/invoices/' + d.invoice_id}>№ ${d.invoice_number} от ${ruDate(d.invoice_date)}</a></td>
      <td class="num">${formatMoney(d.invoice_total)}</td>
      <td class="row-actions"><button type="button" class="link" onClick=${() => downloadClosing(d)}>Скачать PDF</button></td>
    </tr>`)}</tbody>
  </table>`;
}
