// What we owe suppliers, as an accountant meets it in Debian's chromium
// against the real program: a supplier's scan recognised through a fake
// OpenAI-compatible model into «Входящие счета» with the supplier added
// from its requisites, the payment orders file saved and read back, a bank
// statement whose payment out pays the invoice, and the start page's «Мы
// должны» before and after. Screenshots go to the folder named by the
// second argument.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync, readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openSession, runChecks } from './harness.mjs';

const binary = process.argv[2];
const shots = process.argv[3] || 'screenshots';

const OWN_ACCOUNT = '40702810800000001234';
const SUPPLIER_ACCOUNT = '40702810938000012345';
const recognised = {
  requisites: {
    organization_name: 'ООО «Канцторг»', inn: '7736207543', kpp: '773601001', ogrn: '1027700132195', address: 'г. Москва',
    phone: '', bank_name: 'ПАО Сбербанк', bik: '044525225', checking_account: SUPPLIER_ACCOUNT, corr_account: '30101810400000000225',
  },
  invoice_number: 'П-417',
  invoice_date: '05.02.2026',
  items: [
    { name: 'Бумага А4', quantity: 10, unit: 'пач', price: 350, amount: 3500, vat_rate: 20 },
    { name: 'Доставка', quantity: 1, unit: 'усл', price: 500, amount: 500, vat_rate: 20 },
  ],
  total_amount: 4000, total_vat: 666.67, total_with_vat: 4000, has_vat: true,
};
const modelRequests = [];
const server = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    modelRequests.push(body);
    const content = 'Данные счёта:\n```json\n' + JSON.stringify(recognised, null, 2) + '\n```';
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));

const s = await openSession(binary, { shots, env: { OPENAI_BASE_URL: 'http://127.0.0.1:' + server.address().port + '/v1' } });
const { program, page, problems, plain, text, go, callApi, notice, shot, sql } = s;
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const ids = {};
const both = async (name) => {
  await page.setViewportSize({ width: 1024, height: 700 });
  await shot(name + '-1024');
  await page.setViewportSize({ width: 1400, height: 900 });
  await shot(name);
};

try {
  await s.open();
  await callApi('save_settings', {
    ...(await callApi('get_settings')), ai_enabled: true, ai_provider: 'openai', ai_api_key: 'sk-test',
    company_name: 'ООО «Вектор»', company_inn: '7728168971', company_kpp: '772801001',
    bank_name: 'АО «ТБанк»', bank_bik: '044525974', bank_corr_account: '30101810145250000974', bank_settlement_account: OWN_ACCOUNT,
  });

  await runChecks([
    ['«Распознать счёт» во входящих: форма заполнена, поставщик добавлен с банковскими реквизитами, файл хранится со счётом', async () => {
      await go('#/payables');
      await page.waitForSelector('#recognise-button');
      const scan = join(program.dir, 'счёт П-417.png');
      writeFileSync(scan, PIXEL);
      await page.setInputFiles('#recognise input[type="file"]', scan);
      await notice('Распознан счёт поставщика «ООО «Канцторг»» № П-417');
      assert.equal(modelRequests.length, 1);
      await page.waitForSelector('#offer');
      assert.equal(await page.inputValue('[name="number"]'), 'П-417');
      assert.equal(await page.inputValue('[name="date"]'), '2026-02-05');
      assert.equal(plain(await page.inputValue('[name="total_amount"]')), '4 000,00');
      assert.equal(plain(await page.inputValue('[name="vat_amount"]')), '666,67');
      assert.equal(await page.inputValue('[name="name_1"]'), 'Доставка');
      assert.match(await text('#offer'), /044525225.*40702810938000012345/);
      assert.match(await text('#source-file'), /счёт П-417\.png/);
      await both('payables-recognised');
      await page.click('#offer button');
      await notice('Поставщик «ООО «Канцторг»» добавлен в контрагенты');
      assert.equal(await page.inputValue('[name="company_search"]'), 'ООО «Канцторг»');
      await page.click('#payable-form button[type="submit"]');
      await notice('Входящий счёт № П-417 сохранён');
      await page.waitForSelector('text=Открыть исходный документ');
      ids.invoice = Number(page.url().split('/').pop());
      const stored = await callApi('get_supplier_invoice', ids.invoice);
      assert.equal(stored.total_amount, 4000);
      assert.equal(stored.vat_amount, 666.67);
      assert.deepEqual(stored.items.map((i) => [i.product_name, i.quantity, i.unit, i.price]), [['Бумага А4', 10, 'пач', 350], ['Доставка', 1, 'усл', 500]]);
      assert.match(stored.file_path, /\/app\/attachments\/supplier_invoices\/\d+\.png$/);
      assert.deepEqual(readFileSync(stored.file_path), PIXEL);
      const supplier = (await callApi('get_companies')).find((c) => c.inn === '7736207543');
      assert.equal(supplier.settlement_account, SUPPLIER_ACCOUNT);
      assert.equal(supplier.bik, '044525225');
      assert.equal(stored.company_id, supplier.id);
      await both('payables-saved');
    }],
    ['главная: «Мы должны» — долг поставщику и просрочка', async () => {
      await go('#/');
      await page.waitForSelector('#owing-total');
      assert.equal(await text('#owing-total'), '4 000,00 по 1 счёту поставщиков');
      // Dated 05.02.2026 without a due date: five days from the settings.
      assert.match(await text('#owing-overdue'), /№ П-417 от 05\.02\.2026, ООО «Канцторг»: 4 000,00, просрочен \d+ дн\./);
      await both('payables-overview-before');
    }],
    ['«Сформировать платёжки»: файл для банк-клиента в Windows-1251 с реквизитами и назначением', async () => {
      await go('#/payables');
      await page.waitForSelector('#payables');
      assert.match(await text('#payables tbody tr'), /П-417.*ООО «Канцторг».*4 000,00.*0,00.*Просрочен/);
      await page.check('[name="pick_' + ids.invoice + '"]');
      const [file] = await Promise.all([page.waitForEvent('download'), page.click('#payment-orders')]);
      assert.equal(file.suggestedFilename(), '1c_to_kl.txt');
      const path = join(shots, 'payables-1c_to_kl.txt');
      await file.saveAs(path);
      const bytes = readFileSync(path);
      const body = new TextDecoder('windows-1251').decode(bytes);
      assert.ok(!bytes.includes(Buffer.from('Платеж')), 'a cp1251 file, not UTF-8');
      const lines = body.split('\r\n');
      assert.equal(lines[0], '1CClientBankExchange');
      for (const line of ['ВерсияФормата=1.03', 'Кодировка=Windows', 'РасчСчет=' + OWN_ACCOUNT, 'СекцияДокумент=Платежное поручение',
        'Номер=' + ids.invoice, 'Сумма=4000.00', 'ПлательщикСчет=' + OWN_ACCOUNT, 'ПлательщикИНН=7728168971', 'Плательщик1=ООО «Вектор»',
        'ПлательщикБИК=044525974', 'ПолучательСчет=' + SUPPLIER_ACCOUNT, 'ПолучательИНН=7736207543', 'Получатель1=ООО «Канцторг»',
        'ПолучательБанк1=ПАО Сбербанк', 'ПолучательБИК=044525225', 'ПолучательКорсчет=30101810400000000225', 'ПолучательКПП=773601001',
        'ВидОплаты=01', 'Очередность=5', 'НазначениеПлатежа=Оплата по счету № П-417 от 05.02.2026, в т.ч. НДС 666.67 руб.',
        'КонецДокумента', 'КонецФайла']) {
        assert.ok(lines.includes(line), 'нет строки ' + line);
      }
      await notice('загрузите файл «1c_to_kl.txt» в банк-клиент');
      await both('payables-orders');
    }],
    ['выписка: списание со своего счёта оплачивает счёт поставщика', async () => {
      // The bank's statement after the order went through: one payment out
      // with the bank's own number, and one payment in that is not ours to
      // match here.
      const statement = '\ufeff' + [
        '1CClientBankExchange', 'ВерсияФормата=1.03', 'Кодировка=Windows', 'ДатаНачала=01.02.2026', 'ДатаКонца=28.02.2026',
        'РасчСчет=' + OWN_ACCOUNT, 'СекцияРасчСчет', 'РасчСчет=' + OWN_ACCOUNT, 'НачальныйОстаток=10000.00', 'КонецРасчСчет',
        'СекцияДокумент=Платежное поручение', 'Номер=58', 'Дата=12.02.2026', 'Сумма=4000.00', 'ПлательщикСчет=' + OWN_ACCOUNT,
        'Плательщик=ИНН 7728168971 ООО «Вектор»', 'ПлательщикИНН=7728168971', 'ПолучательСчет=' + SUPPLIER_ACCOUNT,
        'Получатель=ИНН 7736207543 ООО «Канцторг»', 'ПолучательИНН=7736207543', 'ДатаСписано=12.02.2026',
        'НазначениеПлатежа=Оплата по счету № П-417 от 05.02.2026, в т.ч. НДС 666.67 руб.', 'КонецДокумента',
        'КонецФайла', ''].join('\r\n');
      const file = join(program.dir, 'kl_to_1c.txt');
      writeFileSync(file, statement);
      await go('#/statement');
      await page.setInputFiles('#statement-file + input[type="file"]', file);
      await notice('списаний по счетам поставщиков: 1');
      assert.match(await text('#statement-summary'), /Списаний с вашего счёта: 1, из них оплачено по счетам поставщиков: 1/);
      assert.match(await text('#statement-paid-out'), /№ П-417\s*4 000,00/);
      await both('payables-statement');
      await page.click('#statement-paid-out >> text=№ П-417');
      await page.waitForSelector('#payable-form');
      await go('#/payables');
      await page.waitForSelector('#payables tbody tr[data-status="paid"]');
      assert.match(await text('#payables tbody tr'), /П-417.*4 000,00.*4 000,00.*Оплачен/);
      await both('payables-paid');
    }],
    ['главная: после оплаты поставщику мы ничего не должны', async () => {
      await go('#/');
      await page.waitForSelector('#owing-total');
      assert.equal(await text('#owing-total'), '0,00 по 0 счетам поставщиков');
      assert.equal(await page.locator('#owing-overdue').count(), 0);
      await both('payables-overview-after');
    }],
    ['из письма: «Распознать счёт» у вложения открывает входящий счёт с этим файлом и письмом', async () => {
      const account = await callApi('save_email_account', {
        name: 'Бухгалтерия', email: 'buh@vector.test', imap_server: '127.0.0.1', smtp_server: '127.0.0.1', smtp_port: 1, password: 'пароль', use_tls: false,
      });
      assert.equal(account.success, true, JSON.stringify(account));
      sql(`INSERT INTO emails (account_id, message_id, thread_id, subject, body_text, from_name, from_email, to_emails, date_sent, date_received, folder, is_read)
        VALUES (${account.id}, 'bill@kanctorg.test', 'bill@kanctorg.test', 'Счёт на оплату', 'Счёт во вложении', 'ООО «Канцторг»', 'bill@kanctorg.test',
        '["buh@vector.test"]', '2026-02-05T10:00:00+03:00', '2026-02-05T10:01:00', 'inbox', 0)`);
      const email = Number(sql('SELECT max(id) FROM emails'));
      const folder = join(program.dir, 'app', 'attachments', String(account.id), String(email));
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, 'счёт.png'), PIXEL);
      sql(`INSERT INTO email_attachments (email_id, filename, content_type, size, file_path)
        VALUES (${email}, 'счёт.png', 'image/png', ${PIXEL.length}, '${join(folder, 'счёт.png')}')`);
      const before = modelRequests.length;
      await go('#/mail/' + email);
      await page.click('#attachments a:has-text("Распознать счёт")');
      await notice('Распознан счёт поставщика «ООО «Канцторг»» № П-417. Проверьте данные и сохраните.');
      assert.equal(modelRequests.length, before + 1);
      // The supplier is in the directory now: found by its INN, nothing offered.
      assert.equal(await page.inputValue('[name="company_search"]'), 'ООО «Канцторг»');
      assert.equal(await page.locator('#offer').count(), 0);
      await page.fill('[name="number"]', 'П-418');
      await page.click('#payable-form button[type="submit"]');
      await notice('Входящий счёт № П-418 сохранён');
      const id = Number(page.url().split('/').pop());
      const stored = await callApi('get_supplier_invoice', id);
      assert.equal(stored.email_id, email);
      assert.deepEqual(readFileSync(stored.file_path), PIXEL);
      await callApi('delete_supplier_invoice', id);
    }],
    ['счёт поставщика, распознанный на форме нашего счёта, переносится во входящие без второго запроса к модели', async () => {
      await go('#/invoices/new');
      await page.waitForSelector('#recognise-button');
      const scan = join(program.dir, 'скан.png');
      writeFileSync(scan, PIXEL);
      const before = modelRequests.length;
      await page.setInputFiles('#recognise input[type="file"]', scan);
      await notice('Распознан счёт поставщика');
      await page.click('#move-to-payables');
      await page.waitForSelector('#payable-form');
      await page.waitForFunction(() => document.querySelector('[name="number"]').value === 'П-417');
      assert.equal(modelRequests.length, before + 1);
      assert.equal(await page.inputValue('[name="company_search"]'), 'ООО «Канцторг»');
      assert.match(await text('#source-file'), /скан\.png/);
      await both('payables-moved-from-invoice');
    }],
  ], async (name) => shot('payables-failed-' + name.slice(0, 20).replace(/[^a-zа-яё0-9]+/gi, '_')));

  assert.deepEqual(problems, []);
} finally {
  await s.close();
  server.close();
}
