// Records an accountant has to trust, in Debian's chromium against the real
// program and a fresh database: counterparties in Russian order, found
// with «е» for «ё», paged through to the last and sorted by any column; a
// counterparty put into the archive with its documents kept, and deleted
// only after a second question; invoice numbers offered free and repeats
// warned about; requisites checked when saved; a supplier's recognised
// invoice kept out of our own. Screenshots go to the folder named by the
// second argument.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

// The model reads a supplier's invoice: ТехноСнаб bills us under its own number.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const supplierInvoice = {
  requisites: {
    organization_name: 'ООО «ТехноСнаб»', inn: '7707083893', kpp: '773601001', ogrn: '1027700132195', address: 'г. Москва',
    phone: '', bank_name: 'ПАО Сбербанк', bik: '044525225', checking_account: '40702810938000000001', corr_account: '30101810400000000225',
  },
  invoice_number: 'ТС-1487',
  invoice_date: '14.01.2026',
  items: [{ name: 'Картридж HP 85A', quantity: 2, unit: 'шт', price: 4500, amount: 9000, vat_rate: 20 }],
  total_amount: 9000, total_vat: 1500, total_with_vat: 9000, has_vat: true,
};
const model = createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    const content = '```json\n' + JSON.stringify(supplierInvoice) + '\n```';
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
  });
});
await new Promise((r) => model.listen(0, '127.0.0.1', r));

const s = await openSession(binary, { shots, env: { OPENAI_BASE_URL: 'http://127.0.0.1:' + model.address().port + '/v1' } });
const { program, page, problems, text, go, callApi, notice, shot } = s;
const year = new Date().getFullYear();
const focused = () => page.evaluate(() => document.activeElement && document.activeElement.textContent.trim());
const rowsOf = (sel) => page.$$eval(sel + ' tbody tr', (trs) => trs.map((tr) => tr.querySelector('td').textContent.trim()));

// Own requisites that pass every check.
const OURS = {
  company_name: 'ООО «Вектор»', company_inn: '7701234560', company_kpp: '770101001', company_ogrn: '1027700000008',
  bank_name: 'ПАО Сбербанк', bank_bik: '044525225', bank_corr_account: '30101810400000000225',
  bank_settlement_account: '40702810200000000001',
};

try {
  await s.open();
  await callApi('save_settings', { ...(await callApi('get_settings')), ...OURS });

  await runChecks([
    ['контрагенты: русский порядок, «елка» находит «Ёлку», листание до последнего, сортировка по столбцам', async () => {
      const named = ['Ёлка', 'Альфа', 'ёжик', 'Елена', 'яблоко'];
      for (const name of named) await callApi('create_company', { name });
      // Enough rows for several pages; their numbers sort as numbers.
      await page.evaluate(async (n) => {
        const { call } = await import('/js/quillory.js');
        for (let i = 1; i <= n; i++) await call('create_company', { name: 'ООО «Контрагент ' + i + '»', inn: String(7700000000 + i) });
      }, 260);
      await go('#/companies');
      await page.waitForSelector('#companies tbody tr');
      assert.deepEqual((await rowsOf('#companies')).slice(0, 4), ['Альфа', 'ёжик', 'Елена', 'Ёлка']);
      assert.equal(await text('#found'), 'Всего: 265');
      await shot('companies-sorted');

      await page.fill('[name="search"]', 'елка');
      await page.waitForFunction(() => document.querySelector('#found').textContent.startsWith('Найдено: 1'));
      assert.deepEqual(await rowsOf('#companies'), ['Ёлка']);
      await page.fill('[name="search"]', 'ЁЖИК');
      await page.waitForFunction(() => document.querySelector('#found').textContent.startsWith('Найдено: 1'));
      assert.deepEqual(await rowsOf('#companies'), ['ёжик']);
      await page.fill('[name="search"]', '');

      // Every counterparty is reachable: page by page to the last.
      const seen = new Set();
      for (;;) {
        for (const name of await rowsOf('#companies')) seen.add(name);
        const next = page.locator('#pager button:has-text("Вперёд")');
        if (await next.isDisabled()) break;
        const before = await text('#pager span');
        await next.click();
        await page.waitForFunction((b) => document.querySelector('#pager span').textContent !== b, before);
      }
      assert.equal(seen.size, 265);
      assert.match(await text('#pager'), /из 265/);
      await shot('companies-last-page');

      // A column sorts on a click and turns round on the second; numbers as numbers.
      await page.click('#companies th button[data-sort="inn"]');
      const inn = () => page.$$eval('#companies tbody tr td:nth-child(2)', (tds) => tds.map((td) => td.textContent));
      assert.deepEqual((await inn()).slice(0, 2), ['7700000001', '7700000002']);
      assert.equal(await page.getAttribute('#companies th:nth-child(2)', 'aria-sort'), 'ascending');
      await page.click('#companies th button[data-sort="inn"]');
      assert.deepEqual((await inn()).slice(0, 2), ['7700000260', '7700000259']);
      await page.click('#companies th button[data-sort="name"]');
      assert.deepEqual((await rowsOf('#companies')).slice(0, 2), ['Альфа', 'ёжик']);
      await shot('companies-by-inn');
    }],

    ['списки товаров, договоров, счетов и шаблонов сортируются по столбцам', async () => {
      for (const name of ['Ёршик', 'Бумага', 'Аренда']) await callApi('create_product', { name, price: name.length });
      await go('#/products');
      await page.waitForSelector('#products tbody tr');
      assert.deepEqual(await rowsOf('#products'), ['Аренда', 'Бумага', 'Ёршик']);
      await page.click('#products th button[data-sort="price"]');
      assert.deepEqual(await rowsOf('#products'), ['Ёршик', 'Аренда', 'Бумага']);
      await page.click('#products th button[data-sort="name"]');
      await page.click('#products th button[data-sort="name"]');
      assert.deepEqual(await rowsOf('#products'), ['Ёршик', 'Бумага', 'Аренда']);

      const company = (await callApi('create_company', { name: 'ООО «Списки»' })).id;
      for (const [number, date] of [['СЧ-2025-9', '2025-02-01'], ['СЧ-2025-10', '2025-01-01']]) {
        await callApi('create_invoice', { company_id: company, number, date, items: [] });
        await callApi('create_contract', { company_id: company, number: number.replace('СЧ', 'Д'), date });
      }
      await go('#/companies/' + company + '?tab=invoices');
      await page.waitForSelector('#invoices tbody tr');
      assert.deepEqual(await rowsOf('#invoices'), ['СЧ-2025-9', 'СЧ-2025-10'], 'newest first as it comes');
      await page.click('#invoices th button[data-sort="number"]');
      assert.deepEqual(await rowsOf('#invoices'), ['СЧ-2025-9', 'СЧ-2025-10']);
      await page.click('#invoices th button[data-sort="number"]');
      assert.deepEqual(await rowsOf('#invoices'), ['СЧ-2025-10', 'СЧ-2025-9']);
      await go('#/contracts');
      await page.waitForSelector('#contracts tbody tr');
      await page.click('#contracts th button[data-sort="date"]');
      assert.deepEqual(await rowsOf('#contracts'), ['Д-2025-10', 'Д-2025-9']);

      for (const name of ['Поставка', 'аренда']) await callApi('create_contract_template', { name });
      await go('#/templates');
      await page.waitForSelector('#templates tbody tr');
      // A new database also holds the ready templates («Договор № …»), which
      // sort between these two.
      const ours = async () => (await rowsOf('#templates')).filter((n) => n === 'аренда' || n === 'Поставка');
      assert.deepEqual(await ours(), ['аренда', 'Поставка']);
      await page.click('#templates th button[data-sort="name"]');
      await page.click('#templates th button[data-sort="name"]');
      assert.deepEqual(await ours(), ['Поставка', 'аренда']);
    }],

    ['архив: контрагент со счётом и договором убран из списка и выбора, документы целы, возвращается', async () => {
      const id = (await callApi('create_company', { name: 'ООО «Старый клиент»', inn: '7728168971' })).id;
      const invoice = (await callApi('create_invoice', { company_id: id, number: 'СЧ-2024-050', date: '2024-05-01', items: [] })).id;
      const contract = (await callApi('create_contract', { company_id: id, number: 'Д-2024-007', date: '2024-04-01' })).id;
      await go('#/companies/' + id);
      await page.click('#to-archive');
      await notice('перенесён в архив');
      await page.waitForSelector('#companies');
      await page.fill('[name="search"]', 'Старый');
      await page.waitForSelector('#companies', { state: 'detached' });
      assert.ok(await callApi('get_invoice', invoice));
      assert.ok(await callApi('get_contract', contract));

      await go('#/invoices/new');
      await page.fill('[name="company_search"]', 'Старый');
      await page.waitForTimeout(300);
      assert.equal(await page.locator('.suggest li:has-text("Старый клиент")').count(), 0);

      await go('#/companies');
      await page.click('#archive-toggle');
      await page.waitForSelector('#companies tbody tr');
      assert.deepEqual(await rowsOf('#companies'), ['ООО «Старый клиент»']);
      await page.click('#companies a');
      await page.waitForSelector('#archived');
      await shot('company-archived');
      await page.click('#archived button:has-text("Вернуть из архива")');
      await notice('возвращён из архива');
      assert.equal((await callApi('get_company', id)).archived, false);
    }],

    ['удаление контрагента с документами: второй вопрос, курсор на «Отмене», Enter ничего не удаляет', async () => {
      const id = (await callApi('create_company', { name: 'ООО «Удаляемый»' })).id;
      await callApi('create_invoice', { company_id: id, number: 'СЧ-2024-051', date: '2024-05-02', items: [] });
      await go('#/companies/' + id);
      await page.click('button:has-text("Удалить контрагента")');
      await page.waitForSelector('.dialog');
      assert.equal(await focused(), 'Отмена');
      assert.match(await text('.confirm-text'), /есть выставленные документы: 1 счёт/);
      await shot('company-delete-documents');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.dialog', { state: 'detached' });

      await page.click('button:has-text("Удалить контрагента")');
      await page.click('.dialog button:has-text("Удалить вместе с документами")');
      await page.waitForSelector('.dialog[aria-label="Удалить безвозвратно?"]');
      assert.equal(await focused(), 'Отмена');
      await shot('company-delete-final');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.dialog', { state: 'detached' });
      assert.ok(await callApi('get_company', id), 'Enter on the questions deletes nothing');
      assert.equal((await callApi('get_invoices_by_company', id)).length, 1);

      await page.click('button:has-text("Удалить контрагента")');
      await page.click('.dialog button:has-text("Удалить вместе с документами")');
      await page.click('.dialog button:has-text("Удалить навсегда")');
      await notice('удалён');
      assert.equal(await callApi('get_company', id), null);
    }],

    ['номер счёта: предложен первый свободный, повтор в том же году показан и сохраняется только после вопроса', async () => {
      const buyer = (await callApi('create_company', { name: 'ООО «Нумерация»' })).id;
      // 003 was made before 002, and a foreign number typed by hand last.
      for (const number of ['001', '003', '002']) {
        await callApi('create_invoice', { company_id: buyer, number: `СЧ-${year}-${number}`, date: `${year}-01-15`, items: [] });
      }
      await callApi('create_invoice', { company_id: buyer, number: 'ТС-1487', date: `${year}-01-16`, items: [] });
      await go('#/invoices/new?company=' + buyer);
      await page.waitForSelector('#buyer');
      assert.equal(await page.inputValue('[name="number"]'), `СЧ-${year}-004`);

      await page.fill('[name="number"]', `СЧ-${year}-002`);
      await page.waitForSelector('input[name="number"].invalid');
      assert.match(await text('label:has(input[name="number"]) .hint'), /Номер уже занят: счёт от 15\.01\./);
      await page.fill('[name="name_0"]', 'Услуга');
      await page.fill('[name="price_0"]', '100');
      await shot('invoice-number-used');
      await page.click('#invoice-form button[type="submit"]');
      await page.waitForSelector('.dialog[aria-label="Номер уже занят"]');
      assert.equal(await focused(), 'Отмена');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.dialog', { state: 'detached' });
      assert.equal((await callApi('get_invoices_by_company', buyer)).length, 4);
      await page.click('#invoice-form button[type="submit"]');
      await page.click('.dialog button:has-text("Сохранить с этим номером")');
      await notice(`Счёт № СЧ-${year}-002 сохранён`);
      const numbers = (await callApi('get_invoices_by_company', buyer)).map((i) => i.number);
      assert.equal(numbers.filter((n) => n === `СЧ-${year}-002`).length, 2);
    }],

    ['настройки: ИНН «12345», БИК из 8 цифр и счёт из 7 цифр не сохраняются молча; отметки остаются до исправления', async () => {
      await go('#/settings');
      await page.waitForSelector('[name="company_inn"]');
      await page.fill('[name="company_inn"]', '12345');
      await page.fill('[name="bank_bik"]', '04452522');
      await page.fill('[name="bank_settlement_account"]', '4070281');
      await page.click('form button[type="submit"]');
      await page.waitForSelector('#save-warnings');
      const warned = await text('#save-warnings');
      for (const what of [/ИНН должен состоять из 10 или 12 цифр/, /БИК должен состоять из 9 цифр/, /Расчётный счёт должен состоять из 20 цифр/]) {
        assert.match(warned, what);
      }
      assert.equal(await focused(), 'Отмена');
      await shot('settings-requisites-warned');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.dialog', { state: 'detached' });
      assert.equal((await callApi('get_settings')).company_inn, OURS.company_inn, 'nothing saved without the answer');
      const marked = () => page.$$eval('input.invalid', (els) => els.map((e) => e.name).sort());
      // The correspondent account cannot be checked without a right BIK.
      assert.deepEqual(await marked(), ['bank_bik', 'bank_corr_account', 'bank_settlement_account', 'company_inn']);
      await page.fill('[name="company_inn"]', OURS.company_inn);
      await page.waitForFunction(() => !document.querySelector('[name="company_inn"]')?.classList.contains('invalid'));
      assert.deepEqual(await marked(), ['bank_bik', 'bank_corr_account', 'bank_settlement_account']);
      // A foreign or unusual bank: the user may save anyway.
      await page.click('form button[type="submit"]');
      await page.click('.dialog button:has-text("Сохранить всё равно")');
      await notice('Настройки сохранены');
      assert.equal((await callApi('get_settings')).bank_bik, '04452522');
      await callApi('save_settings', { ...(await callApi('get_settings')), ...OURS });
    }],

    ['карточка контрагента: ошибки реквизитов и тот же ИНН с КПП предупреждают при сохранении, отметки не пропадают', async () => {
      const first = (await callApi('create_company', { name: 'ООО «ТехноСнаб»', inn: '7707083893', kpp: '773601001' })).id;
      await go('#/companies/new');
      await page.waitForSelector('[name="name"]');
      await page.fill('[name="name"]', 'ТехноСнаб (копия)');
      await page.fill('[name="inn"]', '7707083893');
      await page.fill('[name="kpp"]', '773601001');
      await page.fill('[name="bik"]', '044525225');
      await page.fill('[name="settlement_account"]', '40702810938000000002');
      await page.click('form button[type="submit"]');
      await page.waitForSelector('#save-warnings');
      const warned = await text('#save-warnings');
      assert.match(warned, /Расчётный счёт не соответствует БИК/);
      assert.match(warned, /Контрагент с тем же ИНН 7707083893 и КПП 773601001 уже есть: ООО «ТехноСнаб»/);
      assert.equal(await page.getAttribute('#save-warnings a', 'href'), '#/companies/' + first);
      assert.equal(await focused(), 'Отмена');
      await shot('company-save-warned');
      await page.click('.dialog button:has-text("Сохранить всё равно")');
      await notice('добавлен');
      await page.waitForURL(/#\/companies\/\d+$/);
      assert.notEqual(page.url().split('/').pop(), String(first));
      // The saved card still shows what is wrong with it.
      await page.waitForSelector('input[name="settlement_account"].invalid');
      await page.reload();
      await page.waitForSelector('input[name="settlement_account"].invalid');
      assert.match(await text('label:has(input[name="settlement_account"]) .hint'), /не соответствует БИК/);
      await shot('company-saved-marked');

      // The link leads to the card already there.
      await page.fill('[name="kpp"]', '773601001');
      await page.click('form button[type="submit"]');
      await page.waitForSelector('#save-warnings a');
      page.once('dialog', (d) => d.accept());
      await page.click('#save-warnings a');
      await page.waitForURL(new RegExp('#/companies/' + first + '$'));
      await page.waitForFunction(() => document.querySelector('[name="name"]')?.value === 'ООО «ТехноСнаб»');
    }],

    ['«Распознать счёт»: поставщик не становится покупателем, его номер не становится нашим', async () => {
      await callApi('save_settings', { ...(await callApi('get_settings')), ai_enabled: true, ai_provider: 'openai', ai_api_key: 'sk-test' });
      await go('#/invoices/new');
      await page.waitForSelector('#recognise-button');
      const offered = await page.inputValue('[name="number"]');
      assert.match(offered, new RegExp('^СЧ-' + year + '-\\d{3}$'));
      const scan = join(program.dir, 'счёт-технoснаб.png');
      writeFileSync(scan, PIXEL);
      await page.setInputFiles('#recognise input[type="file"]', scan);
      await notice('Распознан счёт поставщика');
      assert.equal(await page.inputValue('[name="number"]'), offered);
      assert.equal(await page.locator('#buyer').count(), 0, 'the supplier is not our buyer');
      assert.equal(await page.inputValue('[name="company_search"]'), '');
      assert.match(await text('#foreign-invoice'), /Это счёт поставщика: ООО «ТехноСнаб», ИНН 7707083893, № ТС-1487 от 14\.01\.2026/);
      assert.match(await text('#supplier'), /ООО «Вектор», ИНН 7701234560/);
      assert.equal(await page.inputValue('[name="name_0"]'), 'Картридж HP 85A');
      await shot('invoice-recognised-supplier');
    }],
  ], async (name) => shot('records-failed-' + name.slice(0, 20).replace(/[^a-zа-яё0-9]+/gi, '_')));

  assert.deepEqual(problems, []);
} finally {
  await s.close();
  model.close();
}
