// A table of invoices, each row opening its invoice: a counterparty's
// invoices on the card and on the invoices page, the recent ones with
// the buyer named.
import { html } from '../lib.js';
import { formatMoney } from '../numbers.js';
import { navigate } from './navigation.js';
import { ruDate } from './dates.js';

export function InvoiceTable({ list, showBuyer, id = 'invoices' }) {
  return html`<table class="grid clickable" id=${id}>
    <thead><tr><th>Номер</th><th>Дата</th>${showBuyer && html`<th>Покупатель</th>`}<th class="num">Сумма</th><th class="num">НДС</th><th class="num">К оплате</th></tr></thead>
    <tbody>${list.map((i) => html`<tr key=${i.id} onClick=${() => navigate('#/invoices/' + i.id)}>
      <td><a href=${'#/invoices/' + i.id}>${i.number || '(без номера)'}</a></td><td>${ruDate(i.date)}</td>
      ${showBuyer && html`<td>${i.buyer_name}</td>`}
      <td class="num">${formatMoney(i.total_amount)}</td><td class="num">${formatMoney(i.vat_amount)}</td><td class="num">${formatMoney(i.total_with_vat)}</td>
    </tr>`)}</tbody>
  </table>`;
}
