// A table of invoices, each row opening its invoice: a counterparty's
// invoices on the card and on the invoices page, the recent ones with
// the buyer named.
import { html } from '../lib.js';
import { formatMoney } from '../numbers.js';
import { navigate } from './navigation.js';
import { ruDate } from './dates.js';
import { useSort } from './sorting.js';

export function InvoiceTable({ list, showBuyer, id = 'invoices' }) {
  const { sorted, head } = useSort(list);
  return html`<table class="grid clickable" id=${id}>
    <thead><tr>${head('number', 'Номер')}${head('date', 'Дата')}${showBuyer && head('buyer_name', 'Покупатель')}${head('total_amount', 'Сумма', 'num')}${head('vat_amount', 'НДС', 'num')}${head('total_with_vat', 'К оплате', 'num')}</tr></thead>
    <tbody>${sorted.map((i) => html`<tr key=${i.id} onClick=${() => navigate('#/invoices/' + i.id)}>
      <td><a href=${'#/invoices/' + i.id}>${i.number || '(без номера)'}</a></td><td>${ruDate(i.date)}</td>
      ${showBuyer && html`<td>${i.buyer_name}</td>`}
      <td class="num">${formatMoney(i.total_amount)}</td><td class="num">${formatMoney(i.vat_amount)}</td><td class="num">${formatMoney(i.total_with_vat)}</td>
    </tr>`)}</tbody>
  </table>`;
}
