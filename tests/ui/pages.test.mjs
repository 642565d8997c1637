// The pages as a user works with them, in Debian's chromium against the real
// program and a fresh database: settings, a counterparty with a contact,
// the catalogue, an invoice with mixed VAT down to its PDF, a template and a
// contract down to its Word file, and deleting a counterparty with all it
// owns. Screenshots of every page go to the folder named by the second
// argument.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const s = await openSession(binary, { shots, contextOptions: { acceptDownloads: true } });
const { program, browser, page, problems, plain, text, go, callApi, notice, shot } = s;

const ids = {};

try {
  await s.open();

  await runChecks([
    ['настройки: реквизиты своей организации сохраняются и читаются снова', async () => {
      await go('#/settings');
      await page.waitForSelector('input[name="company_name"]');
      const fill = {
        company_name: 'ООО «Вектор»', company_inn: '7701234560', company_kpp: '770101001', company_ogrn: '1027700000008',
        company_address: 'г. Москва, ул. Тверская, д. 1', company_phone: '+7 495 000-00-00', company_director: 'Смирнов А. В.',
        company_accountant: 'Кузнецова Е. П.', bank_name: 'ПАО Сбербанк', bank_bik: '044525225',
        bank_corr_account: '30101810400000000225', bank_settlement_account: '40702810200000000001', contract_city: 'г. Тверь',
      };
      for (const [k, v] of Object.entries(fill)) await page.fill(`[name="${k}"]`, v);
      await page.selectOption('[name="ai_provider"]', 'lmstudio');
      await page.fill('[name="ai_api_key"]', 'sk-секрет');
      assert.equal(await page.getAttribute('[name="ai_api_key"]', 'type'), 'password');
      await shot('settings');
      await page.keyboard.press('Enter');
      await notice('Настройки сохранены');
      const s = await callApi('get_settings');
      for (const [k, v] of Object.entries(fill)) assert.equal(s[k], v, k);
      assert.equal(s.ai_provider, 'lmstudio');
      assert.equal(s.ai_api_key, 'sk-секрет');
      assert.equal(s.default_vat_rate, 22);
      assert.match(s.ai_endpoint_lmstudio, /1234/);
    }],

    ['контрагент: обязательное поле проверяется до отправки, затем карточка и контактное лицо', async () => {
      await go('#/companies/new');
      await page.waitForSelector('input[name="name"]');
      await page.fill('[name="inn"]', '5009876546');
      await page.click('button[type="submit"]');
      await notice('Заполните обязательное поле «Наименование»');
      assert.deepEqual(await callApi('get_companies'), []);
      const company = {
        name: 'АО «Северный ветер»', kpp: '500901001', ogrn: '1155000000000', legal_address: 'г. Химки, ул. Лесная, д. 5',
        bank_name: 'АО «Альфа-Банк»', bik: '044525593', corr_account: '30101810200000000593',
        settlement_account: '40702810100000000002', director: 'Орлов Д. С.', phone: '+7 495 111-22-33', email: 'info@sever.ru',
      };
      for (const [k, v] of Object.entries(company)) await page.fill(`[name="${k}"]`, v);
      await page.click('button[type="submit"]');
      await notice('Контрагент «АО «Северный ветер»» добавлен');
      await page.waitForSelector('.tabs');
      ids.company = Number(page.url().match(/companies\/(\d+)/)[1]);
      const stored = await callApi('get_company', ids.company);
      for (const [k, v] of Object.entries(company)) assert.equal(stored[k], v, k);
      assert.equal(stored.inn, '5009876546');
      await shot('company-card');

      await page.click('.tabs a:has-text("Контактные лица")');
      await page.click('button:has-text("Добавить контактное лицо")');
      await page.fill('.dialog [name="name"]', 'Ольга Петрова');
      await page.fill('.dialog [name="phone"]', '+7 916 000-11-22');
      await page.fill('.dialog [name="email"]', 'olga@sever.ru');
      await page.keyboard.press('Enter');
      await notice('Контактное лицо «Ольга Петрова» добавлено');
      await page.waitForSelector('#contacts td:has-text("Ольга Петрова")');
      await shot('company-contacts');
      const contacts = await callApi('get_contacts_by_company', ids.company);
      assert.equal(contacts.length, 1);
      assert.equal(contacts[0].email, 'olga@sever.ru');

      // A second counterparty that stays, found by its INN in the list.
      await callApi('create_company', { name: 'ИП Зайцев', inn: '500100732259' });
      await go('#/companies');
      await page.fill('input[name="search"]', '7322');
      await page.waitForFunction(() => document.querySelectorAll('#companies tbody tr').length === 1);
      assert.equal(await text('#companies tbody tr td'), 'ИП Зайцев');
      await page.fill('input[name="search"]', 'северный');
      await page.waitForFunction(() => document.querySelector('#companies tbody tr td').textContent.includes('Северный'));
      await page.fill('input[name="search"]', '');
      await shot('companies');
    }],

    ['диалог закрывается клавишей Esc, несохранённая форма не уходит молча', async () => {
      await go('#/companies/new');
      await page.fill('[name="name"]', 'Черновик');
      let asked = '';
      page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
      await page.click('.side a:has-text("Товары и услуги")');
      await page.waitForTimeout(200);
      assert.match(asked, /несохранённые изменения/);
      assert.equal(await page.inputValue('[name="name"]'), 'Черновик');
      page.once('dialog', (d) => d.accept());
      await page.click('.side a:has-text("Товары и услуги")');
      await page.waitForSelector('h1:has-text("Товары и услуги")');
      await page.click('button:has-text("Добавить")');
      await page.waitForSelector('.dialog');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.dialog', { state: 'detached' });
    }],

    ['каталог: два товара с ценой, введённой по-русски', async () => {
      await go('#/products');
      const add = async (name, unit, price, rate, period) => {
        await page.click('button:has-text("Добавить")');
        await page.fill('.dialog [name="name"]', name);
        await page.fill('.dialog [name="unit"]', unit);
        await page.fill('.dialog [name="price"]', price);
        await page.selectOption('.dialog [name="vat_rate"]', rate);
        await page.selectOption('.dialog [name="periodicity_type"]', period);
        await page.keyboard.press('Enter');
        await notice('«' + name + '» добавлено в каталог');
      };
      await add('Консультация', 'ч', '1 500,50', '22', 'monthly');
      await add('Бумага офисная', 'пач', '350', '10', 'none');
      await page.waitForSelector('#products td:has-text("Бумага офисная")');
      await shot('products');
      const products = await callApi('get_products');
      assert.deepEqual(products.map((p) => [p.name, p.unit, p.price, p.vat_rate, p.periodicity_type]), [
        ['Бумага офисная', 'пач', 350, 10, 'none'],
        ['Консультация', 'ч', 1500.5, 22, 'monthly'],
      ]);
    }],

    ['счёт: три строки со смешанным НДС, итоги на странице, сохранение, PDF', async () => {
      await go('#/invoices/new');
      await page.waitForSelector('#supplier');
      assert.match(await text('#supplier'), /ООО «Вектор», ИНН 7701234560/);
      const number = await page.inputValue('[name="number"]');
      assert.equal(number, 'СЧ-' + new Date().getFullYear() + '-001');
      await page.fill('[name="date"]', '2025-03-05');
      await page.fill('[name="company_search"]', '5009876546');
      await page.click('.suggest li:has-text("Северный ветер")');
      assert.match(await text('#buyer'), /АО «Северный ветер», ИНН 5009876546, КПП 500901001, г. Химки/);
      await page.fill('[name="foundation"]', 'Договор № 15 от 01.03.2025');
      await page.selectOption('[name="product_0"]', { label: 'Консультация' });
      await page.fill('[name="quantity_0"]', '2');
      await page.click('button:has-text("Добавить строку")');
      await page.selectOption('[name="product_1"]', { label: 'Бумага офисная' });
      await page.fill('[name="quantity_1"]', '1,5');
      await page.click('button:has-text("Добавить строку")');
      await page.fill('[name="name_2"]', 'Доставка');
      await page.fill('[name="unit_2"]', 'усл.');
      await page.fill('[name="price_2"]', '1 000');
      await page.selectOption('[name="vat_2"]', '0');
      // VAT inside the prices: 2 × 1 500,50 at 22 %, 1,5 × 350 at 10 %, 1 000 at 0 %.
      assert.equal(await text('[data-amount="0"]'), '3 001,00');
      assert.equal(await text('[data-amount="1"]'), '525,00');
      assert.equal(await text('#total_amount'), '4 526,00');
      assert.equal(await text('#vat_amount'), '588,89');
      assert.equal(await text('#total_with_vat'), '4 526,00');
      // On top of the prices the same lines cost more.
      await page.check('[name="vat_on_top"]');
      assert.equal(await text('#vat_amount'), '712,72');
      assert.equal(await text('#total_with_vat'), '5 238,72');
      await page.uncheck('[name="vat_on_top"]');
      await shot('invoice-form');
      await page.click('button:has-text("Сохранить")');
      await notice('Счёт № ' + number + ' сохранён');
      await page.waitForSelector('button:has-text("Счёт в PDF")');
      ids.invoice = Number(page.url().match(/invoices\/(\d+)/)[1]);

      // Reopened from the counterparty's list, it shows what was saved.
      await go('#/invoices?company=' + ids.company);
      await page.click(`#invoices a:has-text("${number}")`);
      await page.waitForSelector('#total_amount');
      assert.equal(await page.inputValue('[name="quantity_1"]'), '1,5');
      assert.equal(await page.inputValue('[name="price_0"]'), '1 500,5'.replace(' ', '\u00a0'));
      assert.equal(await page.inputValue('[name="name_2"]'), 'Доставка');
      assert.equal(await text('#vat_amount'), '588,89');
      const stored = await callApi('get_invoice', ids.invoice);
      assert.equal(stored.total_amount, 4526);
      assert.equal(stored.vat_amount, 588.89);
      assert.equal(stored.total_with_vat, 4526);
      assert.deepEqual(stored.items.map((i) => [i.product_name, i.quantity, i.price, i.amount, i.vat_rate]), [
        ['Консультация', 2, 1500.5, 3001, 22], ['Бумага офисная', 1.5, 350, 525, 10], ['Доставка', 1, 1000, 1000, 0],
      ]);
      assert.equal(stored.supplier_name, 'ООО «Вектор»');
      assert.equal(stored.bank_bik, '044525225');
      assert.equal(stored.buyer_kpp, '500901001');

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('button:has-text("Счёт в PDF")')]);
      assert.equal(download.suggestedFilename(), 'Счет_' + number + '.pdf');
      const file = join(program.dir, 'invoice.pdf');
      await download.saveAs(file);
      const pdf = plain(execFileSync('pdftotext', ['-layout', file, '-']).toString()).replace(/\s+/g, ' ');
      for (const wanted of ['Счет на оплату № ' + number + ' от 5 марта 2025', 'АО «Северный ветер»', 'ООО «Вектор»',
        'Консультация', 'Бумага офисная', 'Доставка', '4 526,00', '588,89', 'Договор № 15 от 01.03.2025']) {
        assert.ok(pdf.includes(wanted), 'в PDF нет «' + wanted + '»:\n' + pdf);
      }
      await notice('сохранён в папку загрузок');
      await shot('invoice-saved');
      await go('#/invoices?company=' + ids.company);
      await page.waitForSelector('#invoices');
      // The counterparty just invoiced heads the recent invoices.
      await page.waitForSelector('#recent-invoices');
      assert.match(await text('#recent-invoices tbody tr'), new RegExp(number + '.*АО «Северный ветер».*4 526,00'));
      await shot('invoices');
    }],

    ['русский ввод чисел: таблица случаев', async () => {
      const cases = [
        ['1 500,50', 1500.5], ['1500.50', 1500.5], ['1\u00a0500,5', 1500.5], ['1\u202f000', 1000], ['0,5', 0.5],
        [',5', 0.5], ['12', 12], ['-3,25', -3.25], ['\u22123', -3], ['1.500,50', 1500.5], ['10 000 000', 10000000],
        ['  7 ', 7], ['', null], ['   ', null], ['abc', null], ['1,2,3', null], ['1.2.3', null], ['12р', null],
        ['1,500.50', null], ['--1', null], ['1e3', null],
      ];
      const got = await page.evaluate(async (list) => {
        const { parseNumber } = await import('/js/numbers.js');
        return list.map(([input]) => parseNumber(input));
      }, cases);
      cases.forEach(([input, wanted], i) => assert.equal(got[i], wanted, 'ввод «' + input + '»'));

      // The same input typed into an invoice line: amount, or the field marked wrong.
      await go('#/invoices/new');
      await page.waitForSelector('[name="quantity_0"]');
      const lines = [
        ['2', '1 500,50', '3 001,00'], ['1,5', '350', '525,00'], ['0,333', '3', '1,00'], ['1 000', '0,01', '10,00'],
        ['3', '33,335', '100,01'],
      ];
      for (const [q, p, wanted] of lines) {
        await page.fill('[name="quantity_0"]', q);
        await page.fill('[name="price_0"]', p);
        assert.equal(await text('[data-amount="0"]'), wanted, q + ' × ' + p);
        assert.equal(await page.getAttribute('[name="price_0"]', 'class'), 'num');
      }
      await page.fill('[name="price_0"]', '12,3,4');
      assert.match(await page.getAttribute('[name="price_0"]', 'class'), /invalid/);
      await page.fill('[name="name_0"]', 'Проверка');
      await page.fill('[name="company_search"]', 'Зайцев');
      await page.click('.suggest li:has-text("Зайцев")');
      await page.click('button:has-text("Сохранить")');
      await notice('Строка 1, цена: введите число');
      page.once('dialog', (d) => d.accept());
      await go('#/');
    }],

    ['шаблон с пунктами и приложением, договор из него, Word-файл', async () => {
      await go('#/templates/new');
      await page.waitForSelector('[name="name"]');
      await page.fill('[name="name"]', 'Договор оказания услуг № ');
      await page.click('[name="name"]');
      await page.keyboard.press('End');
      await page.click('#placeholders button[title="{number}"]');
      assert.equal(await page.inputValue('[name="name"]'), 'Договор оказания услуг № {number}');
      await page.fill('[name="title"]', 'Стороны договора');
      await page.fill('[name="intro"]', ', именуемое «Заказчик», и , именуемое «Исполнитель», заключили договор.');
      // Inserted at the cursor: at the very start of the introduction.
      await page.click('[name="intro"]');
      await page.evaluate(() => document.querySelector('[name="intro"]').setSelectionRange(0, 0));
      await page.click('#placeholders button[title="{company_name}"]');
      assert.match(await page.inputValue('[name="intro"]'), /^\{company_name\}, именуемое/);
      await page.click('button:has-text("Добавить пункт")');
      await page.fill('[name="clauses.0.title"]', 'Оплата');
      await page.fill('[name="clauses.0.text"]', 'Заказчик платит {amount} рублей.');
      await page.click('button:has-text("Добавить пункт")');
      await page.fill('[name="clauses.1.title"]', 'Предмет договора');
      await page.fill('[name="clauses.1.text"]', 'Исполнитель оказывает услуги по заявкам Заказчика.');
      // The subject comes first: move the second clause up, numbers follow.
      await page.click('button[aria-label="Пункт 2 выше"]');
      assert.equal(await page.inputValue('[name="clauses.0.title"]'), 'Предмет договора');
      await page.click('button:has-text("Добавить пункт")');
      await page.fill('[name="clauses.2.title"]', 'Лишний пункт');
      await page.click('button[aria-label="Удалить пункт 3"]');
      await page.click('button:has-text("Добавить приложение")');
      await page.fill('[name="appendixes.0.title"]', 'ПРИЛОЖЕНИЕ №1. Перечень услуг');
      await page.fill('[name="appendixes.0.content"]', 'Консультации по учёту.');
      await page.fill('[name="company_search"]', 'Северный');
      await page.click('.suggest li:has-text("Северный ветер")');
      await page.click('button:has-text("Показать образец")');
      await page.waitForSelector('#preview');
      const preview = await text('#preview');
      assert.match(preview, /^Договор оказания услуг № Д-\d{4}-001/);
      assert.match(preview, /АО «Северный ветер», именуемое «Заказчик»/);
      assert.match(preview, /1\. Предмет договора[\s\S]*2\. Оплата[\s\S]*3\. АДРЕСА, РЕКВИЗИТЫ/);
      await shot('template-editor');
      await page.click('button:has-text("Сохранить шаблон")');
      await notice('Шаблон «Договор оказания услуг № {number}» сохранён');
      await page.waitForFunction(() => /templates\/\d+/.test(location.hash));
      ids.template = Number(page.url().match(/templates\/(\d+)/)[1]);
      const t = await callApi('get_contract_template', ids.template);
      assert.deepEqual(t.clauses.map((c) => [c.number, c.title]), [[1, 'Предмет договора'], [2, 'Оплата']]);
      assert.deepEqual(t.appendixes.map((a) => a.title), ['ПРИЛОЖЕНИЕ №1. Перечень услуг']);
      await go('#/templates');
      await page.waitForSelector('#templates');
      await shot('templates');

      await go('#/contracts/new?company=' + ids.company);
      await page.waitForSelector('[name="template_id"]');
      const number = await page.inputValue('[name="number"]');
      assert.equal(number, 'Д-' + new Date().getFullYear() + '-001');
      await page.fill('[name="date"]', '2025-01-28');
      await page.fill('[name="amount"]', '150 000');
      await shot('contract-new');
      await page.click('button:has-text("Составить договор")');
      await notice('Договор № ' + number + ' составлен');
      await page.waitForSelector('[name="description"]');
      ids.contract = Number(page.url().match(/contracts\/(\d+)/)[1]);
      const body = await page.inputValue('[name="description"]');
      assert.match(body, /^### Договор оказания услуг № Д-\d{4}-001/);
      assert.match(body, /28 января 2025 г\./);
      assert.match(body, /Заказчик платит 150000 рублей\./);
      // The text is editable and saved as edited.
      await page.fill('[name="description"]', body.replace('по заявкам Заказчика', 'по письменным заявкам Заказчика'));
      await page.click('button:has-text("Сохранить")');
      await notice('Договор № ' + number + ' сохранён');
      await shot('contract-card');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('button:has-text("Договор в Word")')]);
      assert.match(download.suggestedFilename(), /\.docx$/);
      const file = join(program.dir, 'contract.docx');
      await download.saveAs(file);
      const docx = execFileSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs: print(p.text)
for t in d.tables:
    for r in t.rows: print(' | '.join(c.text for c in r.cells))
`, file]).toString();
      for (const wanted of ['Договор оказания услуг № ' + number, 'г. Тверь', '28 января 2025 г.',
        'АО «Северный ветер», именуемое «Заказчик»', 'по письменным заявкам Заказчика', 'ПРИЛОЖЕНИЕ №1. Перечень услуг',
        'ООО «Вектор»', 'ИНН 5009876546']) {
        assert.ok(docx.includes(wanted), 'в DOCX нет «' + wanted + '»:\n' + docx);
      }

      // Re-dating writes the text anew from the template.
      await page.click('button:has-text("Изменить дату")');
      await page.fill('.dialog [name="new_date"]', '2025-02-03');
      await page.click('.dialog button:has-text("Изменить дату")');
      await notice('Дата договора изменена');
      await page.waitForFunction(() => document.querySelector('[name="description"]').value.includes('3 февраля 2025 г.'));
      assert.equal(await page.inputValue('[name="date"]'), '03.02.2025');
      await go('#/contracts');
      await page.waitForSelector('#contracts');
      assert.match(await text('#contracts tbody tr'), /Договор оказания услуг № \{number\}/);
      await shot('contracts');
    }],

    ['ошибка функции показывается её словами', async () => {
      await go('#/contracts/' + ids.contract);
      await page.waitForSelector('[name="description"]');
      const other = await callApi('create_contract', { company_id: ids.company, number: 'Временный' });
      await go('#/contracts/' + other.id);
      await page.waitForSelector('button:has-text("Изменить дату")');
      await callApi('delete_contract', other.id);
      await page.click('button:has-text("Изменить дату")');
      await page.click('.dialog button:has-text("Изменить дату")');
      await notice('Договор не найден');
      assert.equal(await text('.notice.error .notice-text'), 'Договор не найден');
      assert.equal(await page.locator('.notice.error').count(), 1);
    }],

    ['удаление контрагента: подтверждение называет счета, договоры и контакты', async () => {
      await go('#/companies/' + ids.company);
      await page.click('button:has-text("Удалить контрагента")');
      await page.waitForSelector('.dialog');
      assert.match(await text('.confirm-text'),
        /^У контрагента «АО «Северный ветер»» есть выставленные документы: 1 счёт, 1 договор\./);
      await shot('company-delete');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.dialog', { state: 'detached' });
      assert.ok(await callApi('get_company', ids.company));
      await page.click('button:has-text("Удалить контрагента")');
      await page.click('.dialog button:has-text("Удалить вместе с документами")');
      await page.waitForSelector('.dialog[aria-label="Удалить безвозвратно?"]');
      assert.equal(await text('.confirm-text'),
        'Будут удалены контрагент «АО «Северный ветер»» и 1 счёт, 1 договор, 1 контактное лицо. Отменить удаление будет нельзя.');
      await page.click('.dialog button:has-text("Удалить навсегда")');
      await notice('Контрагент «АО «Северный ветер»» удалён');
      await page.waitForSelector('#companies');
      assert.equal(await page.locator('#companies tbody tr').count(), 1);
      assert.equal(await callApi('get_company', ids.company), null);
      assert.equal(await callApi('get_invoice', ids.invoice), null);
      assert.equal(await callApi('get_contract', ids.contract), null);
      assert.deepEqual(await callApi('get_contacts'), []);
    }],

    ['индикатор занятости виден, пока ответ задерживается', async () => {
      // An answer held back for 800 ms: the indicator shows, then goes.
      await go('#/');
      await page.route('**/api/get_products', async (route) => {
        await new Promise((r) => setTimeout(r, 800));
        await route.continue();
      });
      await go('#/products');
      await page.waitForSelector('.busy', { timeout: 2000 });
      assert.equal(await text('.busy'), 'Выполняется…');
      await page.waitForSelector('.busy', { state: 'detached', timeout: 3000 });
      await page.unroute('**/api/get_products');
    }],

    ['окно без ключа сеанса объясняет, как открыть программу', async () => {
      const other = await browser.newContext({ locale: 'ru-RU', viewport: { width: 1400, height: 900 } });
      const bare = await other.newPage();
      await bare.goto(program.url.replace(/\?launch=.*/, ''));
      await bare.waitForSelector('#status.error');
      assert.equal(plain(await bare.textContent('#status')), 'Страница открыта без ключа сеанса');
      assert.match(plain(await bare.textContent('.nosession')), /Запустите Quillory: программа сама откроет своё окно/);
      await bare.screenshot({ path: join(shots, 'no-session.png') });
      await other.close();
    }],

    ['каждая страница открывается без ошибок в консоли', async () => {
      for (const [hash, name] of [['#/', 'home'], ['#/companies', 'companies-after-delete'], ['#/products', 'products-list'],
        ['#/invoices', 'invoices-list'], ['#/contracts', 'contracts-list'], ['#/contracts/new', 'contract-new-empty'],
        ['#/templates', 'templates-list'], ['#/settings', 'settings-saved']]) {
        await go(hash);
        await page.waitForSelector('.page-title');
        await page.waitForLoadState('networkidle');
        await shot('page-' + name);
      }
      assert.deepEqual(problems, []);
    }],
  ]);
} finally {
  await s.close();
}
