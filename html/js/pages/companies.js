// Контрагенты: the list with search by name or INN, and the card of one
// counterparty with its requisites, contact persons, contracts and invoices.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, useFirstField, Field, Area, Dialog, Confirm, checkRequired, loadCompanies, readCompanies, forgetCompanies, cachedCompanies,
  searchCompanies, navigate, ruDate, FileButton, useAiEnabled, AiOff, useRecognise, useList, useRemove, InvoiceTable,
  MailList, ListFailed, useSort, requisiteDoubts, useRequisiteMarks, CompanyClosingDocuments,
} from '../ui/index.js';
import { formatMoney, plural } from '../numbers.js';

// Rows on one page of the list: enough to scroll through, few enough that
// a search in ten thousand counterparties redraws within a keystroke.
const PAGE = 100;

export function CompaniesPage() {
  // A list read earlier in this window shows at once; the fresh one from
  // the program replaces it when it comes (ten thousand rows take a while).
  const [list, setList] = useState(cachedCompanies());
  const [failed, setFailed] = useState(false);
  const [query, setQuery] = useState('');
  const load = () => readCompanies(true).then((l) => {
    setFailed(!l);
    if (l) setList(l);
  });
  const [archive, setArchive] = useState(false);
  const [page, setPage] = useState(0);
  useEffect(() => {
    document.title = 'Контрагенты — Quillory';
    load();
  }, []);
  // The archive is looked through on its own: archived counterparties are
  // out of the ordinary list and out of every picker.
  const found = useMemo(() => (list ? searchCompanies(list, query, Infinity, archive).filter((c) => !!c.archived === archive) : []),
    [list, query, archive]);
  const { sorted, head, by } = useSort(found);
  useEffect(() => setPage(0), [query, archive, by.key, by.dir]);
  const pages = Math.max(1, Math.ceil(found.length / PAGE));
  const shown = Math.min(page, pages - 1);
  const rows = sorted.slice(shown * PAGE, shown * PAGE + PAGE);
  const archivedCount = list ? list.filter((c) => c.archived).length : 0;
  const total = list ? list.length - archivedCount : 0;
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${archive ? 'Архив контрагентов' : 'Контрагенты'}</h1>
      <a class="button primary" href="#/companies/new">Добавить контрагента</a>
    </div>
    <div class="toolbar">
      <input type="search" class="search" name="search" placeholder="Поиск по названию или ИНН" value=${query}
        aria-label="Поиск по названию или ИНН" autofocus onInput=${(e) => setQuery(e.currentTarget.value)} />
      ${list && html`<span class="muted" id="found">${query ? 'Найдено: ' + found.length + ' из ' + (archive ? archivedCount : total)
        : 'Всего: ' + (archive ? archivedCount : total)}</span>`}
      ${(archivedCount > 0 || archive) && html`<button type="button" class="link" id="archive-toggle" onClick=${() => setArchive(!archive)}>
        ${archive ? 'К действующим контрагентам' : 'Архив (' + archivedCount + ')'}</button>`}
    </div>
    ${failed && html`<${ListFailed} onRetry=${load} />`}
    ${!failed && list && list.length === 0 && html`<p class="empty">Контрагентов пока нет. Нажмите «Добавить контрагента», чтобы завести первого.</p>`}
    ${list && found.length > 0 && html`<table class="grid clickable" id="companies">
      <thead><tr>${head('name', 'Наименование')}${head('inn', 'ИНН')}${head('kpp', 'КПП')}${head('phone', 'Телефон')}${head('email', 'Эл. почта')}</tr></thead>
      <tbody>
        ${rows.map((c) => html`<tr key=${c.id} onClick=${() => navigate('#/companies/' + c.id)}>
          <td><a href=${'#/companies/' + c.id}>${c.name || '(без названия)'}</a></td><td>${c.inn}</td><td>${c.kpp}</td><td>${c.phone}</td><td>${c.email}</td>
        </tr>`)}
      </tbody>
    </table>`}
    ${pages > 1 && html`<div class="pager" id="pager">
      <button type="button" disabled=${shown === 0} onClick=${() => setPage(shown - 1)}>‹ Назад</button>
      <span>${shown * PAGE + 1}–${Math.min(found.length, shown * PAGE + PAGE)} из ${found.length}</span>
      <button type="button" disabled=${shown >= pages - 1} onClick=${() => setPage(shown + 1)}>Вперёд ›</button>
    </div>`}
    ${list && list.length > 0 && found.length === 0 && html`<p class="empty">${archive && !query ? 'В архиве никого нет' : 'Ничего не найдено'}</p>`}
  </section>`;
}

const EMPTY_COMPANY = {
  name: '', inn: '', kpp: '', ogrn: '', legal_address: '', bank_name: '', bik: '', corr_account: '',
  settlement_account: '', director: '', director_position: '', contact_person: '', phone: '', email: '',
};

const TABS = [['requisites', 'Реквизиты'], ['contacts', 'Контактные лица'], ['contracts', 'Договоры'], ['invoices', 'Счета'], ['closing', 'Акты и УПД'], ['mail', 'Почта']];

// What a requisites card yields, under the names the model is asked for,
// and where each goes in the counterparty's form.
const CARD_FIELDS = [
  ['company_name', 'name'], ['inn', 'inn'], ['kpp', 'kpp'], ['ogrn', 'ogrn'], ['address', 'legal_address'],
  ['phone', 'phone'], ['email', 'email'], ['director', 'director'], ['bank_name', 'bank_name'], ['bik', 'bik'],
  ['corr_account', 'corr_account'], ['settlement_account', 'settlement_account'],
];
// The requisites checked by their control digits: here form keys and
// requisite names are the same.
const CHECKED = { inn: 'inn', kpp: 'kpp', ogrn: 'ogrn', bik: 'bik', corr_account: 'corr_account', settlement_account: 'settlement_account' };

export function CompanyCard({ id, tab }) {
  const isNew = id === 'new';
  const form = useForm(isNew ? { ...EMPTY_COMPANY } : null);
  const [warning, setWarning] = useState(null);
  const [removing, setRemoving] = useState(null);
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
  const [doubts, setDoubts] = useRequisiteMarks(v, CHECKED);
  const firstField = useFirstField(isNew);

  // Control digits of what was filled: a model misreads a digit now and
  // then, and a wrong INN or account is worse than an empty one.
  const checkRequisites = async (values) => {
    const marks = await requisiteDoubts(values, CHECKED);
    if (!marks) return;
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
  // Putting away keeps the documents: the ordinary way to be done with a
  // counterparty.
  const setArchived = async (archived) => {
    setRemoving(null);
    if (!(await run('archive_company', v.id, archived))) return;
    forgetCompanies();
    if (archived) {
      notify('Контрагент «' + v.name + '» перенесён в архив. Его счета и договоры сохранены.');
      form.reset(v);
      navigate('#/companies');
    } else {
      form.reset({ ...form.values, archived: false });
      notify('Контрагент «' + v.name + '» возвращён из архива');
    }
  };
  if (!v) return html`<section class="page"><h1 class="page-title">Контрагент</h1></section>`;

  const f = (key, label, extra = {}) => html`<${Field} label=${label} name=${key} value=${v[key]}
    invalid=${!!doubts[key]} hint=${doubts[key] ? doubts[key] : extra.hint}
    onInput=${(x) => form.set(key, x)} ...${extra} />`;

  const store = async () => {
    setWarning(null);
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

  // Saving is checked, not refused: a foreign company or an unusual case
  // may need values the checks doubt, so the user can save anyway.
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['name', 'Наименование']])) return;
    const marks = await requisiteDoubts(v, CHECKED);
    if (!marks) return;
    setDoubts(marks);
    const inn = String(v.inn || '').trim();
    const kpp = String(v.kpp || '').trim();
    const twins = inn ? (await loadCompanies(true)).filter((c) => c.id !== v.id && String(c.inn || '').trim() === inn
      && String(c.kpp || '').trim() === kpp) : [];
    if (Object.keys(marks).length || twins.length) setWarning({ marks, twins });
    else await store();
  };

  const askDelete = async () => {
    const [invoices, contracts, contacts] = await Promise.all([
      run('get_invoices_by_company', v.id), run('get_contracts_by_company', v.id), run('get_contacts_by_company', v.id),
    ]);
    const n = (list, forms) => (list && list.length ? list.length + ' ' + plural(list.length, forms) : null);
    const documents = [n(invoices, ['счёт', 'счёта', 'счетов']), n(contracts, ['договор', 'договора', 'договоров'])].filter(Boolean);
    const all = [...documents, n(contacts, ['контактное лицо', 'контактных лица', 'контактных лиц'])].filter(Boolean);
    if (documents.length) {
      setRemoving({ step: 'documents', documents, all });
      return;
    }
    removal.ask({ ...v, question: all.length
      ? 'Вместе с контрагентом «' + v.name + '» будут удалены: ' + all.join(', ') + '. Отменить удаление будет нельзя.'
      : 'Удалить контрагента «' + v.name + '»? Отменить удаление будет нельзя.' });
  };

  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${isNew ? 'Новый контрагент' : v.name || '(без названия)'}</h1>
      <a href="#/companies" class="button">К списку</a>
    </div>
    ${v.archived && html`<p class="banner" id="archived">Контрагент в архиве: его нет в списке контрагентов и при выборе покупателя; счета и договоры сохранены.
      <button type="button" onClick=${() => setArchived(false)}>Вернуть из архива</button></p>`}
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
        ${f('director', 'Руководитель', { placeholder: 'Петров Петр Петрович' })}
        ${f('director_position', 'Должность руководителя', { placeholder: 'Генеральный директор' })}
      </fieldset>
      <fieldset><legend>Контакты</legend>
        ${f('contact_person', 'Контактное лицо')}
        ${f('phone', 'Телефон', { type: 'tel' })}
        ${f('email', 'Электронная почта', { type: 'email' })}
      </fieldset>
      <div class="actions">
        <button type="submit" class="primary">${isNew ? 'Добавить' : 'Сохранить'}</button>
        ${!isNew && !v.archived && html`<button type="button" id="to-archive" onClick=${() => setArchived(true)}
          title="Убрать из списков, сохранив счета и договоры">В архив</button>`}
        ${!isNew && html`<button type="button" class="danger" onClick=${askDelete}>Удалить контрагента</button>`}
        ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
      </div>
    </form>`}
    ${!isNew && tab === 'contacts' && html`<${ContactsTab} companyId=${v.id} />`}
    ${!isNew && tab === 'contracts' && html`<${ContractsTab} companyId=${v.id} />`}
    ${!isNew && tab === 'invoices' && html`<${InvoicesTab} companyId=${v.id} />`}
    ${!isNew && tab === 'closing' && html`<div class="card"><${CompanyClosingDocuments} companyId=${v.id} /></div>`}
    ${!isNew && tab === 'mail' && html`<div class="card"><${MailList} byCompany=${v.id} /></div>`}
    ${removal.asking && html`<${Confirm} title="Удаление контрагента" text=${removal.asking.question}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
    ${removing && removing.step === 'documents' && html`<${Confirm} title="Удаление контрагента" safe
      text=${html`<p>У контрагента «${v.name}» есть выставленные документы: ${removing.documents.join(', ')}.
        Это учётные записи: при удалении они пропадут вместе с контрагентом.</p>
        <p>Чтобы убрать контрагента из списков и сохранить документы, перенесите его в архив.</p>`}
      yes="Удалить вместе с документами…" onYes=${() => setRemoving({ ...removing, step: 'final' })} onClose=${() => setRemoving(null)}
      more=${html`<button type="button" onClick=${() => setArchived(true)}>В архив</button>`} />`}
    ${removing && removing.step === 'final' && html`<${Confirm} title="Удалить безвозвратно?" safe
      text=${'Будут удалены контрагент «' + v.name + '» и ' + removing.all.join(', ') + '. Отменить удаление будет нельзя.'}
      yes="Удалить навсегда" onYes=${() => { setRemoving(null); removal.remove(v); }} onClose=${() => setRemoving(null)} />`}
    ${warning && html`<${Confirm} title="Проверьте перед сохранением" safe yes="Сохранить всё равно" onYes=${store}
      onClose=${() => setWarning(null)} text=${html`<ul id="save-warnings">
        ${Object.values(warning.marks).map((m) => html`<li>${m}</li>`)}
        ${warning.twins.map((c) => html`<li>Контрагент с тем же ИНН ${c.inn}${c.kpp ? ' и КПП ' + c.kpp : ''} уже есть:${' '}<a href=${'#/companies/' + c.id} onClick=${() => setWarning(null)}>${c.name || '(без названия)'}</a>${c.archived ? ' (в архиве)' : ''}</li>`)}
      </ul>`} />`}
  </section>`;
}

function ContactsTab({ companyId }) {
  const { list, reload: load } = useList('get_contacts_by_company', [companyId]);
  const { sorted, head } = useSort(list);
  const [editing, setEditing] = useState(null);
  const removal = useRemove('delete_contact', { done: (c) => 'Контактное лицо «' + c.name + '» удалено', after: load });
  return html`<div class="card">
    <div class="toolbar"><button type="button" class="primary" onClick=${() => setEditing({ name: '', position: '', email: '', phone: '', notes: '' })}>Добавить контактное лицо</button></div>
    ${list && list.length === 0 && html`<p class="empty">Контактных лиц пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid" id="contacts">
      <thead><tr>${head('name', 'Имя')}${head('position', 'Должность')}${head('phone', 'Телефон')}${head('email', 'Эл. почта')}${head('notes', 'Заметки')}<th></th></tr></thead>
      <tbody>${sorted.map((c) => html`<tr key=${c.id}>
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
  const { sorted, head } = useSort(list);
  return html`<div class="card">
    <div class="toolbar"><a class="button primary" href=${'#/contracts/new?company=' + companyId}>Новый договор</a></div>
    ${list && list.length === 0 && html`<p class="empty">Договоров пока нет</p>`}
    ${list && list.length > 0 && html`<table class="grid clickable">
      <thead><tr>${head('number', 'Номер')}${head('date', 'Дата')}${head('subject', 'Предмет')}${head('amount', 'Сумма', 'num')}</tr></thead>
      <tbody>${sorted.map((c) => html`<tr key=${c.id} onClick=${() => navigate('#/contracts/' + c.id)}>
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
