// «Выписка банка»: a statement file in, what was matched and what was not,
// the invoice picked for a payment nobody matched; and the overview of the
// start page: what is owed to us and by us, what is overdue, what came in.
import { html, useState, useEffect } from '../lib.js';
import { formatMoney, plural } from '../numbers.js';
import { run, notify, FileButton, handOver, ruDate, statusText, navigate, documentMailLink, DocumentSendings } from '../ui/index.js';

// A payment nobody matched, with the open invoices to pick from.
function UnmatchedRow({ p, open, onMatched }) {
  const [choice, setChoice] = useState('');
  const match = async () => {
    if (!choice) return notify('Выберите счёт для этой оплаты', 'error');
    const r = await run('match_payment', p.id, Number(choice));
    if (!r) return;
    const inv = open.find((i) => String(i.id) === choice);
    notify('Оплата ' + formatMoney(p.amount) + ' отнесена к счёту № ' + (inv ? inv.number : choice));
    onMatched();
  };
  return html`<tr data-payment=${p.id}>
    <td>${ruDate(p.date)}</td><td>${p.payer_name}${p.payer_inn && html`<br/><span class="muted">ИНН ${p.payer_inn}</span>`}</td>
    <td class="num">${formatMoney(p.amount)}</td><td>${p.purpose}</td>
    <td class="nowrap"><select class="pick-invoice" name=${'invoice_for_' + p.id} value=${choice} onChange=${(e) => setChoice(e.currentTarget.value)}>
        <option value="">— счёт —</option>
        ${open.map((i) => html`<option value=${String(i.id)}>№ ${i.number} от ${ruDate(i.date)}, ${i.buyer_name}, ${formatMoney(i.total_with_vat - i.paid_amount)}</option>`)}
      </select>
      <button type="button" onClick=${match}>Отнести</button></td>
  </tr>`;
}

export function StatementPage() {
  const [result, setResult] = useState(null);
  const [unmatched, setUnmatched] = useState(null);
  const [open, setOpen] = useState([]);
  const [busy, setBusy] = useState(false);
  const refresh = () => {
    run('get_unmatched_payments').then((l) => setUnmatched(l || []));
    run('get_receivables', null).then((l) => setOpen((l || []).filter((i) => i.payment_status === 'unpaid' || i.payment_status === 'partly_paid')));
  };
  useEffect(() => {
    document.title = 'Выписка банка — Quillory';
    refresh();
  }, []);
  const take = async (file) => {
    setBusy(true);
    try {
      const path = await handOver(file);
      if (!path) return;
      const r = await run('import_bank_statement', path);
      if (!r) return;
      setResult(r);
      const paidOut = (r.outgoing_matched || []).length;
      const outText = paidOut ? '; списаний по счетам поставщиков: ' + paidOut : '';
      if (r.incoming > 0 && r.skipped_duplicates === r.incoming && !paidOut) {
        notify('Эта выписка уже загружена: новых поступлений в ней нет', 'info');
      } else {
        const stored = r.matched.length + r.unmatched.length;
        notify('Загружено ' + stored + ' ' + plural(stored, ['поступление', 'поступления', 'поступлений']) + ', разнесено ' + r.matched.length + outText);
      }
      refresh();
    } finally {
      setBusy(false);
    }
  };
  return html`<section class="page">
    <h1 class="page-title">Выписка банка</h1>
    <div class="card">
      <${FileButton} id="statement-file" label="Загрузить выписку" accept=".txt" disabled=${busy} onFile=${take} />
      <span class="muted"> Файл выгрузки из банк-клиента в формате 1С (kl_to_1c.txt). Можно перетащить на кнопку.</span>
      ${result && html`<p id="statement-summary">Документов в файле: ${result.documents}, поступлений на ваш счёт: ${result.incoming},
        разнесено по счетам: ${result.matched.length}, не разнесено: ${result.unmatched.length}${result.skipped_duplicates ? ', уже были загружены раньше: ' + result.skipped_duplicates : ''}.
        ${result.outgoing > 0 && html` Списаний с вашего счёта: ${result.outgoing}, из них оплачено по счетам поставщиков: ${result.outgoing_matched.length}${result.outgoing_skipped_duplicates ? ', уже были загружены раньше: ' + result.outgoing_skipped_duplicates : ''}.`}</p>`}
    </div>
    ${result && result.matched.length > 0 && html`<div class="card"><h2>Разнесено по счетам</h2>
      <table class="grid clickable" id="statement-matched">
        <thead><tr><th>Счёт</th><th class="num">Сумма</th></tr></thead>
        <tbody>${result.matched.map((m) => html`<tr key=${m.payment_id} onClick=${() => navigate('#/invoices/' + m.invoice_id)}>
          <td><a href=${'#/invoices/' + m.invoice_id}>№ ${m.invoice_number}</a></td><td class="num">${formatMoney(m.amount)}</td></tr>`)}</tbody>
      </table></div>`}
    ${result && result.outgoing > 0 && html`<div class="card"><h2>Списания</h2>
      ${result.outgoing_matched.length > 0 && html`<table class="grid clickable" id="statement-paid-out">
        <thead><tr><th>Счёт поставщика</th><th class="num">Сумма</th></tr></thead>
        <tbody>${result.outgoing_matched.map((m) => html`<tr key=${m.payment_id} onClick=${() => navigate('#/payables/' + m.supplier_invoice_id)}>
          <td><a href=${'#/payables/' + m.supplier_invoice_id}>№ ${m.invoice_number}</a></td><td class="num">${formatMoney(m.amount)}</td></tr>`)}</tbody>
      </table>`}
      ${result.outgoing_unmatched.length > 0 && html`<p class="muted">Не относятся ни к одному входящему счёту (налоги, зарплата, счёт ещё не внесён) и не сохранены:
        внесите счёт во <a href="#/payables">«Входящие счета»</a> и загрузите выписку ещё раз.</p>
        <table class="grid" id="statement-out-unmatched">
        <thead><tr><th>Дата</th><th>Получатель</th><th class="num">Сумма</th><th>Назначение</th></tr></thead>
        <tbody>${result.outgoing_unmatched.map((p, k) => html`<tr key=${k}><td>${ruDate(p.date)}</td>
          <td>${p.payee_name}${p.payee_inn && html`<br/><span class="muted">ИНН ${p.payee_inn}</span>`}</td>
          <td class="num">${formatMoney(p.amount)}</td><td>${p.purpose}</td></tr>`)}</tbody>
      </table>`}
    </div>`}
    <div class="card"><h2>Не разнесённые оплаты</h2>
      ${unmatched && unmatched.length === 0 && html`<p class="empty">Все оплаты отнесены к счетам</p>`}
      ${unmatched && unmatched.length > 0 && html`<table class="grid" id="statement-unmatched">
        <thead><tr><th>Дата</th><th>Плательщик</th><th class="num">Сумма</th><th>Назначение</th><th>Счёт</th></tr></thead>
        <tbody>${unmatched.map((p) => html`<${UnmatchedRow} key=${p.id} p=${p} open=${open} onMatched=${refresh} />`)}</tbody>
      </table>`}
    </div>
  </section>`;
}

// The start page's overview: each line opens its invoice.
export function Overview() {
  const [owed, setOwed] = useState(null);
  const [owing, setOwing] = useState([]);
  const [recent, setRecent] = useState([]);
  const [unmatched, setUnmatched] = useState([]);
  useEffect(() => {
    run('get_receivables', null).then((l) => setOwed(l || []));
    run('get_payables', null).then((l) => setOwing(l || []));
    // Money received; what we paid out shows on its supplier's invoice.
    run('get_recent_payments', 7).then((l) => setRecent((l || []).filter((p) => p.direction !== 'out')));
    run('get_unmatched_payments').then((l) => setUnmatched(l || []));
  }, []);
  if (!owed) return null;
  const open = owed.filter((i) => i.payment_status === 'unpaid' || i.payment_status === 'partly_paid');
  const overdue = owed.filter((i) => i.overdue_days > 0).sort((a, b) => b.overdue_days - a.overdue_days);
  const owingOpen = owing.filter((i) => i.payment_status === 'unpaid' || i.payment_status === 'partly_paid');
  const owingLate = owing.filter((i) => i.overdue_days > 0).sort((a, b) => b.overdue_days - a.overdue_days);
  const owingKopecks = owingOpen.reduce((s, i) => s + Math.round(i.total_amount * 100) - Math.round(i.paid_amount * 100), 0);
  const kopecks = open.reduce((s, i) => s + Math.round(i.total_with_vat * 100) - Math.round(i.paid_amount * 100), 0);
  return html`<div class="card overview" id="overview">
    <h2>Нам должны</h2>
    <p id="owed-total"><b>${formatMoney(kopecks / 100)}</b> по ${open.length} ${plural(open.length, ['счёту', 'счетам', 'счетам'])}</p>
    <h3>Просроченные счета</h3>
    ${overdue.length === 0 ? html`<p class="empty">Просроченных счетов нет</p>` : html`<ul id="overdue-list">
      ${overdue.map((i) => html`<li key=${i.id} data-overdue=${i.id}><a href=${'#/invoices/' + i.id}>№ ${i.number} от ${ruDate(i.date)}</a>, ${i.buyer_name}: ${formatMoney(i.total_with_vat - i.paid_amount)}, ${statusText(i).toLowerCase()}
        <button type="button" class="link" data-remind=${i.id} title="Письмо с напоминанием и счётом во вложении: адрес и текст можно проверить перед отправкой"
          onClick=${() => navigate(documentMailLink('invoice', i.id, '#/', 'reminder'))}>Напомнить</button>
        <${DocumentSendings} kind="invoice" id=${i.id} /></li>`)}</ul>`}
    <h3>Оплаты за 7 дней</h3>
    ${recent.length === 0 ? html`<p class="empty">Оплат за неделю не было</p>` : html`<ul id="recent-payments">
      ${recent.map((p) => html`<li key=${p.id}>${ruDate(p.date)} — ${formatMoney(p.amount)}${p.payer_name && ', ' + p.payer_name}${p.invoice_id
        ? html`, <a href=${'#/invoices/' + p.invoice_id}>счёт № ${p.invoice_number}</a>` : html`, <a href="#/statement">не разнесена</a>`}</li>`)}</ul>`}
    <h3>Не разнесённые оплаты</h3>
    ${unmatched.length === 0 ? html`<p class="empty">Нет</p>`
      : html`<p id="unmatched-count"><a href="#/statement">${unmatched.length} ${plural(unmatched.length, ['оплата', 'оплаты', 'оплат'])} на ${formatMoney(unmatched.reduce((s, p) => s + Math.round(p.amount * 100), 0) / 100)} ждут счёта</a></p>`}
    <h2>Мы должны</h2>
    <p id="owing-total"><b>${formatMoney(owingKopecks / 100)}</b> по ${owingOpen.length} ${plural(owingOpen.length, ['счёту', 'счетам', 'счетам'])} поставщиков</p>
    ${owingLate.length > 0 && html`<ul id="owing-overdue">
      ${owingLate.map((i) => html`<li key=${i.id}><a href=${'#/payables/' + i.id}>№ ${i.number} от ${ruDate(i.date)}</a>, ${i.supplier_name}: ${formatMoney(i.total_amount - i.paid_amount)}, ${statusText(i).toLowerCase()}</li>`)}</ul>`}
  </div>`;
}
