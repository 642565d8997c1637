// The mail and assistant pages in Debian's chromium against the real
// program and a fresh database: a mailbox added and checked, a hostile HTML
// message that must neither run script, nor fetch anything, nor move the
// window, and once its pictures are allowed fetches those and nothing else;
// the counterparty's mail tab, an invoice recognised through a fake
// OpenAI-compatible model and saved, doubtful requisites marked on the
// counterparty form, a company card and a contract read by the model into
// the counterparty form and the template editor. Screenshots go to the
// folder named by the second argument.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

// One local server plays two parts: the tracker a hostile message tries to
// reach (every request to it is a fault) and the model answering the
// invoice prompt.
const hostileHits = [];
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const modelRequests = [];
const recognised = {
  requisites: {
    organization_name: 'ООО «Поставка»', inn: '7707083893', kpp: '773601001', ogrn: '1027700132195', address: 'г. Москва',
    phone: '', bank_name: 'ПАО Сбербанк', bik: '044525225', checking_account: '40702810938000000001', corr_account: '30101810400000000225',
  },
  invoice_number: 'П-417',
  invoice_date: '05.02.2026',
  items: [
    { name: 'Бумага А4', quantity: 10, unit: 'пач', price: 350, amount: 3500, vat_rate: 20 },
    { name: 'Доставка', quantity: 1, unit: 'усл', price: 500, amount: 500, vat_rate: 20 },
  ],
  total_amount: 4000, total_vat: 666.67, total_with_vat: 4000, has_vat: true,
};
// A company card read with one wrong digit of the INN (…893 is right).
const card = {
  company_name: 'ООО «Поставка»', inn: '7707083894', kpp: '773601001', ogrn: '1027700132195', address: 'г. Москва, ул. Вавилова, д. 19',
  phone: '+7 495 500-55-50', email: 'info@postavka.test', director: 'Греф Г. О.', bank_name: 'ПАО Сбербанк', bik: '044525225',
  corr_account: '30101810400000000225', settlement_account: '40702810938000000001',
};
const contract = {
  name: 'Договор поставки', title: 'ДОГОВОР ПОСТАВКИ № {number}',
  intro: '{company_name}, именуемое в дальнейшем «Покупатель», и {our_company_name}, именуемое в дальнейшем «Поставщик», заключили настоящий договор.',
  clauses: [
    { title: 'Предмет договора', text: 'Поставщик передаёт Покупателю товар, а Покупатель принимает и оплачивает его.' },
    { title: 'Цена и порядок расчётов', text: 'Цена договора составляет {amount} рублей.' },
  ],
  appendixes: [{ name: 'Приложение № 1', title: 'Спецификация', content: 'Перечень товара.' }],
};
const server = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    if (req.url.startsWith('/v1/chat/completions')) {
      modelRequests.push(body);
      // The prompt tells which document the program asked about.
      const answer = body.includes('извлеки реквизиты организации') ? card
        : body.includes('Проанализируй договор') ? contract : recognised;
      const content = 'Вот данные счета:\n```json\n' + JSON.stringify(answer, null, 2) + '\n```';
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
      return;
    }
    hostileHits.push(req.method + ' ' + req.url);
    if (req.url.endsWith('.png')) {
      res.setHeader('Content-Type', 'image/png');
      res.end(PIXEL);
      return;
    }
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.end('gotcha');
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const fake = 'http://127.0.0.1:' + server.address().port;

// The mail frame's own policy refusing the hostile message's requests is
// the defence at work, reported by chromium as console errors.
const s = await openSession(binary, {
  shots, env: { OPENAI_BASE_URL: fake + '/v1' }, tolerate: /Content Security Policy|Blocked script execution|sandboxed/i,
});
const { program, page, problems, plain, go, callApi, notice, shot, sql } = s;

const ids = {};

try {
  await s.open();

  await runChecks([
    ['почта: ящик добавляется, «Проверить» показывает ответ сервера словами функции', async () => {
      await go('#/mail');
      await page.waitForSelector('.page-title');
      await page.click('button:has-text("Добавить ящик")');
      await page.fill('.dialog [name="name"]', 'Бухгалтерия');
      await page.fill('.dialog [name="email"]', 'buh@vector.test');
      // A port nobody listens on: the check must fail and say why.
      await page.fill('.dialog [name="imap_server"]', '127.0.0.1');
      await page.fill('.dialog [name="imap_port"]', '1');
      await page.fill('.dialog [name="smtp_server"]', '127.0.0.1');
      await page.fill('.dialog [name="smtp_port"]', '1');
      await page.fill('.dialog [name="password"]', 'пароль');
      await page.click('#test-account');
      const said = await notice('IMAP', '.error');
      const direct = await callApi('test_email_account', {
        email: 'buh@vector.test', imap_server: '127.0.0.1', imap_port: 1, smtp_server: '127.0.0.1', smtp_port: 1, password: 'пароль',
        use_ssl: true, use_tls: true,
      });
      assert.equal(direct.success, false);
      // libcurl names how long the refusal took; that part may differ.
      const timeless = (t) => t.replace(/×$/, '').trim().replace(/after \d+ ms/, 'after N ms');
      assert.match(said, /^Ошибка IMAP: /);
      assert.equal(timeless(said), timeless(direct.error));
      await shot('mail-account-dialog');
      await page.click('.dialog button[type="submit"]');
      await notice('Ящик «Бухгалтерия» добавлен');
      await page.waitForSelector('#accounts .account-name:has-text("Бухгалтерия")');
      const accounts = await callApi('get_email_accounts');
      assert.equal(accounts.length, 1);
      assert.equal(accounts[0].imap_port, 1);
      assert.equal(JSON.stringify(accounts[0]).includes('пароль'), false);
      ids.account = accounts[0].id;
    }],

    ['письмо с враждебным HTML: без скриптов, картинки из сети только после разрешения, окно на месте', async () => {
      ids.company = (await callApi('create_company', { name: 'ООО «Отправитель»', inn: '7728168971', email: 'boss@sender.test' })).id;
      const body = `<p id="greeting">Добрый день! Счёт во вложении.</p>
        <p id="styled" style="color: green">Сумма: 4 000 руб.</p>
        <img src="${fake}/pixel.png" alt="">
        <div style="background-image:url(${fake}/bg.png)">фон</div>
        <script>fetch('${fake}/script'); top.location = '${fake}/moved'; parent.document.title = 'взломано';</script>
        <img src="x" onerror="fetch('${fake}/onerror')">
        <a href="javascript:fetch('${fake}/link')">ссылка</a>`;
      const quoted = body.replace(/'/g, "''");
      sql(`INSERT INTO emails (account_id, message_id, thread_id, subject, body_text, body_html, from_name, from_email, to_emails,
        date_sent, date_received, folder, linked_company_id) VALUES (${ids.account}, 'm1@sender.test', 'm1@sender.test',
        'Счёт на оплату', 'Добрый день! Счёт во вложении.', '${quoted}', 'Иван Начальник', 'boss@sender.test', '["buh@vector.test"]',
        '2026-02-05T10:15:00', '2026-02-05T10:16:00', 'inbox', ${ids.company})`);
      ids.email = Number(sql('SELECT max(id) FROM emails'));

      await go('#/');
      await go('#/mail');
      await page.waitForSelector('#folders .badge:has-text("1")');
      await page.waitForSelector('#unread-total:has-text("1")');
      await page.waitForSelector('#mail-list tr.unread td:has-text("Счёт на оплату")');
      await shot('mail-inbox');
      const before = page.url();
      await page.click('#mail-list a:has-text("Счёт на оплату")');
      await page.waitForSelector('#mail-body');
      const frame = page.frameLocator('#mail-body');
      await frame.locator('#greeting').waitFor();
      // No scripts, popups or top navigation: the frame may only be written
      // into by this page.
      assert.equal(await page.getAttribute('#mail-body', 'sandbox'), 'allow-same-origin');
      assert.equal(await page.getAttribute('#mail-body', 'src'), '/mail-frame.html?pictures=0');
      // The letter's own inline styles apply.
      assert.equal(await frame.locator('#styled').evaluate((e) => getComputedStyle(e).color), 'rgb(0, 128, 0)');
      await page.waitForSelector('#images-blocked');
      await page.waitForLoadState('networkidle');
      await shot('mail-message-hostile');
      assert.deepEqual(hostileHits, []);
      assert.notEqual(await page.title(), 'взломано');
      assert.equal(page.url(), before.replace(/#.*/, '') + '#/mail/' + ids.email);
      // Allowed pictures for this message: they, and nothing else, are
      // fetched; scripts still do not run and the window stays.
      // The page's heartbeat (every 5 s) is not the letter's doing: a slow
      // machine lets one fall inside this window.
      const requested = [];
      const onRequest = (r) => {
        const path = r.url().replace(program.url.replace(/\/[^/]*$/, ''), '');
        if (path !== '/bridge/heartbeat') requested.push(path);
      };
      page.on('request', onRequest);
      await page.click('#images-blocked button:has-text("Показать картинки в этом письме")');
      await page.waitForSelector('#mail-body[src="/mail-frame.html?pictures=1"][sandbox="allow-same-origin"]');
      await frame.locator('#greeting').waitFor();
      await page.waitForFunction(() => [...document.querySelector('#mail-body').contentDocument.images].every((i) => i.complete));
      await page.waitForLoadState('networkidle');
      page.off('request', onRequest);
      assert.deepEqual([...hostileHits].sort(), ['GET /bg.png', 'GET /pixel.png']);
      assert.deepEqual([...requested].sort(), ['/mail-frame.html?pictures=1', fake + '/bg.png', fake + '/pixel.png']);
      assert.equal(await page.isVisible('#images-blocked'), false);
      assert.notEqual(await page.title(), 'взломано');
      assert.equal(page.url(), before.replace(/#.*/, '') + '#/mail/' + ids.email);
      await shot('mail-message-images-allowed');
      // Opening marks it read; the star is kept by the store.
      await page.click('button:has-text("Отметить звездой")');
      await page.waitForSelector('button:has-text("Снять звезду")');
      const stored = await callApi('get_email', ids.email);
      assert.equal(stored.is_read, true);
      assert.equal(stored.is_starred, true);
    }],

    ['карточка контрагента: вкладка «Почта» показывает связанные письма', async () => {
      await go('#/companies/' + ids.company + '?tab=mail');
      await page.waitForSelector('#mail-list td:has-text("Счёт на оплату")');
      await shot('company-mail-tab');
    }],

    ['ответ: адрес, тема и цитата подставлены, адреса подсказываются, вложение читается', async () => {
      await go('#/mail/compose?reply=' + ids.email);
      await page.waitForSelector('#compose');
      await page.waitForFunction(() => document.querySelector('[name="to"]').value !== '');
      assert.equal(await page.inputValue('[name="to"]'), 'boss@sender.test');
      assert.equal(await page.inputValue('[name="subject"]'), 'Re: Счёт на оплату');
      assert.match(await page.inputValue('[name="body"]'), /Иван Начальник пишет:\n> Добрый день! Счёт во вложении\./);
      // The counterparty's address is suggested while an address is typed.
      await page.click('[name="cc"]');
      await page.keyboard.type('boss');
      await page.waitForSelector('#cc-suggestions li:has-text("boss@sender.test")');
      await page.keyboard.press('Escape');
      await page.fill('[name="cc"]', '');
      const file = join(program.dir, 'акт.txt');
      writeFileSync(file, 'Акт сверки');
      await page.setInputFiles('#attach-files + input[type="file"]', file);
      await page.waitForSelector('#compose-files li:has-text("акт.txt")');
      await shot('mail-reply-filled');
      page.once('dialog', (d) => d.accept());
      await go('#/mail');
    }],

    ['письмо в корзину и задача по письму в списке задач', async () => {
      await go('#/mail/' + ids.email);
      await page.click('button:has-text("Создать задачу")');
      await page.fill('.dialog [name="title"]', 'Оплатить счёт П-417');
      await page.fill('.dialog [name="due_date"]', '2026-02-10');
      await page.click('.dialog button[type="submit"]');
      await notice('Задача создана');
      await page.click('button:has-text("В корзину")');
      await notice('Письмо перемещено в корзину');
      assert.equal((await callApi('get_email', ids.email)).folder, 'trash');
      await go('#/mail/tasks');
      await page.waitForSelector('#tasks td:has-text("Оплатить счёт П-417")');
      assert.match(plain(await page.textContent('#tasks tbody tr')), /10\.02\.2026/);
      await shot('mail-tasks');
      const tasks = await callApi('get_email_tasks', null);
      assert.equal(tasks[0].email_id, ids.email);
    }],

    ['«Распознать счёт»: строки из ответа модели, поставщик найден по ИНН, но не стал покупателем; счёт сохраняется', async () => {
      const settings = await callApi('get_settings');
      await callApi('save_settings', { ...settings, ai_enabled: true, ai_provider: 'openai', ai_api_key: 'sk-test', company_name: 'ООО «Вектор»' });
      ids.supplier = (await callApi('create_company', { name: 'ООО «Поставка»', inn: '7707083893' })).id;
      ids.buyer = (await callApi('create_company', { name: 'ООО «Покупатель»', inn: '7728168971' })).id;
      // The list page reads the counterparties afresh for the picker.
      await go('#/companies');
      await page.waitForSelector('#companies');
      await go('#/invoices/new');
      await page.waitForSelector('#recognise-button');
      const offered = await page.inputValue('[name="number"]');
      const scan = join(program.dir, 'счет.png');
      writeFileSync(scan, PIXEL);
      await page.setInputFiles('#recognise input[type="file"]', scan);
      await notice('Распознан счёт поставщика');
      assert.equal(modelRequests.length, 1);
      assert.equal(await page.inputValue('[name="number"]'), offered);
      assert.match(plain(await page.textContent('#foreign-invoice')), /ООО «Поставка», ИНН 7707083893, № П-417 от 05\.02\.2026/);
      assert.equal(await page.locator('#buyer').count(), 0);
      await shot('invoice-recognised');
      await page.fill('[name="company_search"]', 'Покупатель');
      await page.click('.suggest li:has-text("ООО «Покупатель»")');
      await page.click('#invoice-form button[type="submit"]');
      await notice('Счёт');
      assert.deepEqual(await callApi('get_invoices_by_company', ids.supplier), []);
      const list = await callApi('get_invoices_by_company', ids.buyer);
      assert.equal(list.length, 1);
      const inv = await callApi('get_invoice', list[0].id);
      assert.deepEqual(inv.items.map((i) => [i.product_name, i.quantity, i.unit, i.price]),
        [['Бумага А4', 10, 'пач', 350], ['Доставка', 1, 'усл', 500]]);
    }],

    ['реквизиты с одной неверной цифрой ИНН отмечаются на форме контрагента', async () => {
      await go('#/companies/new');
      await page.waitForSelector('#check-requisites');
      // The table: what is typed, and which fields must be marked.
      const cases = [
        [{ inn: '7707083894', bik: '044525225', corr_account: '30101810400000000225' }, ['inn']],
        [{ inn: '7707083893', bik: '044525225', corr_account: '30101810400000000226' }, ['corr_account']],
        [{ inn: '7707083893', bik: '044525225', corr_account: '30101810400000000225' }, []],
      ];
      for (const [values, marked] of cases) {
        for (const [k, v] of Object.entries(values)) await page.fill(`[name="${k}"]`, v);
        await page.click('#check-requisites');
        await notice(marked.length ? 'Проверьте отмеченные реквизиты' : 'Контрольные числа реквизитов сходятся');
        const invalid = await page.$$eval('input.invalid', (els) => els.map((e) => e.name));
        assert.deepEqual(invalid, marked, JSON.stringify(values));
        if (marked[0] === 'inn') await shot('company-requisites-marked');
        await page.click('.notice .close');
      }
    }],

    ['«Заполнить по карточке»: форма заполнена ответом модели, ИНН с неверной цифрой отмечен', async () => {
      // The requisites typed before are not to be kept.
      page.once('dialog', (d) => d.accept());
      await go('#/companies');
      await go('#/companies/new');
      await page.waitForSelector('#card-button');
      const file = join(program.dir, 'карточка.txt');
      writeFileSync(file, 'Карточка предприятия ООО «Поставка», ИНН 7707083894, БИК 044525225');
      const asked = modelRequests.length;
      await page.setInputFiles('#card-button + input[type="file"]', file);
      const said = await notice('Проверьте отмеченные реквизиты', '.error');
      assert.match(said, /: 1 сомнительный/);
      assert.equal(modelRequests.length, asked + 1);
      assert.match(modelRequests.at(-1), /Карточка предприятия ООО «Поставка»/);
      for (const [key, value] of [['name', card.company_name], ['inn', card.inn], ['legal_address', card.address],
        ['bik', card.bik], ['settlement_account', card.settlement_account], ['director', card.director]]) {
        assert.equal(await page.inputValue(`[name="${key}"]`), value, key);
      }
      assert.deepEqual(await page.$$eval('input.invalid', (els) => els.map((e) => e.name)), ['inn']);
      await shot('company-card-recognised');
    }],

    ['«Создать из договора»: разбор модели открывается в редакторе шаблона', async () => {
      page.once('dialog', (d) => d.accept());
      // A new database holds the ready templates; nothing is added to them.
      const stored = await callApi('get_contract_templates');
      await go('#/templates');
      await page.waitForSelector('#from-contract');
      const file = join(program.dir, 'договор поставки.txt');
      writeFileSync(file, 'ДОГОВОР ПОСТАВКИ № 12\n\nООО «Поставка», именуемое в дальнейшем «Поставщик», и ООО «Вектор», '
        + 'именуемое в дальнейшем «Покупатель», заключили настоящий договор о нижеследующем.\n1. Предмет договора...');
      await page.setInputFiles('#from-contract + input[type="file"]', file);
      await page.waitForFunction(() => location.hash === '#/templates/new?from=contract');
      await page.waitForFunction(() => document.querySelector('[name="name"]')?.value === 'Договор поставки');
      assert.match(modelRequests.at(-1), /ДОГОВОР ПОСТАВКИ № 12/);
      assert.equal(await page.inputValue('[name="title"]'), contract.title);
      assert.equal(await page.inputValue('[name="intro"]'), contract.intro);
      for (const [i, c] of contract.clauses.entries()) {
        assert.equal(await page.inputValue(`[name="clauses.${i}.title"]`), c.title);
        assert.equal(await page.inputValue(`[name="clauses.${i}.text"]`), c.text);
      }
      await shot('template-from-contract');
      // Nothing is stored until the user saves it.
      assert.deepEqual(await callApi('get_contract_templates'), stored);
    }],

    ['помощник: вопрос уходит модели, текст файла виден до отправки', async () => {
      // The requisites typed before are not to be kept.
      page.once('dialog', (d) => d.accept());
      await go('#/assistant');
      await page.fill('[name="question"]', 'Что в счёте?');
      await page.click('.chat-form button[type="submit"]');
      await page.waitForSelector('#chat .theirs:has-text("Вот данные счета")');
      assert.match(modelRequests.at(-1), /Что в счёте\?/);
      const note = join(program.dir, 'письмо.txt');
      writeFileSync(note, 'Прошу выставить счёт на 10 пачек бумаги.');
      await page.setInputFiles('#preview-file + input[type="file"]', note);
      await page.waitForSelector('#text-preview:has-text("Прошу выставить счёт на 10 пачек бумаги.")');
      await shot('assistant-chat');
    }],

    ['выключенный ИИ: кнопки говорят об этом и ведут в настройки', async () => {
      const settings = await callApi('get_settings');
      await callApi('save_settings', { ...settings, ai_enabled: false });
      for (const hash of ['#/invoices/new', '#/templates', '#/companies/new']) {
        await go(hash);
        await page.waitForSelector('.ai-off a[href="#/settings"]');
      }
      await callApi('save_settings', { ...settings, ai_enabled: true });
    }],

    ['каждая страница почты и помощника открывается без ошибок в консоли', async () => {
      for (const [hash, name] of [['#/mail', 'mail'], ['#/mail/compose?account=' + ids.account, 'mail-compose'],
        ['#/mail/compose?reply=' + ids.email + '&all=1', 'mail-reply'], ['#/mail/tasks', 'mail-tasks-all'],
        ['#/assistant', 'assistant'], ['#/templates', 'templates-ai'], ['#/companies/new', 'company-new-ai']]) {
        await go(hash);
        await page.waitForSelector('.page-title');
        await page.waitForLoadState('networkidle');
        await shot('page-' + name);
      }
      assert.equal(await page.isVisible('text=Включить в настройках'), false);
      assert.deepEqual(problems, []);
      assert.deepEqual([...hostileHits].sort(), ['GET /bg.png', 'GET /pixel.png']);
    }],
  ]);
} finally {
  await s.close();
  server.close();
}
