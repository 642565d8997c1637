// Товары и услуги: the catalogue that invoice lines are picked from.
import { html, useState, useEffect, useMemo } from '../lib.js';
import {
  run, notify, useForm, Field, Area, Select, Check, Dialog, Confirm, checkRequired, VAT_RATES, useList, useRemove,
  foldText, useSort, NumberField,
} from '../ui/index.js';
import { parseNumber, parseAmount, numberProblem, formatMoney, formatNumber } from '../numbers.js';

export const PERIODICITY = [
  ['none', 'Разово'],
  ['monthly', 'Ежемесячно'],
  ['quarterly', 'Ежеквартально'],
  ['yearly', 'Ежегодно'],
];
const periodText = (p) => (PERIODICITY.find(([k]) => k === p) || [p, p])[1];

export function ProductsPage() {
  const { list, reload: load } = useList('get_products');
  const [query, setQuery] = useState('');
  const [editing, setEditing] = useState(null);
  const [defaultRate, setDefaultRate] = useState(20);
  useEffect(() => {
    document.title = 'Товары и услуги — Quillory';
    run('get_settings').then((s) => { if (s && s.default_vat_rate !== undefined) setDefaultRate(s.default_vat_rate); });
  }, []);
  const found = useMemo(() => {
    const q = foldText(query.trim());
    return (list || []).filter((p) => !q || foldText(p.name).includes(q));
  }, [list, query]);
  const { sorted, head } = useSort(found, null, { value: (p, key) => (key === 'periodicity_type' ? periodText(p[key]) : p[key]) });
  const removal = useRemove('delete_product', { done: (p) => '«' + p.name + '» удалено из каталога', after: load });
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Товары и услуги</h1>
      <button type="button" class="primary" onClick=${() => setEditing({
        name: '', unit: 'шт', price: 0, vat_rate: defaultRate, description: '', is_according_to_contract: false, periodicity_type: 'none',
      })}>Добавить</button>
    </div>
    <div class="toolbar">
      <input type="search" class="search" placeholder="Поиск по названию" aria-label="Поиск по названию" value=${query}
        onInput=${(e) => setQuery(e.currentTarget.value)} />
    </div>
    ${list && list.length === 0 && html`<p class="empty">Каталог пуст. Добавьте товары и услуги, чтобы быстро вносить их в счета.</p>`}
    ${list && list.length > 0 && html`<table class="grid" id="products">
      <thead><tr>${head('name', 'Наименование')}${head('unit', 'Ед.')}${head('price', 'Цена', 'num')}${head('vat_rate', 'НДС')}${head('periodicity_type', 'Периодичность')}<th></th></tr></thead>
      <tbody>${sorted.map((p) => html`<tr key=${p.id}>
        <td>${p.name}${p.is_according_to_contract && html` <span class="tag">по договору</span>`}</td><td>${p.unit}</td>
        <td class="num">${formatMoney(p.price)}</td><td>${p.vat_rate < 0 ? 'Без НДС' : formatNumber(p.vat_rate) + ' %'}</td>
        <td>${periodText(p.periodicity_type)}</td>
        <td class="row-actions"><button type="button" class="link" onClick=${() => setEditing(p)}>Изменить</button>
          <button type="button" class="link danger" onClick=${() => removal.ask(p)}>Удалить</button></td>
      </tr>`)}</tbody>
    </table>`}
    ${editing && html`<${ProductDialog} product=${editing} onClose=${() => setEditing(null)}
      onSaved=${() => { setEditing(null); load(); }} />`}
    ${removal.asking && html`<${Confirm} title="Удаление из каталога"
      text=${'Удалить «' + removal.asking.name + '»? В уже выставленных счетах строки останутся.'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}

function ProductDialog({ product, onClose, onSaved }) {
  const form = useForm({ ...product, price: formatNumber(product.price), vat_rate: String(product.vat_rate) });
  const v = form.values;
  const close = () => {
    if (form.changed && !window.confirm('Закрыть без сохранения?')) return;
    form.reset(v);
    onClose();
  };
  const price = parseAmount(v.price);
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['name', 'Наименование']])) return;
    if (price === null || price < 0) {
      notify(price === null ? numberProblem(v.price, 'Цена') : 'Цена не может быть отрицательной', 'error');
      const input = document.querySelector('.dialog [name="price"]');
      if (input) input.focus();
      return;
    }
    const data = {
      name: v.name, unit: v.unit, price, vat_rate: parseNumber(v.vat_rate) ?? 0, description: v.description,
      is_according_to_contract: !!v.is_according_to_contract, periodicity_type: v.periodicity_type || 'none',
    };
    const r = product.id ? await run('update_product', { ...data, id: product.id }) : await run('create_product', data);
    if (!r) return;
    form.reset(v);
    notify(product.id ? 'Изменения сохранены' : '«' + v.name + '» добавлено в каталог');
    onSaved();
  };
  const rates = VAT_RATES.some(([r]) => r === v.vat_rate) ? VAT_RATES : [[v.vat_rate, v.vat_rate + ' %'], ...VAT_RATES];
  return html`<${Dialog} title=${product.id ? 'Товар или услуга' : 'Новый товар или услуга'} onClose=${close}>
    <form class="form" onSubmit=${save} noValidate>
      <${Field} label="Наименование" name="name" required wide value=${v.name} onInput=${(x) => form.set('name', x)} />
      <${Field} label="Единица измерения" name="unit" value=${v.unit} placeholder="шт, усл., ч" onInput=${(x) => form.set('unit', x)} />
      <${NumberField} label="Цена, руб." name="price" value=${v.price} invalid=${price === null}
        placeholder="1 500,50" onInput=${(x) => form.set('price', x)} />
      <${Select} label="Ставка НДС" name="vat_rate" value=${v.vat_rate} options=${rates} onChange=${(x) => form.set('vat_rate', x)} />
      <${Select} label="Периодичность" name="periodicity_type" value=${v.periodicity_type} options=${PERIODICITY}
        onChange=${(x) => form.set('periodicity_type', x)} />
      <${Check} label="Поставляется по условиям договора" name="is_according_to_contract" checked=${v.is_according_to_contract}
        onChange=${(x) => form.set('is_according_to_contract', x)} />
      <${Area} label="Описание" name="description" rows=${3} value=${v.description} onInput=${(x) => form.set('description', x)} />
      <div class="actions"><button type="submit" class="primary">Сохранить</button><button type="button" onClick=${close}>Отмена</button></div>
    </form>
  <//>`;
}
