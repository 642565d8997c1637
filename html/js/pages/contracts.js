// Договоры: the list of all contracts, a new contract from a template and
// the contract card with its editable text, re-dating and the Word file.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, useFirstField, Field, Area, Select, CompanyPicker, Confirm, Dialog, checkRequired, downloadBase64, today,
  navigate, ruDate, loadCompanies, setDirty,
  useList, useRemove, foldText, useSort, NumberField, SendByMail, DocumentSendings,
} from '../ui/index.js';
import { parseAmount, numberProblem, formatMoney, formatNumber } from '../numbers.js';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const STATUSES = [['active', 'Действует'], ['draft', 'Черновик'], ['completed', 'Исполнен'], ['terminated', 'Расторгнут']];
const statusText = (s) => (STATUSES.find(([k]) => k === s) || [s, s])[1];

export function ContractsPage() {
  const { list } = useList('get_contracts_with_template');
  const [names, setNames] = useState({});
  const [query, setQuery] = useState('');
  useEffect(() => {
    document.title = 'Договоры — Quillory';
    loadCompanies().then((cs) => {
      const m = {};
      for (const c of cs) m[c.id] = c.name;
      setNames(m);
    });
  }, []);
  const found = useMemo(() => {
    const q = foldText(query.trim());
    return (list || []).filter((c) => !q || foldText((c.number || '') + ' ' + (c.subject || '') + ' ' + (names[c.company_id] || '')).includes(q));
  }, [list, query, names]);
  const { sorted, head } = useSort(found, null, {
    value: (c, key) => (key === 'company' ? names[c.company_id] : key === 'status' ? statusText(c.status) : c[key]),
  });
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Договоры</h1>
      <a class="button primary" href="#/contracts/new">Новый договор</a>
    </div>
    <div class="toolbar">
      <input type="search" class="search" placeholder="Поиск по номеру, предмету или контрагенту" aria-label="Поиск договоров"
        value=${query} onInput=${(e) => setQuery(e.currentTarget.value)} />
    </div>
    ${list && list.length === 0 && html`<p class="empty">Договоров пока нет. Составьте первый из шаблона: «Новый договор».</p>`}
    ${list && list.length > 0 && html`<table class="grid clickable" id="contracts">
      <thead><tr>${head('number', 'Номер')}${head('date', 'Дата')}${head('company', 'Контрагент')}${head('subject', 'Предмет')}${head('template_name', 'Шаблон')}${head('status', 'Статус')}${head('amount', 'Сумма', 'num')}</tr></thead>
      <tbody>${sorted.map((c) => html`<tr key=${c.id} onClick=${() => navigate('#/contracts/' + c.id)}>
        <td><a href=${'#/contracts/' + c.id}>${c.number || '(без номера)'}</a></td><td>${ruDate(c.date)}</td>
        <td>${names[c.company_id] || ''}</td><td>${c.subject}</td><td>${c.template_name || '—'}</td><td>${statusText(c.status)}</td>
        <td class="num">${formatMoney(c.amount)}</td>
      </tr>`)}</tbody>
    </table>`}
  </section>`;
}

// The VAT the contract's amount includes: what {amount_text} says of it.
const VAT_CHOICES = [['', 'не указывать'], ['0', 'без НДС'], ['5', '5%'], ['7', '7%'], ['10', '10%'], ['20', '20%'], ['22', '22%']];
const vatChoice = (rate) => (rate === null || rate === undefined || rate === '' ? '' : String(rate));
const vatValue = (choice) => (choice === '' ? null : Number(choice));
const vatOptions = (choice) => (VAT_CHOICES.some(([k]) => k === choice) ? VAT_CHOICES : [...VAT_CHOICES, [choice, choice + '%']]);

export function NewContract({ companyId }) {
  const form = useForm(null);
  const [templates, setTemplates] = useState([]);
  useEffect(() => {
    document.title = 'Новый договор — Quillory';
    Promise.all([run('get_contract_templates'), run('get_next_contract_number')]).then(([ts, number]) => {
      setTemplates(ts || []);
      form.reset({
        template_id: ts && ts.length ? String(ts[0].id) : '', company_id: companyId ? Number(companyId) : null,
        number: number || '', date: today(), amount: '', vat_rate: '', start_date: '', end_date: '', subject: '',
      });
    });
  }, []);
  const v = form.values;
  const firstField = useFirstField(!!v);
  if (!v) return html`<section class="page"><h1 class="page-title">Новый договор</h1></section>`;
  const amount = parseAmount(v.amount);
  const save = async (e) => {
    e.preventDefault();
    if (!v.template_id) return notify('Сначала создайте шаблон договора в разделе «Шаблоны договоров»', 'error');
    if (!v.company_id) return notify('Выберите контрагента', 'error');
    if (!checkRequired(v, [['number', 'Номер'], ['date', 'Дата']])) return;
    if (amount === null) return notify(numberProblem(v.amount, 'Сумма', '150 000'), 'error');
    const data = { number: v.number, date: v.date, amount, vat_rate: vatValue(v.vat_rate), start_date: v.start_date, end_date: v.end_date };
    if (v.subject.trim()) data.subject = v.subject.trim();
    const r = await run('generate_contract_from_template', Number(v.template_id), v.company_id, data);
    if (!r) return;
    form.reset(v);
    setDirty(false);
    notify('Договор № ' + v.number + ' составлен');
    navigate('#/contracts/' + r.id);
  };
  return html`<section class="page">
    <div class="page-head"><h1 class="page-title">Новый договор</h1><a class="button" href="#/contracts">К списку</a></div>
    <form class="card form" onSubmit=${save} noValidate ref=${firstField}>
      <fieldset><legend>Договор</legend>
      ${templates.length === 0 && html`<p class="warn">Шаблонов пока нет. <a href="#/templates/new">Создайте шаблон договора</a>.</p>`}
      <${Select} label="Шаблон" name="template_id" required value=${v.template_id}
        options=${templates.map((t) => [String(t.id), t.name || '(без названия)'])} onChange=${(x) => form.set('template_id', x)} />
      <${CompanyPicker} required value=${v.company_id} onPick=${(c) => form.set('company_id', c.id)} />
      <${Field} label="Номер" name="number" required value=${v.number} onInput=${(x) => form.set('number', x)} hint="Предложен по формату из настроек" />
      <${Field} label="Дата" name="date" type="date" required value=${v.date} onInput=${(x) => form.set('date', x)} />
      <${NumberField} label="Сумма, руб." name="amount" value=${v.amount} placeholder="150 000"
        invalid=${amount === null} onInput=${(x) => form.set('amount', x)} />
      <${Select} label="НДС в сумме" name="vat_rate" value=${v.vat_rate} options=${vatOptions(v.vat_rate)} onChange=${(x) => form.set('vat_rate', x)} />
      <${Field} label="Действует с" name="start_date" type="date" value=${v.start_date} onInput=${(x) => form.set('start_date', x)} />
      <${Field} label="Действует по" name="end_date" type="date" value=${v.end_date} onInput=${(x) => form.set('end_date', x)} />
      <${Field} label="Предмет договора" name="subject" wide value=${v.subject} placeholder="По умолчанию — название шаблона"
        onInput=${(x) => form.set('subject', x)} />
      </fieldset>
      <div class="actions"><button type="submit" class="primary">Составить договор</button></div>
    </form>
  </section>`;
}

export function ContractCard({ id }) {
  const form = useForm(null);
  const [company, setCompany] = useState(null);
  const [redate, setRedate] = useState(null);
  const load = async () => {
    const c = await run('get_contract', Number(id));
    if (!c) {
      notify('Договор не найден: возможно, его удалили', 'error');
      return;
    }
    document.title = 'Договор ' + c.number + ' — Quillory';
    form.reset({ ...c, amount: formatNumber(c.amount), vat_rate: vatChoice(c.vat_rate) });
    run('get_company', c.company_id).then(setCompany);
  };
  useEffect(() => { load(); }, [id]);
  const v = form.values;
  const removal = useRemove('delete_contract', {
    done: (c) => 'Договор № ' + c.number + ' удалён',
    after: () => {
      form.reset(v);
      navigate('#/contracts');
    },
  });
  if (!v) return html`<section class="page"><h1 class="page-title">Договор</h1></section>`;
  const amount = parseAmount(v.amount);
  const save = async (e) => {
    if (e) e.preventDefault();
    if (!checkRequired(v, [['number', 'Номер']])) return false;
    if (amount === null) {
      notify(numberProblem(v.amount, 'Сумма', '150 000'), 'error');
      return false;
    }
    const data = { ...v, amount, vat_rate: vatValue(v.vat_rate) };
    delete data.template_name;
    if (!(await run('update_contract', data))) return false;
    form.reset(v);
    notify('Договор № ' + v.number + ' сохранён');
    return true;
  };
  const docx = async () => {
    const r = await run('export_contract_to_docx', v.id);
    if (r) downloadBase64(r.data, r.filename, DOCX);
  };
  const doRedate = async () => {
    const date = redate;
    setRedate(null);
    if (await run('update_contract_date_with_sync', v.id, date)) {
      notify('Дата договора изменена');
      load();
    }
  };
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Договор № ${v.number}${v.date && ' от ' + ruDate(v.date)}</h1>
      <a class="button" href="#/contracts">К списку</a>
    </div>
    <form class="card form" onSubmit=${save} noValidate>
      <fieldset><legend>Договор</legend>
        <p class="readonly wide">Контрагент: ${company ? html`<a href=${'#/companies/' + company.id}>${company.name}</a>` : '…'}
          ${v.template_name && html`<span class="muted"> · шаблон «${v.template_name}»</span>`}</p>
        <${Field} label="Номер" name="number" required value=${v.number} onInput=${(x) => form.set('number', x)} />
        <label class="field"><span class="label">Дата</span>
          <span class="with-button"><input type="text" name="date" value=${ruDate(v.date)} readonly />
            <button type="button" onClick=${() => setRedate(v.date || today())}>Изменить дату</button></span></label>
        <${NumberField} label="Сумма, руб." name="amount" value=${v.amount} invalid=${amount === null}
          onInput=${(x) => form.set('amount', x)} />
        <${Select} label="НДС в сумме" name="vat_rate" value=${v.vat_rate} options=${vatOptions(v.vat_rate)} onChange=${(x) => form.set('vat_rate', x)} />
        <${Select} label="Статус" name="status" value=${v.status}
          options=${STATUSES.some(([k]) => k === v.status) ? STATUSES : [[v.status, v.status], ...STATUSES]}
          onChange=${(x) => form.set('status', x)} />
        <${Field} label="Действует с" name="start_date" type="date" value=${v.start_date} onInput=${(x) => form.set('start_date', x)} />
        <${Field} label="Действует по" name="end_date" type="date" value=${v.end_date} onInput=${(x) => form.set('end_date', x)} />
        <${Field} label="Предмет договора" name="subject" wide value=${v.subject} onInput=${(x) => form.set('subject', x)} />
      </fieldset>
      <fieldset><legend>Текст договора</legend>
        <p class="hint wide">«### » — заголовок, **жирный текст**, строки таблицы через «|», «---» — приложение с новой страницы.</p>
        <${Area} label="Текст" name="description" rows=${22} value=${v.description} onInput=${(x) => form.set('description', x)} />
      </fieldset>
      <div class="actions">
        <button type="submit" class="primary">Сохранить</button>
        <button type="button" onClick=${docx} disabled=${form.changed} title=${form.changed ? 'Сначала сохраните договор' : ''}>Договор в Word</button>
        <${SendByMail} kind="contract" id=${v.id} back=${'#/contracts/' + v.id} disabled=${form.changed}
          hint=${form.changed ? 'Сначала сохраните договор' : 'Письмо с договором в Word на адрес контрагента'} />
        <button type="button" class="danger" onClick=${() => removal.ask(v)}>Удалить договор</button>
        ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
      </div>
      <${DocumentSendings} kind="contract" id=${v.id} />
    </form>
    ${redate !== null && html`<${Dialog} title="Изменение даты договора" onClose=${() => setRedate(null)}>
      <form class="form" onSubmit=${(e) => { e.preventDefault(); doRedate(); }} noValidate>
        <${Field} label="Новая дата" name="new_date" type="date" required value=${redate} onInput=${setRedate} />
        ${v.template_id > 0 && html`<p class="warn wide">Текст договора будет составлен по шаблону заново с новой датой;
          ручные правки текста пропадут.</p>`}
        <div class="actions"><button type="submit" class="primary">Изменить дату</button>
          <button type="button" onClick=${() => setRedate(null)}>Отмена</button></div>
      </form>
    <//>`}
    ${removal.asking && html`<${Confirm} title="Удаление договора" text=${'Удалить договор № ' + v.number + '?'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}
