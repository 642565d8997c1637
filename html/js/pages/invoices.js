// Счета: invoices of a counterparty and the invoice form. The program
// stores what the page sends, so the page computes every amount and VAT
// figure and proposes the number.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, useFirstField, Field, CompanyPicker, Confirm, checkRequired, downloadBase64, today, navigate,
  VAT_RATES, setDirty, loadCompanies, forgetCompanies, FileButton, useAiEnabled, AiOff, useRecognise, useList, useRemove,
  InvoiceTable, foldText, ruDate, isoDate, NumberInput, InvoiceClosingDocuments,
  ReceivablesTable, InvoicePayments, PAYMENT_STATUSES, Select, SendByMail, DocumentSendings, handOver,
} from '../ui/index.js';
import { RECOGNISED_KEY } from './payables.js';
import {
  parseNumber, parseAmount, numberProblem, formatMoney, formatNumber, lineFigures, invoiceTotals,
} from '../numbers.js';

// The counterparties invoiced last, newest first, kept in this browser so
// that the list opens on them: the program lists invoices only per
// counterparty.
const RECENT_KEY = 'quillory.recentInvoiceCompanies';
function recentCompanies() {
  try { return JSON.parse(localStorage.getItem(RECENT_KEY)) || []; } catch (e) { return []; }
}
function rememberInvoice(companyId) {
  const list = [companyId, ...recentCompanies().filter((c) => c !== companyId)].slice(0, 5);
  localStorage.setItem(RECENT_KEY, JSON.stringify(list));
}

// A counterparty's invoices with what is paid on them, or every invoice in
// one payment state when a state is chosen.
function useReceivables(companyId, status) {
  const [list, setList] = useState(null);
  useEffect(() => {
    if (!companyId && !status) return setList(null);
    const filter = { status: status || '' };
    if (companyId && !status) filter.company_id = companyId;
    run('get_receivables', filter).then((l) => setList(l || []));
  }, [companyId, status]);
  return list;
}

export function InvoicesPage({ company }) {
  const [companyId, setCompanyId] = useState(company ? Number(company) : recentCompanies()[0] || null);
  const [status, setStatus] = useState('');
  const list = useReceivables(companyId, status);
  const [recent, setRecent] = useState([]);
  useEffect(() => {
    document.title = 'Счета — Quillory';
    Promise.all(recentCompanies().map((c) => run('get_recent_invoices', c, 10))).then((lists) => {
      setRecent(lists.flatMap((l) => l || []).sort((a, b) => b.id - a.id).slice(0, 10));
    });
  }, []);
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Счета</h1>
      <a class="button primary" href=${'#/invoices/new' + (companyId ? '?company=' + companyId : '')}>Новый счёт</a>
    </div>
    <div class="card">
      <div class="toolbar"><${CompanyPicker} label="Счета контрагента" value=${companyId} onPick=${(c) => { setCompanyId(c.id); setStatus(''); }} />
        <${Select} label="Оплата" name="payment_status" value=${status} onChange=${setStatus}
          options=${[['', companyId ? 'Все счета контрагента' : 'Все'], ...PAYMENT_STATUSES.map(([k, t]) => [k, t + ' (все контрагенты)'])]} /></div>
      ${!companyId && !status && html`<p class="empty">Выберите контрагента, чтобы увидеть его счета, или выставьте новый счёт.</p>`}
      ${list && list.length === 0 && html`<p class="empty">${status ? 'Таких счетов нет' : 'У этого контрагента счетов пока нет'}</p>`}
      ${list && list.length > 0 && html`<${ReceivablesTable} list=${list} showBuyer=${!!status} />`}
    </div>
    ${recent.length > 0 && html`<div class="card"><h2>Недавние счета</h2><${InvoiceTable} list=${recent} showBuyer id="recent-invoices" /></div>`}
  </section>`;
}

const SUPPLIER_KEYS = [
  ['supplier_name', 'company_name'], ['supplier_inn', 'company_inn'], ['supplier_kpp', 'company_kpp'],
  ['supplier_address', 'company_address'], ['supplier_phone', 'company_phone'], ['bank_name', 'bank_name'],
  ['bank_bik', 'bank_bik'], ['bank_corr_account', 'bank_corr_account'], ['bank_settlement_account', 'bank_settlement_account'],
];

// The due date proposed for an invoice dated `date`: that many days later.
function dueDateFrom(date, days) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date || '');
  if (!m) return '';
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + days);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
}

function blankLine(rate) {
  return { product_id: null, product_name: '', quantity: '1', unit: 'шт', price: '', vat_rate: String(rate), description: '' };
}

export function InvoiceForm({ id, companyId }) {
  const isNew = id === 'new';
  const form = useForm(null);
  const products = useList('get_products').list || [];
  const [defaultRate, setDefaultRate] = useState(22);
  const [offer, setOffer] = useState(null);
  const [foreign, setForeign] = useState(null);
  const [ours, setOurs] = useState({ inn: '', name: '' });
  const [twins, setTwins] = useState([]);
  const [asking, setAsking] = useState(false);
  const [dueDays, setDueDays] = useState(5);
  const aiOn = useAiEnabled();
  useEffect(() => {
    document.title = (isNew ? 'Новый счёт' : 'Счёт') + ' — Quillory';
    (async () => {
      const settings = (await run('get_settings')) || {};
      const rate = settings.default_vat_rate ?? 22;
      setDueDays(Number(settings.invoice_due_days ?? 5));
      setDefaultRate(rate);
      setOurs({ inn: String(settings.company_inn || '').trim(), name: foldText(String(settings.company_name || '').trim()) });
      if (!isNew) {
        const inv = await run('get_invoice', Number(id));
        if (!inv) {
          notify('Счёт не найден: возможно, его удалили', 'error');
          return;
        }
        document.title = 'Счёт ' + inv.number + ' — Quillory';
        inv.items = inv.items.map((i) => ({ ...i, quantity: formatNumber(i.quantity), price: formatNumber(i.price), vat_rate: String(i.vat_rate) }));
        inv.vat_on_top = Math.abs(inv.total_with_vat - inv.total_amount) > 0.004;
        form.reset(inv);
        return;
      }
      const inv = { company_id: null, number: '', date: today(), foundation: '', status: 'draft', vat_on_top: false, items: [blankLine(rate)] };
      inv.due_date = dueDateFrom(inv.date, Number(settings.invoice_due_days ?? 5));
      for (const [k, s] of SUPPLIER_KEYS) inv[k] = settings[s] || '';
      // The program numbers over all invoices; the page sees them only per
      // counterparty and would offer numbers already taken.
      inv.number = (await run('get_next_invoice_number', inv.date)) || '';
      if (companyId) {
        const c = await run('get_company', Number(companyId));
        if (c) Object.assign(inv, buyerOf(c));
      }
      form.reset(inv);
    })();
  }, [id]);
  const v = form.values;
  // A number already used this year is said at once, and asked about on
  // saving: repeats happen by mistake, but sometimes on purpose (a
  // corrected invoice under the same number), so they are not refused.
  const numberKey = v ? [v.number, v.date, v.id ?? null].join('|') : null;
  useEffect(() => {
    if (!v) return undefined;
    let live = true;
    const timer = setTimeout(async () => {
      const found = String(v.number || '').trim() ? await run('get_invoices_with_number', v.number, v.date, v.id ?? null) : [];
      if (live) setTwins(found || []);
    }, 200);
    return () => { live = false; clearTimeout(timer); };
  }, [numberKey]);
  const lines = v ? v.items.map((l) => ({ ...l, q: parseNumber(l.quantity), p: parseAmount(l.price), r: parseNumber(l.vat_rate) })) : [];
  const totals = useMemo(() => invoiceTotals(lines.map((l) => ({ quantity: l.q, price: l.p, vat_rate: l.r })), v && v.vat_on_top),
    [v]);

  // A recognised scan fills the form for checking; nothing is saved until
  // the user presses «Сохранить». A scanned invoice is nearly always a
  // supplier's bill to us: its issuer is the supplier, never our buyer, and
  // its number is the supplier's, never ours. Only a scan of our own
  // invoice (issued under our INN) gives its number and date.
  const recognition = useRecognise('ai_process_invoice', async (r, file) => {
    const d = r.data || {};
    const q = d.requisites || {};
    const next = { ...v };
    const inn = String(q.inn || '').trim();
    const name = String(q.organization_name || '').trim();
    const ourOwn = inn ? inn === ours.inn : !!name && foldText(name) === ours.name;
    const number = String(d.invoice_number ?? '').trim();
    const iso = isoDate(d.invoice_date);
    if (ourOwn) {
      if (number) next.number = number;
      if (iso) next.date = iso;
    }
    if (Array.isArray(d.items) && d.items.length) {
      next.items = d.items.map((i) => ({
        ...blankLine(defaultRate), product_name: i.name || '', quantity: formatNumber(Number(i.quantity) || 0),
        unit: i.unit || 'шт', price: formatNumber(Number(i.price) || 0), vat_rate: String(d.has_vat === false ? 0 : (i.vat_rate ?? defaultRate)),
      }));
    }
    next.vat_on_top = !!d.has_vat && Number(d.total_with_vat) - Number(d.total_amount) > 0.004;
    form.reset(next);
    form.touch();
    if (ourOwn) {
      setForeign(null);
      setOffer(null);
      notify('Распознан ваш счёт' + (number ? ' № ' + number : '') + '. Выберите покупателя, проверьте данные и сохраните.');
      return;
    }
    const found = inn ? (await loadCompanies(true)).find((c) => (c.inn || '').trim() === inn) : null;
    setForeign({ name: found ? found.name : name, inn, number, date: iso || String(d.invoice_date || ''), total: Number(d.total_with_vat) || 0,
      company: found || null, data: d, file });
    setOffer(!found && (name || inn) ? q : null);
    notify('Распознан счёт поставщика' + (name ? ' «' + name + '»' : '') + (number ? ' № ' + number : '')
      + ': поставщик не подставлен покупателем, его номер не стал номером вашего счёта. Строки перенесены для проверки.');
  });
  const removal = useRemove('delete_invoice', {
    done: (i) => 'Счёт № ' + i.number + ' удалён',
    after: (i) => {
      form.reset(v);
      navigate('#/invoices?company=' + i.company_id);
    },
  });
  const firstField = useFirstField(isNew && !!v);
  if (!v) return html`<section class="page"><h1 class="page-title">Счёт</h1></section>`;

  const setLine = (index, patch) => {
    form.set('items', v.items.map((l, i) => (i === index ? { ...l, ...patch } : l)));
  };
  // The new line takes the cursor in its name, ready to be typed.
  const addLine = () => {
    const index = v.items.length;
    form.set('items', [...v.items, blankLine(defaultRate)]);
    requestAnimationFrame(() => {
      const input = document.querySelector('[name="name_' + index + '"]');
      if (input) input.focus();
    });
  };
  const pickProduct = (index, productId) => {
    if (!productId) return setLine(index, { product_id: null });
    const p = products.find((x) => String(x.id) === productId);
    setLine(index, { product_id: p.id, product_name: p.name, unit: p.unit, price: formatNumber(p.price), vat_rate: String(p.vat_rate) });
  };

  const save = async (e) => {
    if (e) e.preventDefault();
    if (!v.company_id) {
      notify('Выберите покупателя', 'error');
      const input = document.querySelector('[name="company_search"]');
      if (input) input.focus();
      return;
    }
    if (!checkRequired(v, [['number', 'Номер'], ['date', 'Дата']])) return;
    if (lines.length === 0) {
      notify('Добавьте в счёт хотя бы одну строку', 'error');
      return;
    }
    for (let i = 0; i < lines.length; i++) {
      const l = lines[i];
      if (!l.product_name.trim()) return notify('Строка ' + (i + 1) + ': заполните наименование', 'error');
      const row = 'Строка ' + (i + 1);
      const unclear = numberProblem(l.quantity, row + ', количество', '1,5') || (l.p === null && numberProblem(l.price, row + ', цена'));
      if (unclear) {
        const input = document.querySelector('[name="' + (l.q === null ? 'quantity_' : 'price_') + i + '"]');
        if (input) input.focus();
        return notify(unclear, 'error');
      }
      if (l.q <= 0) return notify(row + ': количество должно быть больше нуля, например 1,5', 'error');
      if (l.p < 0) return notify(row + ': цена не может быть отрицательной', 'error');
    }
    if (twins.length && !asking) {
      setAsking(true);
      return;
    }
    setAsking(false);
    const items = lines.map((l) => ({
      product_id: l.product_id ?? null, product_name: l.product_name.trim(), quantity: l.q, unit: l.unit, price: l.p,
      amount: lineFigures(l.q, l.p, l.r, v.vat_on_top).amount, vat_rate: l.r ?? 0, description: l.description || '',
    }));
    const data = { ...v, items, ...totals };
    delete data.vat_on_top;
    if (isNew) {
      const r = await run('create_invoice', data);
      if (!r) return;
      rememberInvoice(v.company_id);
      form.reset(v);
      notify('Счёт № ' + v.number + ' сохранён');
      setDirty(false);
      navigate('#/invoices/' + r.id);
    } else {
      const r = await run('update_invoice', data);
      if (!r) return;
      rememberInvoice(v.company_id);
      form.reset(v);
      notify('Счёт № ' + v.number + ' сохранён');
    }
  };

  const pdf = async () => {
    const r = await run('export_invoice_to_pdf', v.id);
    if (r) downloadBase64(r.data, r.filename, 'application/pdf');
  };

  // A supplier's invoice belongs among the incoming ones: the answer and
  // the file go there, and the model is not asked again.
  const moveToPayables = async () => {
    const path = foreign.file ? await handOver(foreign.file) : null;
    sessionStorage.setItem(RECOGNISED_KEY, JSON.stringify({ data: foreign.data, file_path: path || '', file_name: foreign.file ? foreign.file.name : '' }));
    form.reset(v);
    setDirty(false);
    navigate('#/payables/new?recognised=1');
  };

  const createOffered = async () => {
    const q = offer;
    const data = { name: q.organization_name || '', inn: q.inn || '', kpp: q.kpp || '', ogrn: q.ogrn || '', legal_address: q.address || '',
      phone: q.phone || '', bank_name: q.bank_name || '', bik: q.bik || '', corr_account: q.corr_account || '',
      settlement_account: q.checking_account || '' };
    const r = await run('create_company', data);
    if (!r) return;
    forgetCompanies();
    setOffer(null);
    setForeign((f) => f && { ...f, company: { ...data, id: r.id } });
    notify('Поставщик «' + data.name + '» добавлен в контрагенты');
  };

  const rateOptions = (r) => (VAT_RATES.some(([x]) => x === r) ? VAT_RATES : [[r, r + ' %'], ...VAT_RATES]);
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${isNew ? 'Новый счёт' : 'Счёт № ' + v.number}</h1>
      <a class="button" href=${'#/invoices' + (v.company_id ? '?company=' + v.company_id : '')}>К списку</a>
    </div>
    ${isNew && html`<div class="card ai-bar" id="recognise">
      ${aiOn === false ? html`<button type="button" disabled>Распознать счёт</button> <${AiOff} />`
        : html`<${FileButton} id="recognise-button" label="Распознать счёт" accept=".pdf,.jpg,.jpeg,.png,.gif,.bmp,.webp,.tif,.tiff"
          disabled=${recognition.busy} onFile=${recognition.take} />
          <span class="muted">${recognition.busy ? 'Идёт распознавание… это может занять несколько минут' : 'Скан, фото или PDF счёта: форма заполнится для проверки'}</span>`}
      ${foreign && html`<div class="banner" id="foreign-invoice"><div>
        <b>Это счёт поставщика</b>: ${foreign.name || 'без названия'}${foreign.inn && ', ИНН ' + foreign.inn}${foreign.number && ', № ' + foreign.number}${foreign.date && ' от ' + ruDate(foreign.date)}${foreign.total ? ', к оплате ' + formatMoney(foreign.total) : ''}.
        Поставщик не подставлен покупателем, а его номер — номером вашего счёта; строки перенесены для проверки.
        ${foreign.company && html` Поставщик есть в справочнике: <a href=${'#/companies/' + foreign.company.id}>${foreign.company.name}</a>.`}
      </div><button type="button" class="primary" id="move-to-payables" onClick=${moveToPayables}>Перенести во входящие</button></div>`}
      ${offer && html`<p class="offer" id="offer">Поставщика${offer.inn ? ' с ИНН ' + offer.inn : ''} нет в справочнике.
        <button type="button" onClick=${createOffered}>Добавить «${offer.organization_name || offer.inn}» в контрагенты</button></p>`}
    </div>`}
    <form class="card form" onSubmit=${save} noValidate id="invoice-form" ref=${firstField}>
      <fieldset><legend>Счёт</legend>
        <${Field} label="Номер" name="number" required value=${v.number} onInput=${(x) => form.set('number', x)}
          invalid=${twins.length > 0} hint=${twins.length ? 'Номер уже занят: ' + usedText(twins) : (isNew ? 'Предложен по формату из настроек' : '')} />
        <${Field} label="Дата" name="date" type="date" required value=${v.date} onInput=${(x) => { form.set('date', x); if (isNew) form.set('due_date', dueDateFrom(x, dueDays)); }} />
        <${Field} label="Оплатить до" name="due_date" type="date" value=${v.due_date || ''} onInput=${(x) => form.set('due_date', x)}
          hint=${isNew ? 'Дата счёта плюс ' + dueDays + ' дн. из настроек' : ''} />
        <${Field} label="Основание" name="foundation" wide value=${v.foundation} placeholder="Договор № Д-2025-001 от 10.01.2025"
          onInput=${(x) => form.set('foundation', x)} />
      </fieldset>
      <fieldset><legend>Покупатель</legend>
        ${isNew
          ? html`<${CompanyPicker} label="Покупатель" required value=${v.company_id} onPick=${(c) => { for (const [k, x] of Object.entries(buyerOf(c))) form.set(k, x); }} />`
          : html`<p class="readonly"><a href=${'#/companies/' + v.company_id}>${v.buyer_name}</a></p>`}
        ${v.company_id && html`<p class="requisites" id="buyer">${v.buyer_name}${v.buyer_inn && ', ИНН ' + v.buyer_inn}${v.buyer_kpp && ', КПП ' + v.buyer_kpp}${v.buyer_address && ', ' + v.buyer_address}</p>`}
      </fieldset>
      <fieldset><legend>Поставщик и банк</legend>
        ${v.supplier_name
          ? html`<p class="requisites" id="supplier">${v.supplier_name}${v.supplier_inn && ', ИНН ' + v.supplier_inn}${v.supplier_kpp && ', КПП ' + v.supplier_kpp}<br/>
              ${v.bank_name}${v.bank_bik && ', БИК ' + v.bank_bik}${v.bank_settlement_account && ', р/с ' + v.bank_settlement_account}</p>`
          : html`<p class="warn">Реквизиты вашей организации не заполнены. <a href="#/settings">Заполните их в настройках</a>.</p>`}
      </fieldset>
      <fieldset class="lines"><legend>Строки счёта</legend>
        <label class="check inline"><input type="checkbox" name="vat_on_top" checked=${v.vat_on_top}
          onChange=${(e) => form.set('vat_on_top', e.currentTarget.checked)} /><span>НДС сверху цены (иначе — в том числе)</span></label>
        <table class="grid lines-table" id="lines" onKeyDown=${nextCell}>
          <colgroup><col class="c-no" /><col /><col class="c-qty" /><col class="c-unit" /><col class="c-price" /><col class="c-vat" />
            <col class="c-sum" /><col class="c-del" /></colgroup>
          <thead><tr><th>№</th><th>Наименование</th><th class="num">Кол-во</th><th>Ед.</th><th class="num">Цена</th><th>Ставка НДС</th><th class="num">Сумма</th><th></th></tr></thead>
          <tbody>${lines.map((l, i) => {
            const f = lineFigures(l.q, l.p, l.r, v.vat_on_top);
            return html`<tr key=${i}>
              <td>${i + 1}</td>
              <td><div class="name-cell">
                <textarea name=${'name_' + i} aria-label="Наименование" rows="1" value=${l.product_name}
                  onInput=${(e) => setLine(i, { product_name: e.currentTarget.value.replace(/\s*\n\s*/g, ' ') })}></textarea>
                <select name=${'product_' + i} class="pick" aria-label="Из каталога" title="Выбрать из каталога товаров и услуг"
                  value=${l.product_id ? String(l.product_id) : ''} onChange=${(e) => pickProduct(i, e.currentTarget.value)}>
                  <option value="">— вписать вручную —</option>
                  ${products.map((p) => html`<option value=${String(p.id)}>${p.name}</option>`)}
                </select>
              </div></td>
              <td><${NumberInput} name=${'quantity_' + i} label="Количество" invalid=${l.q === null} value=${l.quantity}
                onInput=${(x) => setLine(i, { quantity: x })} /></td>
              <td><input name=${'unit_' + i} aria-label="Единица" class="short" value=${l.unit} onInput=${(e) => setLine(i, { unit: e.currentTarget.value })} /></td>
              <td><${NumberInput} name=${'price_' + i} label="Цена" invalid=${l.p === null} value=${l.price} placeholder="0,00"
                onInput=${(x) => setLine(i, { price: x })} /></td>
              <td><select name=${'vat_' + i} aria-label="Ставка НДС" value=${l.vat_rate} onChange=${(e) => setLine(i, { vat_rate: e.currentTarget.value })}>
                ${rateOptions(l.vat_rate).map(([r, t]) => html`<option value=${r}>${t}</option>`)}
              </select></td>
              <td class="num"><span data-amount=${i}>${formatMoney(f.amount)}</span>
                <span class="line-vat" data-vat=${i}>${l.r > 0 ? (v.vat_on_top ? 'НДС ' : 'в т. ч. НДС ') + formatMoney(f.vat) : (l.r === 0 ? 'НДС 0 %' : 'без НДС')}</span></td>
              <td><button type="button" class="link danger" title="Удалить строку" aria-label=${'Удалить строку ' + (i + 1)}
                onClick=${() => form.set('items', v.items.filter((_, j) => j !== i))}>×</button></td>
            </tr>`;
          })}</tbody>
        </table>
        <button type="button" id="add-line" onClick=${addLine}>Добавить строку</button>
        <dl class="totals" id="totals">
          <dt>Итого:</dt><dd id="total_amount">${formatMoney(totals.total_amount)}</dd>
          <dt>${v.vat_on_top ? 'НДС:' : 'В том числе НДС:'}</dt><dd id="vat_amount">${formatMoney(totals.vat_amount)}</dd>
          <dt>Всего к оплате:</dt><dd id="total_with_vat">${formatMoney(totals.total_with_vat)}</dd>
        </dl>
      </fieldset>
      <div class="actions">
        <button type="submit" class="primary">Сохранить</button>
        ${!isNew && html`<button type="button" onClick=${pdf} disabled=${form.changed}
          title=${form.changed ? 'Сначала сохраните счёт' : ''}>Счёт в PDF</button>`}
        ${!isNew && html`<${SendByMail} kind="invoice" id=${v.id} back=${'#/invoices/' + v.id} disabled=${form.changed}
          hint=${form.changed ? 'Сначала сохраните счёт' : 'Письмо с этим счётом в PDF на адрес покупателя'} />`}
        ${!isNew && html`<button type="button" class="danger" onClick=${() => removal.ask(v)}>Удалить счёт</button>`}
        ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
      </div>
      ${!isNew && html`<${DocumentSendings} kind="invoice" id=${v.id} />`}
    </form>
    ${!isNew && v.id && html`<${InvoicePayments} invoiceId=${v.id} total=${v.total_with_vat} />`}
    ${asking && html`<${Confirm} title="Номер уже занят" safe yes="Сохранить с этим номером" onYes=${() => save()}
      onClose=${() => setAsking(false)} text=${'Номер ' + v.number + ' в этом году уже занят: ' + usedText(twins) + '. Сохранить счёт с тем же номером?'} />`}
    ${!isNew && html`<${InvoiceClosingDocuments} invoiceId=${v.id} changed=${form.changed} />`}
    ${removal.asking && html`<${Confirm} title="Удаление счёта" text=${'Удалить счёт № ' + v.number + '?'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}

// The invoices a number is already used by, as a user recognises them.
function usedText(list) {
  return list.map((i) => 'счёт от ' + ruDate(i.date) + (i.buyer_name ? ' (' + i.buyer_name + ')' : '')).join(', ');
}

// Enter inside an invoice line moves to the next cell, as in a 1С table
// part, instead of saving a half-typed invoice; after the last cell of the
// last line it goes to «Добавить строку». A question dialog opened from a
// cell keeps its own Enter.
function nextCell(e) {
  if (e.key !== 'Enter' || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
  const table = e.currentTarget;
  if (e.target.closest('.dialog') || !/^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName)) return;
  e.preventDefault();
  const cells = [...table.querySelectorAll('tbody input, tbody textarea, tbody select:not(.pick)')];
  const next = cells[cells.indexOf(e.target) + 1] || table.parentElement.querySelector('#add-line');
  if (!next) return;
  next.focus();
  if (next.tagName !== 'SELECT' && next.tagName !== 'BUTTON') next.select();
}

function buyerOf(c) {
  return { company_id: c.id, buyer_name: c.name, buyer_inn: c.inn, buyer_kpp: c.kpp, buyer_address: c.legal_address };
}

