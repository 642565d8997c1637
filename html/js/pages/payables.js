// «Входящие счета»: the invoices suppliers issued to us, what is paid on
// them, the payment orders file for the bank client; and the form of one
// supplier's invoice, filled by recognising a scan, a PDF or a letter's
// attachment, with the source document kept beside the record.
import { html, useState, useEffect } from '../lib.js';
import {
  run, notify, useForm, useFirstField, Field, CompanyPicker, Confirm, Select, FileButton, useAiEnabled, AiOff,
  handOver, downloadBase64, today, ruDate, isoDate, navigate, setDirty, loadCompanies, forgetCompanies, useRemove,
  PAYMENT_STATUSES, statusText, useSort,
} from '../ui/index.js';
import { formatMoney, formatNumber, parseAmount, parseNumber, numberProblem, plural } from '../numbers.js';

// What a recognised document hands from the invoice form to this one
// («Перенести во входящие»): the model's answer and the file already
// handed over, so that the model is not asked twice.
export const RECOGNISED_KEY = 'quillory.recognisedSupplierInvoice';

const SCAN_TYPES = '.pdf,.jpg,.jpeg,.png,.gif,.bmp,.webp,.tif,.tiff';

export function PayablesPage() {
  const [status, setStatus] = useState('');
  const [list, setList] = useState(null);
  const [picked, setPicked] = useState([]);
  const aiOn = useAiEnabled();
  const load = () => run('get_payables', status ? { status } : null).then((l) => setList(l || []));
  useEffect(() => {
    document.title = 'Входящие счета — Quillory';
    load();
  }, [status]);
  const { sorted, head } = useSort(list || []);
  const owed = (list || []).filter((i) => i.payment_status === 'unpaid' || i.payment_status === 'partly_paid');
  const toggle = (id, on) => setPicked((p) => (on ? [...p, id] : p.filter((x) => x !== id)));
  const recognise = async (file) => {
    const path = await handOver(file);
    if (path) navigate('#/payables/new?file=' + encodeURIComponent(path) + '&name=' + encodeURIComponent(file.name));
  };
  const orders = async () => {
    if (!picked.length) return notify('Отметьте счета, которые нужно оплатить', 'error');
    const r = await run('export_payment_orders', picked);
    if (!r) return;
    downloadBase64(r.data, r.filename, 'text/plain');
    notify('Сформировано ' + picked.length + ' ' + plural(picked.length, ['платёжное поручение', 'платёжных поручения', 'платёжных поручений'])
      + ': загрузите файл «' + r.filename + '» в банк-клиент');
  };
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Входящие счета</h1>
      <a class="button primary" href="#/payables/new">Новый входящий счёт</a>
    </div>
    <div class="card ai-bar" id="recognise">
      ${aiOn === false ? html`<button type="button" disabled>Распознать счёт</button> <${AiOff} />`
        : html`<${FileButton} id="recognise-button" label="Распознать счёт" accept=${SCAN_TYPES} onFile=${recognise} />
          <span class="muted">Скан, фото или PDF счёта поставщика: форма заполнится для проверки, файл сохранится вместе со счётом</span>`}
    </div>
    <div class="card">
      <div class="toolbar">
        <${Select} label="Состояние" name="status" value=${status} onChange=${(x) => { setStatus(x); setPicked([]); }}
          options=${[['', 'Все'], ...PAYMENT_STATUSES]} />
        <button type="button" id="payment-orders" onClick=${orders} disabled=${!picked.length}>Сформировать платёжки${picked.length ? ' (' + picked.length + ')' : ''}</button>
        ${list && html`<span class="muted" id="payables-total">Мы должны ${formatMoney(owed.reduce((s, i) => s + Math.round(i.total_amount * 100) - Math.round(i.paid_amount * 100), 0) / 100)}</span>`}
      </div>
      ${list && list.length === 0 && html`<p class="empty">${status ? 'Счетов в этом состоянии нет' : 'Входящих счетов пока нет: распознайте счёт поставщика или внесите его вручную'}</p>`}
      ${list && list.length > 0 && html`<table class="grid clickable" id="payables">
        <thead><tr><th class="pick"></th>${head('number', 'Номер')}${head('date', 'Дата')}${head('supplier_name', 'Поставщик')}${head('total_amount', 'К оплате', 'num')}${head('paid_amount', 'Оплачено', 'num')}${head('effective_due_date', 'Срок')}${head('overdue_days', 'Состояние')}</tr></thead>
        <tbody>${sorted.map((i) => html`<tr key=${i.id} data-id=${i.id} data-status=${i.payment_status} onClick=${() => navigate('#/payables/' + i.id)}>
          <td class="pick" onClick=${(e) => e.stopPropagation()}><input type="checkbox" name=${'pick_' + i.id} aria-label=${'Оплатить счёт № ' + i.number}
            checked=${picked.includes(i.id)} onChange=${(e) => toggle(i.id, e.currentTarget.checked)} /></td>
          <td><a href=${'#/payables/' + i.id}>${i.number}</a></td><td>${ruDate(i.date)}</td><td>${i.supplier_name}</td>
          <td class="num">${formatMoney(i.total_amount)}</td><td class="num">${formatMoney(i.paid_amount)}</td>
          <td>${ruDate(i.effective_due_date)}</td>
          <td class=${'status ' + (i.overdue_days > 0 ? 'overdue' : i.payment_status)}>${statusText(i)}</td>
        </tr>`)}</tbody>
      </table>`}
    </div>
  </section>`;
}

const blank = () => ({ company_id: null, number: '', date: today(), due_date: '', total_amount: '', vat_amount: '', purpose: '', file_path: '', email_id: null, items: [] });

// The model's answer as form values; amounts as the user types them.
function fromRecognised(d, current) {
  const next = { ...current };
  if (d.invoice_number) next.number = String(d.invoice_number).trim();
  const iso = isoDate(d.invoice_date);
  if (iso) next.date = iso;
  const total = Number(d.total_with_vat) || Number(d.total_amount) || 0;
  if (total) next.total_amount = formatMoney(total);
  const vat = d.has_vat === false ? 0 : Number(d.total_vat ?? d.vat_amount) || 0;
  next.vat_amount = vat ? formatMoney(vat) : '';
  if (Array.isArray(d.items)) {
    next.items = d.items.map((i) => ({
      product_name: i.name || '', quantity: formatNumber(Number(i.quantity) || 0), unit: i.unit || '',
      price: formatNumber(Number(i.price) || 0), vat_rate: d.has_vat === false ? 0 : Number(i.vat_rate) || 0,
    }));
  }
  return next;
}

export function PayableForm({ id, params }) {
  const isNew = id === 'new';
  const form = useForm(null);
  const [offer, setOffer] = useState(null);
  const [busy, setBusy] = useState(false);
  const [sourceName, setSourceName] = useState('');
  const aiOn = useAiEnabled();
  const v = form.values;

  // A file handed over (from the list, from a letter, from the invoice
  // form) goes through the model; the form is filled for checking and
  // nothing is saved until «Сохранить».
  const recognise = async (path, fileName, start, given) => {
    setSourceName(fileName || '');
    let r = given;
    if (!r) {
      setBusy(true);
      r = await run('ai_process_invoice', path);
      setBusy(false);
    }
    if (!r) {
      form.reset({ ...start, file_path: path });
      return;
    }
    const d = r.data || {};
    const q = d.requisites || {};
    const next = fromRecognised(d, { ...start, file_path: path });
    const inn = String(q.inn || '').trim();
    const found = inn ? (await loadCompanies(true)).find((c) => (c.inn || '').trim() === inn) : null;
    if (found) next.company_id = found.id;
    form.reset(next);
    form.touch();
    setOffer(!found && (q.organization_name || inn) ? q : null);
    notify('Распознан счёт поставщика' + (q.organization_name ? ' «' + q.organization_name + '»' : '') + (d.invoice_number ? ' № ' + d.invoice_number : '')
      + (found ? '' : (q.organization_name || inn) ? ': поставщика нет в справочнике, добавьте его' : '') + '. Проверьте данные и сохраните.');
  };

  useEffect(() => {
    document.title = (isNew ? 'Новый входящий счёт' : 'Входящий счёт') + ' — Quillory';
    (async () => {
      if (!isNew) {
        const inv = await run('get_supplier_invoice', Number(id));
        if (!inv) return;
        form.reset({
          ...inv, total_amount: formatMoney(inv.total_amount), vat_amount: inv.vat_amount ? formatMoney(inv.vat_amount) : '',
          items: inv.items.map((l) => ({ ...l, quantity: formatNumber(l.quantity), price: formatNumber(l.price) })),
        });
        return;
      }
      const start = blank();
      const email = params.get('email');
      if (email) start.email_id = Number(email);
      const attachment = params.get('attachment');
      if (attachment) {
        form.reset(start);
        const file = await run('get_email_attachment', Number(attachment));
        if (!file) return;
        const stored = await run('process_base64_file', file.data, file.filename);
        if (stored) await recognise(stored.file_path, file.filename, start);
        return;
      }
      if (params.get('file')) {
        form.reset(start);
        await recognise(params.get('file'), params.get('name'), start);
        return;
      }
      if (params.get('recognised')) {
        let handed = null;
        try { handed = JSON.parse(sessionStorage.getItem(RECOGNISED_KEY)); } catch (e) { handed = null; }
        sessionStorage.removeItem(RECOGNISED_KEY);
        if (handed) {
          await recognise(handed.file_path, handed.file_name, start, { data: handed.data });
          return;
        }
      }
      form.reset(start);
    })();
  }, [id]);
  const removal = useRemove('delete_supplier_invoice', {
    done: (i) => 'Входящий счёт № ' + i.number + ' удалён',
    after: () => {
      form.reset(v);
      navigate('#/payables');
    },
  });
  // A recognised form is for checking, not typing: no cursor in the picker.
  const firstField = useFirstField(isNew && !!v && !busy && !sourceName && !v.file_path);
  if (!v) return html`<section class="page"><h1 class="page-title">Входящий счёт</h1>
    ${busy && html`<p class="muted">Идёт распознавание… это может занять несколько минут</p>`}</section>`;

  const setLine = (index, patch) => form.set('items', v.items.map((l, i) => (i === index ? { ...l, ...patch } : l)));
  const createOffered = async () => {
    const q = offer;
    const data = { name: q.organization_name || '', inn: q.inn || '', kpp: q.kpp || '', ogrn: q.ogrn || '', legal_address: q.address || '',
      phone: q.phone || '', bank_name: q.bank_name || '', bik: q.bik || '', corr_account: q.corr_account || '',
      settlement_account: q.checking_account || q.settlement_account || '' };
    const r = await run('create_company', data);
    if (!r) return;
    forgetCompanies();
    setOffer(null);
    form.set('company_id', r.id);
    notify('Поставщик «' + data.name + '» добавлен в контрагенты');
  };
  const save = async (e) => {
    if (e) e.preventDefault();
    if (!v.company_id) {
      notify('Выберите поставщика', 'error');
      const input = document.querySelector('[name="company_search"]');
      if (input) input.focus();
      return;
    }
    for (const [key, label] of [['total_amount', 'К оплате'], ['vat_amount', 'В т.ч. НДС']]) {
      if (String(v[key] ?? '').trim() === '' && key === 'vat_amount') continue;
      const problem = numberProblem(v[key], label);
      if (problem) return notify(problem, 'error');
    }
    const items = [];
    for (let i = 0; i < v.items.length; i++) {
      const l = v.items[i];
      if (!String(l.product_name || '').trim()) return notify('Строка ' + (i + 1) + ': заполните наименование', 'error');
      const q = parseNumber(l.quantity) ?? 0;
      const p = parseAmount(l.price) ?? 0;
      items.push({ product_name: l.product_name.trim(), quantity: q, unit: l.unit || '', price: p, amount: Math.round(q * p * 100) / 100, vat_rate: Number(l.vat_rate) || 0 });
    }
    const data = { ...v, items, total_amount: parseAmount(v.total_amount) ?? 0, vat_amount: parseAmount(v.vat_amount) ?? 0 };
    if (isNew) {
      const r = await run('create_supplier_invoice', data);
      if (!r) return;
      form.reset(v);
      setDirty(false);
      notify('Входящий счёт № ' + v.number + ' сохранён');
      navigate('#/payables/' + r.id);
    } else {
      const r = await run('update_supplier_invoice', data);
      if (!r) return;
      form.reset(v);
      notify('Входящий счёт № ' + v.number + ' сохранён');
    }
  };
  const openFile = () => run('open_file_with_default_app', v.file_path);
  const fileName = v.file_path ? v.file_path.split('/').pop() : '';

  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${isNew ? 'Новый входящий счёт' : 'Входящий счёт № ' + v.number}</h1>
      <a class="button" href="#/payables">К списку</a>
    </div>
    ${isNew && html`<div class="card ai-bar" id="recognise">
      ${aiOn === false ? html`<button type="button" disabled>Распознать счёт</button> <${AiOff} />`
        : html`<${FileButton} id="recognise-button" label="Распознать счёт" accept=${SCAN_TYPES} disabled=${busy}
          onFile=${async (file) => { const path = await handOver(file); if (path) await recognise(path, file.name, v); }} />
          <span class="muted">${busy ? 'Идёт распознавание… это может занять несколько минут' : 'Скан, фото или PDF счёта поставщика'}</span>`}
      ${offer && html`<p class="offer" id="offer">Поставщика${offer.inn ? ' с ИНН ' + offer.inn : ''} нет в справочнике.
        <button type="button" onClick=${createOffered}>Добавить «${offer.organization_name || offer.inn}» в контрагенты</button>
        <span class="muted">${[offer.bank_name, offer.bik && 'БИК ' + offer.bik, (offer.checking_account || offer.settlement_account) && 'р/с ' + (offer.checking_account || offer.settlement_account)].filter(Boolean).join(', ')}</span></p>`}
    </div>`}
    <form class="card form" onSubmit=${save} noValidate id="payable-form" ref=${firstField}>
      <fieldset><legend>Поставщик</legend>
        <${CompanyPicker} label="Поставщик" required value=${v.company_id} onPick=${(c) => form.set('company_id', c.id)} />
      </fieldset>
      <fieldset><legend>Счёт</legend>
        <${Field} label="Номер" name="number" required value=${v.number} onInput=${(x) => form.set('number', x)} />
        <${Field} label="Дата" name="date" type="date" value=${v.date} onInput=${(x) => form.set('date', x)} />
        <${Field} label="Оплатить до" name="due_date" type="date" value=${v.due_date || ''} onInput=${(x) => form.set('due_date', x)}
          hint="Пусто — дата счёта плюс срок из настроек" />
        <${Field} label="К оплате, ₽" name="total_amount" required inputmode="decimal" value=${v.total_amount} placeholder="1 500,00"
          onInput=${(x) => form.set('total_amount', x)} />
        <${Field} label="В т.ч. НДС, ₽" name="vat_amount" inputmode="decimal" value=${v.vat_amount} placeholder="без НДС"
          onInput=${(x) => form.set('vat_amount', x)} />
        <${Field} label="За что" name="purpose" wide value=${v.purpose} placeholder="Бумага, доставка" onInput=${(x) => form.set('purpose', x)} />
      </fieldset>
      <fieldset><legend>Строки</legend>
        ${v.items.length === 0 ? html`<p class="empty wide">Строк нет</p>` : html`<table class="grid lines-table" id="payable-lines">
          <colgroup><col /><col class="c-qty" /><col class="c-unit" /><col class="c-price" /><col class="c-del" /></colgroup>
          <thead><tr><th>Наименование</th><th class="num">Кол-во</th><th>Ед.</th><th class="num">Цена</th><th></th></tr></thead>
          <tbody>${v.items.map((l, i) => html`<tr key=${i}>
            <td><input name=${'name_' + i} value=${l.product_name} onInput=${(e) => setLine(i, { product_name: e.currentTarget.value })} /></td>
            <td><input class="num" name=${'quantity_' + i} inputmode="decimal" value=${l.quantity} onInput=${(e) => setLine(i, { quantity: e.currentTarget.value })} /></td>
            <td><input name=${'unit_' + i} value=${l.unit} onInput=${(e) => setLine(i, { unit: e.currentTarget.value })} /></td>
            <td><input class="num" name=${'price_' + i} inputmode="decimal" value=${l.price} onInput=${(e) => setLine(i, { price: e.currentTarget.value })} /></td>
            <td><button type="button" class="link danger" aria-label=${'Удалить строку ' + (i + 1)} onClick=${() => form.set('items', v.items.filter((_, k) => k !== i))}>×</button></td>
          </tr>`)}</tbody></table>`}
        <button type="button" id="add-line" onClick=${() => form.set('items', [...v.items, { product_name: '', quantity: '1', unit: 'шт', price: '', vat_rate: 0 }])}>Добавить строку</button>
      </fieldset>
      <fieldset><legend>Исходный документ</legend>
        ${v.file_path
          ? (isNew || !v.id ? html`<p class="wide" id="source-file">Файл «${sourceName || fileName}» сохранится вместе со счётом</p>`
            : html`<p class="wide" id="source-file"><button type="button" class="link" onClick=${openFile}>Открыть исходный документ</button> <span class="muted">${fileName}</span></p>`)
          : html`<p class="muted wide" id="source-file">Файла нет</p>`}
      </fieldset>
      <div class="actions">
        <button type="submit" class="primary">Сохранить</button>
        ${!isNew && html`<button type="button" class="danger" onClick=${() => removal.ask(v)}>Удалить</button>`}
      </div>
    </form>
    ${removal.asking && html`<${Confirm} title="Удаление входящего счёта" text=${'Удалить входящий счёт № ' + v.number + ' вместе с его файлом? Оплаты по нему останутся неразнесёнными.'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}
