// Контрагенты: the list with search by name or INN, and the card of one
// counterparty with its requisites, contact persons, contracts and invoices.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, useFirstField, Field, Area, Dialog, Confirm, checkRequired, loadCompanies, forgetCompanies, cachedCompanies,
  searchCompanies, navigate, ruDate, FileButton, useAiEnabled, AiOff, useRecognise, useList, useRemove, InvoiceTable,
  MailList,
} from '../ui/index.js';
import { formatMoney, plural } from '../numbers.js';

// Rows drawn at once: enough to scroll through, few enough that a search
// in ten thousand counterparties redraws within a keystroke.
const SHOWN = 200;

export function CompaniesPage() {
  // A list read earlier in this window shows at once; the fresh one from
  // the program replaces it when it comes (ten thousand rows take a while).
  const [list, setList] = useState(cachedCompanies());
  const [query, setQuery] = useState('');
  useEffect(() => {
    document.title = 'Контрагенты — Quillory';
    loadCompanies(true).then(setList);
  }, []);
  const found = useMemo(() => (list ? searchCompanies(list, query, Infinity) : []), [list, query]);
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Контрагенты</h1>
      <a class="button primary" href="#/companies/new">Добавить контрагента</a>
    </div>
    <div class="toolbar">
      <input type="search" class="search" name="search" placeholder="Поиск по названию или ИНН" value=${query}
        aria-label="Поиск по названию или ИНН" autofocus onInput=${(e) => setQuery(e.currentTarget.value)} />
      ${list && html`<span class="muted" id="found">${query ? 'Найдено: ' + found.length + ' из ' + list.length : 'Всего: ' + list.length}</span>`}
    </div>
    ${list && list.length === 0 && html`<p class="empty">Контрагентов пока нет. Нажмите «Добавить контрагента», чтобы завести первого.</p>`}
    ${list && list.length > 0 && html`<table class="grid clickable" id="companies">
      <thead><tr><th>Наименование</th><th>ИНН</th><th>КПП</th><th>Телефон</th><th>Эл. почта</th></tr></thead>
      <tbody>
        ${found.slice(0, SHOWN).map((c) => html`<tr key=${c.id} onClick=${() => navigate('#/companies/' + c.id)}>
          <td><a href=${'#/companies/' + c.id}>${c.name || '(без названия)'}</a></td><td>${c.inn}</td><td>${c.kpp}</td><td>${c.phone}</td><td>${c.email}</td>
        </tr>`)}
      </tbody>
    </table>`}
    ${found.length > SHOWN && html`<p class="muted">Показаны первые ${SHOWN}. Уточните поиск, чтобы найти остальных.</p>`}
    ${list && list.length > 0 && found.length === 0 && html`<p class="empty">Ничего не найдено</p>`}
  </section>`;
}

const EMPTY_COMPANY = {
  name: '', inn: '', kpp: '', ogrn: '', legal_address: '', bank_name: '', bik: '', corr_account: '',
  settlement_account: '', director: '', contact_person: '', phone: '', email: '',
};

const TABS = [['requisites', 'Реквизиты'], ['contacts', 'Контактные лица'], ['contracts', 'Договоры'], ['invoices', 'Счета'], ['mail', 'Почта']];

// What a requisites card yields, under the names the model is asked for,
// and where each goes in the counterparty's form.
const CARD_FIELDS = [
  ['company_name', 'name'], ['inn', 'inn'], ['kpp', 'kpp'], ['ogrn', 'ogrn'], ['address', 'legal_address'],
  ['phone', 'phone'], ['email', 'email'], ['director', 'director'], ['bank_name', 'bank_name'], ['bik', 'bik'],
  ['corr_account', 'corr_account'], ['settlement_account', 'settlement_account'],
];
const CHECKED = ['inn', 'kpp', 'ogrn', 'bik', 'corr_account', 'settlement_account'];

export function CompanyCard({ id, tab }) {
  const isNew = id === 'new';
  const form = useForm(isNew ? { ...EMPTY_COMPANY } : null);
  const [doubts, setDoubts] = useState({});
  const aiOn = useAiEnabled();
  useEffect(() => {
    if (isNew) {
      document.title = 'Новый контрагент — Quillory';
      return;
    }
    run('get_company', Number(id)).then((c) => {
      if (!c) {
        notify('Контрагент не найден: возможно, его удалили', 'error');
        return;
      }
      document.title = c.name + ' — Quillory';
      form.reset(c);
    });
  }, [id]);
  const v = form.values;
  const firstField = useFirstField(isNew);

  // Control digits of what was filled: a model misreads a digit now and
  // then, and a wrong INN or account is worse than an empty one.
  const checkRequisites = async (values) => {
    const data = {};
    for (const k of CHECKED) if (values[k]) data[k] = String(values[k]);
    const r = await run('validate_requisites', data);
    if (!r) return;
    const marks = {};
    for (const k of CHECKED) if (r[k] && r[k].ok === false) marks[k] = r[k].message;
    setDoubts(marks);
    const n = Object.keys(marks).length;
    notify(n ? 'Проверьте отмеченные реквизиты: ' + n + ' ' + plural(n, ['сомнительный', 'сомнительных', 'сомнительных'])
      : 'Контрольные числа реквизитов сходятся', n ? 'error' : 'success');
  };
  const reading = useRecognise('ai_extract_company_requisites', async (r) => {
    const d = r.data || {};
    const next = { ...v };
    for (const [from, to] of CARD_FIELDS) if (d[from] !== undefined && d[from] !== null && String(d[from]).trim() !== '') next[to] = String(d[from]).trim();
    form.reset(next);
    form.touch();
    await checkRequisites(next);
  });

  // The database deletes a counterparty's invoices, contracts and contact
  // persons with it: the question, worked out before it is asked, names
  // what will go.
  const removal = useRemove('delete_company', {
    done: (c) => 'Контрагент «' + c.name + '» удалён',
    after: () => {
      forgetCompanies();
      form.reset(v);
      navigate('#/companies');
    },
  });
  if (!v) return html`<section class="page"><h1 class="page-title">Контрагент</h1></section>`;

  const f = (key, label, extra = {}) => html`<${Field} label=${label} name=${key} value=${v[key]}
    invalid=${!!doubts[key]} hint=${doubts[key] ? doubts[key] : extra.hint}
    onInput=${(x) => { form.set(key, x); if (doubts[key]) setDoubts((d) => ({ ...d, [key]: '' })); }} ...${extra} />`;

  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['name', 'Наименование']])) return;
    const data = {};
    for (const k of Object.keys(EMPTY_COMPANY)) data[k] = v[k] ?? '';
    if (isNew) {
      const r = await run('create_company', data);
      if (!r) return;
      forgetCompanies();
      form.reset({ ...v, id: r.id });
      notify('Контрагент «' + v.name + '» добавлен');
      navigate('#/companies/' + r.id);
    } else {
      const r = await run('update_company', { ...data, id: v.id });
      if (!r) return;
      forgetCompanies();
      form.reset(v);
      notify('Изменения сохранены');
    }
  };

  const askDelete = async () => {
    const [invoices, contracts, contacts] = await Promise.all([
      run('get_invoices_by_company', v.id), run('get_contracts_by_company', v.id), run('get_contacts_by_company', v.id),
    ]);
    const parts = [];
    const n = (list, forms) => (list && list.length ? list.length + ' ' + plural(list.length, forms) : null);
    for (const p of [n(invoices, ['счёт', 'счёта', 'счетов']), n(contracts, ['договор', 'договора', 'договоров']),
      n(contacts, ['контактное лицо', 'контактных лица', 'контактных лиц'])]) if (p) parts.push(p);
    removal.ask({ ...v, question: parts.length
      ? 'Вместе с контрагентом «' + v.name + '» будут удалены: ' + parts.join(', ') + '. Отменить удаление будет нельзя.'
      : 'Удалить контрагента «' + v.name + '»? Отменить удаление будет нельзя.' });
  };

  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${isNew ? 'Новый контрагент' : v.name || '(без названия)'}</h1>
      <a href="#/companies" class="button">К списку</a>
    </div>
    ${!isNew && html`<nav class="tabs" role="tablist">
      ${TABS.map(([t, text]) => html`<a role="tab" href=${'#/companies/' + id + '?tab=' + t}
        class=${t === tab ? 'current' : ''} aria-selected=${t === tab}>${text}</a>`)}
    </nav>`}
    ${(isNew || tab === 'requisites') && html`<div class="card ai-bar" id="from-card">
      ${aiOn === false ? html`<button type="button" disabled>Заполнить по карточке</button> <${AiOff} />`
        : html`<${FileButton} id="card-button" label="Заполнить по карточке" disabled=${reading.busy} onFile=${reading.take} />`}
      <button type="button" id="check-requisites" onClick=${() => checkRequisites(v)}>Проверить реквизиты</button>
      <span class="muted">${reading.busy ? 'ИИ читает карточку… это может занять несколько минут' : 'Карточка предприятия: PDF, Word, RTF, текст или фото'}</span>
    </div>`}
    ${(isNew || tab === 'requisites') && html`<form class="card form" onSubmit=${save} noValidate ref=${firstField}>
      <fieldset><legend>Организация</legend>
        ${f('name', 'Наименование', { required: true, wide: true, placeholder: 'ООО «Ромашка»' })}
        ${f('legal_address', 'Юридический адрес', { wide: true })}
      </fieldset>
      <fieldset><legend>Налоговые номера</legend>
        ${f('inn', 'ИНН', { inputmode: 'numeric' })}
        ${f('kpp', 'КПП', { inputmode: 'numeric' })}
        ${f('ogrn', 'ОГРН', { inputmode: 'numeric' })}
      </fieldset>
      <fieldset><legend>Банк</legend>
        ${f('bank_name', 'Банк', { wide: true })}
        ${f('bik', 'БИК', { inputmode: 'numeric' })}
        ${f('corr_account', 'Корр. счёт', { inputmode: 'numeric' })}
        ${f('settlement_account', 'Расчётный счёт', { inputmode: 'numeric' })}
      </fieldset>
      <fieldset><legend>Руководство</legend>
        ${f('director', 'Руководитель', { placeholder: 'Петров П. П.' })}
      </fieldset>
      <fieldset><legend>Контакты</legend>
        ${f('contact_person', 'Контактное лицо')}
        ${f('phone', 'Телефон', { type: 'tel' })}
        ${f('email', 'Электронная почта', { type: 'email' })}
      </fieldset>
      <div class="actions">
        <button type="submit" class="primary">${isNew ? 'Добавить' : 'Сохранить'}</button>
        ${!isNew && html`<button type="button" class="danger" onClick=${askDelete}>Удалить контрагента</button>`}
        ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
      </div>
    </form>`}
    ${!isNew && tab === 'contacts' && html`<${ContactsTab} companyId=${v.id} />`}
    ${!isNew && tab === 'contracts' && html`<${ContractsTab} companyId=${v.id} />`}
    ${!isNew && tab === 'invoices' && html`<${InvoicesTab} companyId=${v.id} />`}
    ${!isNew && tab === 'mail' && html`<div class="card"><${MailList} byCompany=${v.id} /></div>`}
    ${removal.asking && html`<${Confirm} title="Удаление контрагента" text=${removal.asking.question}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}

function ContactsTab({ companyId }) {
  const { list, reload: load } = useList('get_contacts_by_company', [companyId]);
  const [editing, setEditing] = useState(null);
  const removal = useRemove('delete_contact', { done: (c) => 'Контактное лицо «' + c.name + '» удалено', after: load });
  return html`<div class="card">
    <div class="toolbar"><button type="button" class="primary" onClick=${() => setEditing({ name: '', position: '', email: '', phone: '', notes: '' })}>Добавить контактное лицо</button></div>
    ${list && list.length === 0 && html`<p class="empty">Контактных лиц пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid" id="contacts">
      <thead><tr><th>Имя</th><th>Должность</th><th>Телефон</th><th>Эл. почта</th><th>Заметки</th><th></th></tr></thead>
      <tbody>${list.map((c) => html`<tr key=${c.id}>
        <td>${c.name}</td><td>${c.position}</td><td>${c.phone}</td><td>${c.email}</td><td>${c.notes}</td>
        <td class="row-actions"><button type="button" class="link" onClick=${() => setEditing(c)}>Изменить</button>
          <button type="button" class="link danger" onClick=${() => removal.ask(c)}>Удалить</button></td>
      </tr>`)}</tbody>
    </table>`}
    ${editing && html`<${ContactDialog} contact=${editing} companyId=${companyId}
      onClose=${() => setEditing(null)} onSaved=${() => { setEditing(null); load(); }} />`}
    ${removal.asking && html`<${Confirm} title="Удаление контактного лица" text=${'Удалить контактное лицо «' + removal.asking.name + '»?'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </div>`;
}

function ContactDialog({ contact, companyId, onClose, onSaved }) {
  const form = useForm({ ...contact });
  const v = form.values;
  const close = () => {
    if (form.changed && !window.confirm('Закрыть без сохранения?')) return;
    form.reset(v);
    onClose();
  };
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['name', 'Имя']])) return;
    const data = {
      company_id: companyId, name: v.name, position: v.position || '', email: (v.email || '').trim(), phone: (v.phone || '').trim(), notes: v.notes,
    };
    const r = contact.id ? await run('update_contact', { ...data, id: contact.id }) : await run('create_contact', data);
    if (!r) return;
    form.reset(v);
    notify(contact.id ? 'Контактное лицо сохранено' : 'Контактное лицо «' + v.name + '» добавлено');
    onSaved();
  };
  return html`<${Dialog} title=${contact.id ? 'Контактное лицо' : 'Новое контактное лицо'} onClose=${close}>
    <form class="form" onSubmit=${save} noValidate>
      <${Field} label="Имя" name="name" required value=${v.name} onInput=${(x) => form.set('name', x)} wide />
      <${Field} label="Должность" name="position" value=${v.position} placeholder="Главный бухгалтер" onInput=${(x) => form.set('position', x)} wide />
      <${Field} label="Телефон" name="phone" type="tel" value=${v.phone} placeholder="+7 495 123-45-67" onInput=${(x) => form.set('phone', x)} />
      <${Field} label="Электронная почта" name="email" type="email" value=${v.email} placeholder="ivanov@mail.ru" onInput=${(x) => form.set('email', x)} />
      <${Area} label="Заметки" name="notes" rows=${3} value=${v.notes} onInput=${(x) => form.set('notes', x)} />
      <div class="actions"><button type="submit" class="primary">Сохранить</button><button type="button" onClick=${close}>Отмена</button></div>
    </form>
  <//>`;
}

function ContractsTab({ companyId }) {
  const { list } = useList('get_contracts_by_company', [companyId]);
  return html`<div class="card">
    <div class="toolbar"><a class="button primary" href=${'#/contracts/new?company=' + companyId}>Новый договор</a></div>
    ${list && list.length === 0 && html`<p class="empty">Договоров пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid clickable">
      <thead><tr><th>Номер</th><th>Дата</th><th>Предмет</th><th class="num">Сумма</th></tr></thead>
      <tbody>${list.map((c) => html`<tr key=${c.id} onClick=${() => navigate('#/contracts/' + c.id)}>
        <td><a href=${'#/contracts/' + c.id}>${c.number || '(без номера)'}</a></td><td>${ruDate(c.date)}</td><td>${c.subject}</td><td class="num">${formatMoney(c.amount)}</td>
      </tr>`)}</tbody>
    </table>`}
  </div>`;
}

function InvoicesTab({ companyId }) {
  const { list } = useList('get_invoices_by_company', [companyId]);
  return html`<div class="card">
    <div class="toolbar"><a class="button primary" href=${'#/invoices/new?company=' + companyId}>Новый счёт</a></div>
    ${list && list.length === 0 && html`<p class="empty">Счетов пока нет</p>`}
    ${list && list.length > 0 && html`<${InvoiceTable} list=${list} />`}
  </div>`;
}
