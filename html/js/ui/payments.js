// Payments on the pages: the state of an invoice in words, the table of
// invoices with what is paid, and the payments of one invoice with
// «Добавить оплату».
import { html, useState, useEffect } from '../lib.js';
import { formatMoney, parseAmount, numberProblem } from '../numbers.js';
import { navigate } from './navigation.js';
import { ruDate, today } from './dates.js';
import { useSort } from './sorting.js';
import { run, notify } from './notices.js';

export const PAYMENT_STATUSES = [
  ['unpaid', 'Не оплачен'],
  ['partly_paid', 'Частично оплачен'],
  ['paid', 'Оплачен'],
  ['overpaid', 'Переплата'],
  ['overdue', 'Просрочен'],
];

// «Просрочен 12 дн.» wins over the payment state while something is owed.
export function statusText(r) {
  if (r.overdue_days > 0) return 'Просрочен ' + r.overdue_days + ' дн.';
  const found = PAYMENT_STATUSES.find(([k]) => k === r.payment_status);
  return found ? found[1] : '';
}

export function ReceivablesTable({ list, showBuyer, id = 'invoices' }) {
  const { sorted, head } = useSort(list);
  return html`<table class="grid clickable" id=${id}>
    <thead><tr>${head('number', 'Номер')}${head('date', 'Дата')}${showBuyer && head('buyer_name', 'Покупатель')}${head('total_with_vat', 'К оплате', 'num')}${head('paid_amount', 'Оплачено', 'num')}${head('due_date', 'Срок')}${head('overdue_days', 'Состояние')}</tr></thead>
    <tbody>${sorted.map((i) => html`<tr key=${i.id} data-status=${i.payment_status} onClick=${() => navigate('#/invoices/' + i.id)}>
      <td><a href=${'#/invoices/' + i.id}>${i.number || '(без номера)'}</a></td><td>${ruDate(i.date)}</td>
      ${showBuyer && html`<td>${i.buyer_name}</td>`}
      <td class="num">${formatMoney(i.total_with_vat)}</td><td class="num">${formatMoney(i.paid_amount)}</td>
      <td>${ruDate(i.due_date)}</td>
      <td class=${'status ' + (i.overdue_days > 0 ? 'overdue' : i.payment_status)}>${statusText(i)}</td>
    </tr>`)}</tbody>
  </table>`;
}

// The payments of a saved invoice, oldest first, with a small form to add
// one and a button to delete each. `onChange` is told after every change.
export function InvoicePayments({ invoiceId, total, onChange }) {
  const [list, setList] = useState(null);
  const [date, setDate] = useState(today());
  const [amount, setAmount] = useState('');
  const load = () => run('get_invoice_payments', invoiceId).then((l) => setList(l || []));
  useEffect(() => { load(); }, [invoiceId]);
  const paid = (list || []).reduce((s, p) => s + Math.round(p.amount * 100), 0) / 100;
  const add = async (e) => {
    e.preventDefault();
    const problem = numberProblem(amount, 'Сумма оплаты');
    if (problem) return notify(problem, 'error');
    const value = parseAmount(amount);
    if (!(value > 0)) return notify('Сумма оплаты должна быть больше нуля', 'error');
    const r = await run('add_payment', { invoice_id: invoiceId, date, amount: value });
    if (!r) return;
    notify('Оплата ' + formatMoney(value) + ' добавлена');
    setAmount('');
    await load();
    if (onChange) onChange();
  };
  const remove = async (p) => {
    if (!window.confirm('Удалить оплату ' + formatMoney(p.amount) + ' от ' + ruDate(p.date) + '?')) return;
    const r = await run('delete_payment', p.id);
    if (!r) return;
    await load();
    if (onChange) onChange();
  };
  return html`<div class="card" id="invoice-payments">
    <h2>Оплаты</h2>
    ${list && list.length === 0 && html`<p class="empty">Оплат по счёту пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid" id="payments-list">
      <thead><tr><th>Дата</th><th class="num">Сумма</th><th>Плательщик</th><th>Назначение</th><th></th></tr></thead>
      <tbody>${list.map((p) => html`<tr key=${p.id}>
        <td>${ruDate(p.date)}</td><td class="num">${formatMoney(p.amount)}</td><td>${p.payer_name}</td>
        <td>${p.purpose}${p.source === 'bank' ? html` <span class="muted">(выписка)</span>` : ''}</td>
        <td><button type="button" class="link danger" aria-label=${'Удалить оплату ' + formatMoney(p.amount)} onClick=${() => remove(p)}>×</button></td>
      </tr>`)}</tbody>
    </table>`}
    <p id="payments-summary">Оплачено ${formatMoney(paid)} из ${formatMoney(total)}${paid < total ? ', осталось ' + formatMoney(Math.round((total - paid) * 100) / 100) : paid > total ? ', переплата ' + formatMoney(Math.round((paid - total) * 100) / 100) : ''}</p>
    <form class="inline" onSubmit=${add} id="add-payment">
      <label>Дата <input type="date" name="payment_date" value=${date} onInput=${(e) => setDate(e.currentTarget.value)} /></label>
      <label>Сумма <input name="payment_amount" inputmode="decimal" value=${amount} placeholder="1 500,00" onInput=${(e) => setAmount(e.currentTarget.value)} /></label>
      <button type="submit">Добавить оплату</button>
    </form>
  </div>`;
}
