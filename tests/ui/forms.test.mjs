// The forms as an accountant fills them, in a 1024×700 window of Debian's
// chromium against the real program: numbers that are asked about rather
// than guessed, an empty price, a zero that gives way, Enter inside invoice
// lines, the cursor on a new record, contact persons' checks and position,
// what fits a small window, and the words the pages use. Screenshots go to
// the folder named by the second argument.
import assert from 'node:assert/strict';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const s = await openSession(binary, { shots, contextOptions: { viewport: { width: 1024, height: 700 } } });
const { page, problems, plain, text, go, callApi, notice } = s;
const shot = async (name) => page.screenshot({ path: `${shots}/forms-${name}.png` });

// Leaving a form with unsaved changes asks first; these checks leave freely.
page.on('dialog', (d) => d.accept());

const focused = () => page.evaluate(() => document.activeElement && document.activeElement.getAttribute('name'));
const submitInvoice = () => page.evaluate(() => document.querySelector('#invoice-form').requestSubmit());

async function newInvoice() {
  await go('#/invoices');
  await go('#/invoices/new?company=' + ids.company);
  await page.waitForSelector('#buyer');
  await page.waitForSelector('[name="price_0"]');
}

const ids = {};

try {
  await s.open();
  await callApi('save_settings', {
    company_name: 'ООО «Вектор»', company_inn: '7701234567', bank_name: 'ПАО Сбербанк', bank_bik: '044525225',
    default_vat_rate: 20, default_vat_type: '20',
  });
  ids.company = (await callApi('create_company', { name: 'АО «Северный ветер»', inn: '5009876543' })).id;

  await runChecks([
    ['числа: точка и ровно три цифры после неё не угадываются', async () => {
      const cases = [
        // text, parseNumber, both readings or null
        ['89.990', null, [89990, 89.99]], ['1.500', null, [1500, 1.5]], ['-12.345', null, [-12345, -12.345]],
        [' 89.990 ', null, [89990, 89.99]], ['89,990', 89.99, null], ['89.99', 89.99, null], ['0.500', 0.5, null],
        ['1234.567', 1234.567, null], ['1.500.000', 1500000, null], ['1.500,50', 1500.5, null], ['89 990', 89990, null],
      ];
      const got = await page.evaluate(async (list) => {
        const { parseNumber, pointReadings } = await import('/js/numbers.js');
        return list.map(([t]) => {
          const r = pointReadings(t);
          return [parseNumber(t), r && [r.thousands, r.fraction]];
        });
      }, cases);
      cases.forEach(([t, number, readings], i) => assert.deepEqual(got[i], [number, readings], 'ввод «' + t + '»'));
    }],

    ['цена «89.990»: программа спрашивает, тысячи это или копейки, и без ответа не сохраняет', async () => {
      await newInvoice();
      await page.fill('[name="name_0"]', 'Ноутбук');
      for (const [reading, field, amount] of [['thousands', '89 990', '89 990,00'], ['fraction', '89,99', '89,99']]) {
        await page.fill('[name="price_0"]', '89.990');
        await page.keyboard.press('Tab');
        const question = page.locator('.dialog:has-text("Как понимать число?")');
        await question.waitFor();
        assert.match(plain(await question.textContent()), /«89\.990».*89 990.*89,99/s);
        if (reading === 'thousands') await shot('number-question');
        await question.locator(`[data-reading="${reading}"]`).click();
        await question.waitFor({ state: 'detached' });
        assert.equal(plain(await page.inputValue('[name="price_0"]')), field);
        assert.equal(await text('[data-amount="0"]'), amount);
      }
      // Left unanswered, the form refuses to save and says why.
      await page.fill('[name="price_0"]', '89.990');
      await page.keyboard.press('Tab');
      await page.click('.dialog button:has-text("Исправлю сам")');
      assert.equal(await focused(), 'price_0');
      await submitInvoice();
      const said = await notice('Строка 1, цена', '.error');
      assert.match(said, /«89\.990» — это 89 990 или 89,99\?/);
      assert.deepEqual(await callApi('get_invoices_by_company', ids.company), []);
    }],

    ['пустая цена — это 0, а поле с «0» заменяется набранным', async () => {
      await newInvoice();
      await page.fill('[name="name_0"]', 'Доставка по договору');
      assert.equal(await page.inputValue('[name="price_0"]'), '');
      await submitInvoice();
      await notice('сохранён');
      const [saved] = await callApi('get_invoices_by_company', ids.company);
      assert.deepEqual(saved.items.map((i) => [i.product_name, i.price, i.amount]), [['Доставка по договору', 0, 0]]);
      await callApi('delete_invoice', saved.id);

      await go('#/products');
      await page.click('button:has-text("Добавить")');
      await page.waitForSelector('.dialog [name="price"]');
      assert.equal(await page.inputValue('.dialog [name="price"]'), '0');
      await page.click('.dialog [name="price"]');
      await page.keyboard.type('150');
      assert.equal(await page.inputValue('.dialog [name="price"]'), '150', 'щелчок по нулю');
      await page.fill('.dialog [name="price"]', '0');
      await page.focus('.dialog [name="unit"]');
      await page.keyboard.press('Tab');
      await page.keyboard.type('2 500');
      assert.equal(await page.inputValue('.dialog [name="price"]'), '2 500', 'переход клавишей Tab');
      await page.fill('.dialog [name="name"]', 'Настройка кассы');
      await page.fill('.dialog [name="price"]', '');
      await page.click('.dialog button[type="submit"]');
      await notice('добавлено в каталог');
      const [product] = await callApi('get_products');
      assert.equal(product.price, 0);
      await callApi('delete_product', product.id);
    }],

    ['Enter в строке счёта переходит к следующей ячейке и не сохраняет счёт', async () => {
      await newInvoice();
      await page.focus('[name="name_0"]');
      await page.keyboard.type('Консультация');
      const path = [];
      for (let i = 0; i < 5; i++) {
        await page.keyboard.press('Enter');
        path.push(await focused());
      }
      assert.deepEqual(path, ['quantity_0', 'unit_0', 'price_0', 'vat_0', null]);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'add-line');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[name="name_1"]');
      await page.waitForFunction(() => document.activeElement && document.activeElement.getAttribute('name') === 'name_1');
      assert.match(page.url(), /#\/invoices\/new/);
      assert.deepEqual(await callApi('get_invoices_by_company', ids.company), []);
    }],

    ['новая запись: курсор стоит в первом поле', async () => {
      await callApi('create_contract_template', { name: 'Договор оказания услуг', clauses: [], appendixes: [] });
      for (const [list, hash, first] of [
        ['#/companies', '#/companies/new', 'name'], ['#/invoices', '#/invoices/new', 'number'],
        ['#/contracts', '#/contracts/new', 'template_id'], ['#/templates', '#/templates/new', 'name'],
      ]) {
        await go(list);
        await page.waitForTimeout(300);
        await go(hash);
        await page.waitForSelector(`[name="${first}"]`);
        await page.waitForFunction((n) => document.activeElement && document.activeElement.getAttribute('name') === n, first,
          { timeout: 3000 }).catch(() => {});
        assert.equal(await focused(), first, hash);
      }
    }],

    ['контактное лицо: неверные адрес и телефон не сохраняются, должность сохраняется', async () => {
      await go('#/companies/' + ids.company + '?tab=contacts');
      await page.click('button:has-text("Добавить контактное лицо")');
      await page.fill('.dialog [name="name"]', 'Олег Смирнов');
      await page.fill('.dialog [name="position"]', 'Главный бухгалтер');
      await page.fill('.dialog [name="email"]', 'oleg@');
      await page.keyboard.press('Enter');
      assert.match(await notice('Адрес электронной почты', '.error'), /«oleg@» без домена после @/);
      await page.fill('.dialog [name="email"]', 'oleg@sever.ru');
      await page.fill('.dialog [name="phone"]', 'не телефон');
      await page.keyboard.press('Enter');
      assert.match(await notice('Телефон', '.error'), /«не телефон» не похож на номер/);
      assert.deepEqual(await callApi('get_contacts_by_company', ids.company), []);
      await shot('contact-refused');
      await page.fill('.dialog [name="phone"]', '+7 916 000-11-22');
      await page.keyboard.press('Enter');
      await notice('Контактное лицо «Олег Смирнов» добавлено');
      await page.waitForSelector('#contacts td:has-text("Главный бухгалтер")');
      const [c] = await callApi('get_contacts_by_company', ids.company);
      assert.deepEqual([c.name, c.position, c.email, c.phone], ['Олег Смирнов', 'Главный бухгалтер', 'oleg@sever.ru', '+7 916 000-11-22']);
      await shot('contacts');
    }],

    ['окно 1024×700: строки счёта и список писем помещаются, ставка, цена и наименование видны целиком', async () => {
      await newInvoice();
      await page.fill('[name="name_0"]', 'Консультационные услуги по бухгалтерскому учёту и налогам за март');
      await page.fill('[name="price_0"]', '1 289 990,50');
      await page.click('button:has-text("Добавить строку")');
      await page.fill('[name="name_1"]', 'Бумага офисная');
      await page.fill('[name="price_1"]', '89 990');
      await page.selectOption('[name="vat_1"]', '0');
      await page.locator('#lines').scrollIntoViewIfNeeded();
      await shot('invoice-lines-1024');
      const cut = await page.evaluate(() => {
        const out = [];
        const canvas = document.createElement('canvas').getContext('2d');
        for (const el of document.querySelectorAll('#lines input, #lines textarea, #lines select:not(.pick)')) {
          const css = getComputedStyle(el);
          let overflow = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
          if (el.tagName === 'SELECT') {
            canvas.font = css.font;
            const needed = canvas.measureText(el.options[el.selectedIndex].text).width;
            // What the select leaves for its text: its width less padding and the arrow.
            const room = el.clientWidth - parseFloat(css.paddingLeft) - parseFloat(css.paddingRight) - 20;
            overflow = needed > room;
          }
          if (overflow) out.push(el.name + ' «' + (el.value || '') + '»');
        }
        return { out, width: document.documentElement.scrollWidth };
      });
      assert.deepEqual(cut.out, [], 'обрезано');
      assert.ok(cut.width <= 1024, 'страница шире окна: ' + cut.width);

      await s.sql("INSERT INTO email_accounts (name, email, imap_server, smtp_server) VALUES ('Бухгалтерия', 'buh@vektor.ru', 'imap.vektor.ru', 'smtp.vektor.ru')");
      await s.sql(`INSERT INTO emails (account_id, message_id, subject, from_email, from_name, to_emails, folder, date_received, is_read, linked_company_id)
        VALUES (1, 'long-1', 'Счёт на оплату № 1234 от 12.03.2025 за консультационные услуги по бухгалтерскому учёту и налоговому планированию',
        'very.long.sender.address.for.invoices@severny-veter-holding-group.ru', '', '[]', 'inbox', '2025-03-12T10:00:00', 0, ${ids.company})`);
      await go('#/mail');
      await page.waitForSelector('#mail-list tbody tr');
      await shot('mail-1024');
      const mail = await page.evaluate(() => ({
        table: Math.round(document.querySelector('#mail-list').getBoundingClientRect().right),
        page: document.documentElement.scrollWidth,
      }));
      assert.ok(mail.table <= 1024 && mail.page <= 1024, 'список писем шире окна: ' + JSON.stringify(mail));

      // Lists with long names and addresses wrap instead of growing sideways.
      await callApi('create_company', { name: 'Общество с ограниченной ответственностью «Северный ветер и партнёры»',
        inn: '5009876540', phone: '+7 495 111-22-33', email: 'accounting.department@severny-veter-holding-group.ru' });
      await callApi('create_product', { name: 'Консультационные услуги по бухгалтерскому и налоговому учёту', unit: 'усл.', price: 1289990.5 });
      for (const [hash, row] of [['#/companies', '#companies tbody tr'], ['#/products', '#products tbody tr']]) {
        await go(hash);
        await page.waitForSelector(row);
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 1024, hash + ' шире окна');
      }
    }],

    ['слова страниц: «счёт» через ё, без «эндпоинт»; заголовок вводной части — как написан', async () => {
      const wrong = ['счет', 'счету', 'счетом', 'счете', 'эндпоинт', 'эндпоинта', 'endpoint'];
      const found = [];
      for (const hash of ['#/', '#/companies', '#/companies/new', '#/companies/' + ids.company, '#/products', '#/invoices',
        '#/invoices/new', '#/contracts', '#/contracts/new', '#/templates', '#/templates/new', '#/mail', '#/assistant', '#/settings']) {
        await go(hash);
        await page.waitForTimeout(400);
        const words = await page.evaluate(() => {
          const labels = [...document.querySelectorAll('[title], [aria-label], [placeholder]')]
            .map((e) => [e.title, e.getAttribute('aria-label'), e.placeholder].join(' '));
          return (document.body.innerText + ' ' + labels.join(' ')).toLowerCase().match(/[a-zа-яё]+/g) || [];
        });
        for (const w of new Set(words)) if (wrong.includes(w)) found.push(hash + ': ' + w);
      }
      assert.deepEqual(found, []);

      await go('#/templates/new');
      await page.fill('[name="name"]', 'Договор оказания услуг');
      await page.fill('[name="title"]', 'Общие положения');
      await page.fill('[name="company_search"]', 'Северный');
      await page.click('.suggest li:has-text("Северный ветер")');
      await page.click('button:has-text("Показать образец")');
      await page.waitForSelector('#preview');
      const preview = await text('#preview');
      assert.ok(preview.includes('Общие положения') && !preview.includes('ОБЩИЕ ПОЛОЖЕНИЯ'), preview);
    }],
  ], async (name) => s.shot('forms-failed-' + name.slice(0, 30).replace(/[^a-zа-яё0-9]+/gi, '-')));
  assert.deepEqual(problems, []);
} finally {
  await s.close();
}
